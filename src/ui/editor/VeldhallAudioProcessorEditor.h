#pragma once

#include "processor/VeldhallAudioProcessor.h"
#include "ui/editor/AKNewsView.h"
#include "ui/editor/AKOnBoardingView.h"
#include "ui/editor/AKPluginEditorBase.h"
#include "ui/editor/AKTooltipComponent.h"
#include "ui/editor/AccountLoginPage.h"
#include "ui/editor/BinauralProfileView.h"
#include "ui/editor/HeadphonesViewManager.h"
#include "ui/editor/MetersView.h"
#include "ui/editor/MonotonicClock.h"
#include "ui/editor/PreviewDialog.h"
#include "ui/editor/SettingsDialog.h"
#include "ui/editor/SomeErrorDialog.h"
#include "ui/editor/SpaceBigImgView.h"
#include "ui/editor/SpaceHeadphonesNewsGroup.h"
#include "ui/editor/SpacesViewManager.h"
#include "ui/editor/TopBarComponent.h"
#include "ui/editor/UpdateDialog.h"
#include "ui/toolkit/AKComponentWithBackgroundImg.h"
#include "ui/toolkit/AKComponentWithBackroundClr.h"
#include "ui/toolkit/VeldhallLookAndFeel.h"
#include "ui/toolkit/VeldhallLookAndFeelFont2.h"
#include "ui/toolkit/VeldhallLookAndFeelLabelFont.h"

#include <functional>
#include <memory>

/**
    The plug-in's window: a fixed 1096 x 632 editor that owns every view, dialog and
    look-and-feel of the user interface and builds them from the processor's current state.

    Other threads never touch it. They raise the processor's EditorFlags (and add failed
    download starts there), whether or not a window is open; the 20 ms timer takes each flag
    once per tick, in a fixed order, and changes the views. A new window lowers every flag and
    builds from the current state, so nothing queued for a closed window replays.

    Controls that are not bound to a parameter report here as a tag and an event code
    (controlChanged); tiles report through buttonClicked. No action waits for the network: the
    download, log-in and log-out requests run on the status handler's threads, and links open
    only through PlatformServices::openWebLink.

    For test tools (the test host draws every view and dialog state): the get... accessors
    below give the views and dialogs; nothing else of the window is reachable from outside.

    Thread contract: message thread only, construction and destruction included.
*/
class VeldhallAudioProcessorEditor final : public AKPluginEditorBase
{
public:
    static constexpr int editorWidth = 1096;
    static constexpr int editorHeight = 632;

    explicit VeldhallAudioProcessorEditor (VeldhallAudioProcessor& processor);
    ~VeldhallAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    /** The layout is fixed at construction. */
    void resized() override {}

    /** One tick: parameters, meters, content, selection, login gate, download progress, failed
        download starts, start-up status, login report, update offer, first-run pages. */
    void timerCallback() override;
    void handleParameterChange (int index) override;
    void handlePrivateParameterChange (int index) override;

    /** The tag table; see the source for every tag. */
    void controlChanged (AKControlBase* control, int eventCode) override;
    void buttonClicked (juce::Button* button) override;

    /** Finished downloads from the processor's timer; an entry already pending stays. */
    void addDownloadResults (const VeldhallAudioProcessor::DownloadOutcomeMap& results);
    /** Puts the stored selection back into the views. */
    void updateSelectionFromState();

    /** Replaces the clock of every throttle (the editor's, the meters', the login page's). */
    void setClock (MonotonicClock::Source source);

    /** For tests: called with each timer step's name when that step acts. */
    std::function<void (const char* step)> onTimerStep;

    // ---- For test tools --------------------------------------------------------------------
    PreviewDialog& getPreviewDialog() noexcept { return previewDialog; }
    SpaceBigImgView& getBigImageView() noexcept { return bigImageView; }
    AKNewsView& getNewsView() noexcept { return newsView; }
    SomeErrorDialog& getErrorDialog() noexcept { return errorDialog; }
    SettingsDialog& getSettingsDialog() noexcept { return settingsDialog; }
    AccountLoginPage& getLoginPage() noexcept { return loginPage; }
    UpdateDialog& getUpdateDialog() noexcept { return updateDialog; }
    AKOnBoardingView& getOnBoardingView() noexcept { return onboardingView; }
    juce::Component& getPlaybackSystemPanel() noexcept { return playbackSystemPanel; }
    BinauralProfileView& getBinauralProfileView() noexcept { return binauralView; }
    MetersView& getMetersView() noexcept { return metersView; }
    TopBarComponent& getTopBar() noexcept { return *topBar; }
    SpaceHeadphonesNewsGroup& getTabs() noexcept { return tabs; }
    SpacesViewManager& getSpacesView() noexcept { return spacesView; }
    HeadphonesViewManager& getHeadphonesView() noexcept { return headphonesView; }
    AKTooltipComponent& getTooltip() noexcept { return tooltip; }

private:
    void constructor (VeldhallAudioProcessor& processorToUse);
    void placePlaybackSystemPanel();
    void addOnBoardingPages();

    // Timer steps and what they call.
    void step (const char* name);
    void checkAsyncDownloadResults();
    void refreshAfterContentChange();
    void updateNewsView();
    void updateDownloadProgress();
    void showFailedDownloadStarts();
    void showStartUpStatus (bool busy, bool offline);
    void handleLoginReport();
    void handleUpdateOffer();
    void showOnBoardingIfDue();
    void showOnBoarding();

    // Callbacks installed into the views.
    void onPreviewDownload();
    void onPreviewCancelDownload();
    void onPlaybackSystemSelected (juce::int64 id);
    void onOpenNewsLink();
    void onViewTabChanged (int tab);
    void onLoginStateChanged();
    bool onLogOut();
    void onOnBoardingPageChanged (unsigned short page);
    void onDownloadErrorDismissed();

    void storeTooltipsEnabled (bool enabled);
    bool isLoggedIn() const;

    VeldhallAudioProcessor& veldhallProcessor;
    const ParameterSpecs* publicSpecs;
    VeldhallLookAndFeel lookAndFeel;
    VeldhallLookAndFeelFont2 lookAndFeelFont2;
    VeldhallLookAndFeelLabelFont lookAndFeelLabelFont;
    AKComponentWithBackgroundImg bottomPanel;
    AKComponentWithBackgroundImg leftSpeakerIcon, rightSpeakerIcon;
    AKComponentWithBackroundClr browserPanel;
    AKComponentWithBackroundClr bottomStrip;
    AKComponentWithBackroundClr playbackSystemPanel;
    BinauralProfileView binauralView;
    MetersView metersView;
    std::shared_ptr<TopBarComponent> topBar;
    SpaceHeadphonesNewsGroup tabs;
    PreviewDialog previewDialog;
    SpaceBigImgView bigImageView;
    SpacesViewManager spacesView;
    HeadphonesViewManager headphonesView;
    AKNewsView newsView;
    SomeErrorDialog errorDialog;
    SettingsDialog settingsDialog;
    AccountLoginPage loginPage;
    UpdateDialog updateDialog;
    AKOnBoardingView onboardingView;
    AKTooltipComponent tooltip;

    MonotonicClock::Source clock;
    VeldhallAudioProcessor::DownloadOutcomeMap pendingDownloadResults;
    juce::int64 lastProgressMs = 0;
    /** The library's count of vector pictures read in the background, as the views last showed it. */
    int picturesShown = 0;
    /** The sync button was pressed and no start-up pass has ended since. */
    bool syncRequested = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeldhallAudioProcessorEditor)
};
