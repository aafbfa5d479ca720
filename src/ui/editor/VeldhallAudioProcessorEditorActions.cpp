// What the editor does for its controls (the tag table), its tiles and the callbacks it
// installs into its views. Nothing here waits for the network: requests go to the status
// handler's threads, whose answers come back through the processor's flags.

#include "ui/editor/VeldhallAudioProcessorEditor.h"

#include "content/VeldhallDCLoader.h"
#include "platform/PlatformServices.h"
#include "processor/foundation/InterfaceTexts.h"
#include "processor/foundation/PersistanceSettingsHandler.h"
#include "processor/foundation/ProcessorStateKeys.h"
#include "service/TokensDescription.h"

namespace
{
using namespace NonParameterIndex;

enum ViewTab
{
    spacesTab = 1,
    newsTab = 3,
};

enum Tag
{
    logoTag = 4,
    newBinauralProfileTag = 5,
    headtrackerTag = 6,
    settingsTag = 7,
    showTooltipsTag = 8,
    retriggerOnboardingTag = 9,
    feedbackTag = 10,
    fileABugTag = 11,
    syncTag = 13,
    checkUpdatesTag = 14,
    spacesFilterTag = 15,
    spacesOrderTag = 16,
    spacesOrderDirectionTag = 17,
    headphonesFilterTag = 18,
    headphonesOrderTag = 19,
    headphonesOrderDirectionTag = 20,
    headphoneChooserTag = 21,
    binauralProfileChooserTag = 22,
};
} // namespace

void VeldhallAudioProcessorEditor::controlChanged (AKControlBase* control, int eventCode)
{
    auto& p = veldhallProcessor;

    if (eventCode == buttonClickedEvent)
    {
        auto* button = dynamic_cast<juce::Button*> (control);
        if (button == nullptr)
            return;
        const bool on = button->getToggleState();

        switch (control->tag)
        {
            case logoTag: loginPage.updateAccountLine(); break;
            case newBinauralProfileTag: PlatformServices::openWebLink (kBinauralProfileLink.toString (false)); break;
            case headtrackerTag: p.setHeadtrackerOn (on); break;
            case settingsTag: settingsDialog.setVisible (true); break;
            case showTooltipsTag: storeTooltipsEnabled (on); break;
            case retriggerOnboardingTag:
                settingsDialog.setVisible (false);
                showOnBoarding();
                break;
            case feedbackTag:
            case fileABugTag: PlatformServices::openWebLink (kFeedbackLink.toString (false)); break;
            case syncTag:
                // The pass's end tells whether the service was out of reach.
                syncRequested = true;
                p.syncContent();
                break;
            case checkUpdatesTag:
                p.getSettings()->setNewUpdateSkipThisVersion (false); // writes Settings.json
                updateDialog.markManualCheck();
                p.checkForUpdates();
                break;
            case spacesOrderDirectionTag: p.setSpacesOrderDirection (on); break;
            case headphonesOrderDirectionTag: p.setHeadphonesOrderDirection (on); break;
            default: break;
        }
        return;
    }

    auto* box = dynamic_cast<juce::ComboBox*> (control);
    if (box == nullptr)
        return;
    const auto selected = box->getSelectedId();

    switch (control->tag)
    {
        case spacesFilterTag: p.setSpacesFilter (selected); break;
        case spacesOrderTag: p.setSpacesOrder (selected); break;
        case headphonesFilterTag: p.setHeadphonesFilter (selected); break;
        case headphonesOrderTag: p.setHeadphonesOrder (selected); break;
        case headphoneChooserTag:
        {
            // Only a choice that differs from the stored one: the selection put back from the
            // state reports here too, and must neither re-apply nor send a usage event.
            const auto id = (juce::int64) binauralView.getCompensationIdForItem (selected);
            if (id != (juce::int64) p.getNonParameterValue (headphoneCompensationIndex))
                p.setHeadphoneCompensation (id);
            break;
        }
        case binauralProfileChooserTag:
        {
            const auto id = (juce::int64) binauralView.getProfileIdForItem (selected);
            if (id != (juce::int64) p.getNonParameterValue (selectedBinauralProfile))
                p.setBinauralProfile (id);
            break;
        }
        default: break;
    }
}

void VeldhallAudioProcessorEditor::buttonClicked (juce::Button* button)
{
    // The other browser's frame goes first, so two tiles are never framed at once.
    if (auto* headphones = dynamic_cast<HeadphonesButton*> (button))
    {
        spacesView.setSelectedItem (0);
        veldhallProcessor.setSelectedHeadphones (headphones->getItemId());
    }
    else if (auto* space = dynamic_cast<SpaceButton*> (button))
    {
        headphonesView.setSelectedItem (0);
        veldhallProcessor.setSelectedSpace (space->getItemId());
    }
    AKControlsListener::buttonClicked (button);
}

void VeldhallAudioProcessorEditor::updateSelectionFromState()
{
    auto& p = veldhallProcessor;
    const auto environment = (juce::int64) p.getNonParameterValue (selectedEnvironment);
    playbackSystemPanel.setVisible (p.getContentLibrary()->getContentType (environment) == eDCSpace);

    // The browser keeps the playback system; the library's records stay as loaded.
    spacesView.setSelectedItem (environment);
    if (spacesView.hasSelectedSpace())
        spacesView.setSelectedPlaybackSystem ((juce::int64) p.getNonParameterValue (selectedPlaybackSystem));
    headphonesView.setSelectedItem (environment);

    binauralView.selectCompensation ((juce::int64) p.getNonParameterValue (headphoneCompensationIndex));
    binauralView.selectProfile ((juce::int64) p.getNonParameterValue (selectedBinauralProfile));
    binauralView.setHeadTrackerState ((bool) p.getNonParameterValue (headtrackerOnOff));
}

void VeldhallAudioProcessorEditor::storeTooltipsEnabled (bool enabled)
{
    tooltip.setTooltipsDisabled (! enabled);
    veldhallProcessor.getSettings()->setTooltipsEnabled (enabled); // writes Settings.json
}

void VeldhallAudioProcessorEditor::onPreviewDownload()
{
    // The link request and the start run on the handler's download worker; a start that fails
    // comes back through the processor's flags.
    veldhallProcessor.requestContentDownload (previewDialog.currentItemId, (eDCType) previewDialog.currentItemKind,
                                              previewDialog.currentItem);
    previewDialog.setDownloading (true);
}

void VeldhallAudioProcessorEditor::onPreviewCancelDownload()
{
    const auto id = previewDialog.currentItemId;
    veldhallProcessor.cancelContentDownload (id);
    previewDialog.setDownloading (false);
    spacesView.updateItemState (id, false, 0.0f);
}

void VeldhallAudioProcessorEditor::onPlaybackSystemSelected (juce::int64 id)
{
    spacesView.setSelectedPlaybackSystem (id);
    veldhallProcessor.setSelectedPlaybackSystem (id);
}

void VeldhallAudioProcessorEditor::onOpenNewsLink()
{
    veldhallProcessor.openFirstNewsLink();
}

void VeldhallAudioProcessorEditor::onViewTabChanged (int tab)
{
    if (tab < 1 || tab > 3)
        return;
    // A News tab that is disabled has nothing to show (no news, or no picture of it): a state
    // restored with News selected opens on Spaces instead of an empty panel.
    if (tab == newsTab && ! tabs.newsTab->isEnabled())
    {
        tab = spacesTab;
        tabs.selector.setSelectedId (spacesTab, juce::sendNotificationAsync);
    }
    spacesView.setVisible (tab == 1);
    headphonesView.setVisible (tab == 2);
    newsView.setVisible (tab == 3);
    if (tab == 3 && tabs.greenDot->isVisible())
    {
        tabs.greenDot->setVisible (false);
        veldhallProcessor.markNewsAsRead();
    }
}

void VeldhallAudioProcessorEditor::onLoginStateChanged()
{
    const auto tokens = veldhallProcessor.getSession();
    loginPage.setLoginState (tokens.loginSuccessful, tokens.username);
    settingsDialog.setAccountInfo (tokens.loginSuccessful, tokens.username);
}

bool VeldhallAudioProcessorEditor::onLogOut()
{
    // The sequence (service log-out, usage event, tokens and Tokens.json cleared) runs on the
    // login thread; its end raises content changed, whose step re-reads the session.
    veldhallProcessor.logOut();
    loginPage.setLoginState (false, {});
    settingsDialog.setAccountInfo (false, {});
    return true;
}

void VeldhallAudioProcessorEditor::onOnBoardingPageChanged (unsigned short page)
{
    // The click arrives asynchronously, after the page is shown.
    if (page == 3)
        tabs.headphonesTab->triggerClick();
    else if (! spacesView.isVisible())
        tabs.spacesTab->triggerClick();
}

void VeldhallAudioProcessorEditor::onDownloadErrorDismissed()
{
    errorDialog.onOk = nullptr;
}
