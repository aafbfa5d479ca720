/*
 * Builds the plug-in window. Members are constructed in the initialiser list, then constructor
 * lays them out, wires callbacks, restores saved choices from the processor and finally starts a
 * 20 ms timer. Later parameter changes, download results and status flags reach the views through
 * that timer and the processor's download callback. The destructor stops both before the members
 * go.
 */
#include "ui/editor/VeldhallAudioProcessorEditor.h"

#include "content/VeldhallDCLoader.h"
#include "processor/foundation/PersistanceSettingsHandler.h"
#include "processor/foundation/VersionNumber.h"
#include "service/TokensDescription.h"

namespace
{
const juce::Colour black { 0xff000000 };
const juce::Colour dialogBackdrop { 0xd4707070 };

// Indices into the private and public parameter specs, applied once at start.
constexpr int safeHeadroomIndex = 1;
constexpr int pluginStateIndex = 0;

// Pictures and button-bar centres of the six first-run pages.
const std::pair<const char*, juce::Point<int>> onboardingPages[] = {
    { "Image_1_png", { 121, 347 } },
    { "Image_2_png", { 208, 283 } },
    { "Image_3_png", { 208, 326 } },
    { "Image_4_png", { 208, 326 } },
    { "Image_5_png", { 208, 363 } },
    { "Image_6_png", { 208, 209 } },
};
} // namespace

VeldhallAudioProcessorEditor::VeldhallAudioProcessorEditor (VeldhallAudioProcessor& processorToUse)
    : AKPluginEditorBase (processorToUse),
      veldhallProcessor (processorToUse),
      publicSpecs (&processorToUse.publicParameterSpecs),
      binauralView (imagesContainer, lookAndFeelLabelFont, this, processorToUse, processorToUse.getContentLibrary()),
      metersView (imagesContainer, processorToUse, processorToUse.publicParameterSpecs, processorToUse.privateParameterSpecs,
                  lookAndFeelLabelFont, this),
      tabs (imagesContainer, processorToUse, processorToUse.privateParameterSpecs, this),
      previewDialog (imagesContainer),
      bigImageView (imagesContainer),
      spacesView (imagesContainer, this),
      headphonesView (imagesContainer, this),
      errorDialog (imagesContainer),
      settingsDialog (imagesContainer, this, processorToUse, processorToUse.privateParameterSpecs),
      loginPage (imagesContainer),
      updateDialog (imagesContainer, processorToUse.getSettings().get()),
      onboardingView (imagesContainer),
      clock (MonotonicClock::system())
{
    // All layout and wiring happen in constructor, with the members already built.
    constructor (processorToUse);
}

VeldhallAudioProcessorEditor::~VeldhallAudioProcessorEditor()
{
    // The timer stops first so no tick runs while members are destroyed; the download callback is
    // cleared because its lambda holds this.
    stopTimer();
    veldhallProcessor.onDownloadResults = nullptr;
    // The look-and-feel objects go after the views; nothing may still point at one then.
    background.setLookAndFeel (nullptr);
    loginPage.setLookAndFeel (nullptr);
    updateDialog.setLookAndFeel (nullptr);
}

void VeldhallAudioProcessorEditor::constructor (VeldhallAudioProcessor& p)
{
    // Whatever was raised for a window that is gone (or none) is read from the state below.
    p.editorFlags.clearPending();
    // Results and the progress stamp start empty for this window.
    pendingDownloadResults.clear();
    lastProgressMs = 0;
    // The processor hands download results to this window through this callback until the
    // destructor clears it.
    p.onDownloadResults = [this] (const VeldhallAudioProcessor::DownloadOutcomeMap& results) { addDownloadResults (results); };
    // Passes the system clock on to the login page and the meters.
    setClock (clock);

    const auto library = p.getContentLibrary();
    library->preloadItemImages();

    setEditorBounds ({ 0, 0, editorWidth, editorHeight });

    if (&background.getLookAndFeel() != &lookAndFeel)
        background.setLookAndFeel (&lookAndFeel);
    background.setBounds (0, 0, editorWidth, editorHeight);
    addAndMakeVisible (background);

    errorDialog.setSize (editorWidth, editorHeight);
    errorDialog.constructor();
    errorDialog.setVisible (false);

    settingsDialog.setVersionInfo ("Aurelith", "1.0.1", {});
    settingsDialog.setSize (editorWidth, editorHeight);
    settingsDialog.constructor();
    settingsDialog.setVisible (false);

    previewDialog.setSize (editorWidth, editorHeight);
    addAndMakeVisible (previewDialog);
    previewDialog.constructor();
    previewDialog.setVisible (false);
    previewDialog.onDownload = [this] { onPreviewDownload(); };
    previewDialog.onCancelDownload = [this] { onPreviewCancelDownload(); };

    topBar = std::make_shared<TopBarComponent> (imagesContainer, p, p.publicParameterSpecs, lookAndFeelFont2, this);
    topBar->setBounds (0, 0, editorWidth, 32);
    topBar->setBackgroundColour (black);
    topBar->setSpinnerVisible (p.isSyncRunning());
    topBar->setNoInternetVisible (! p.isServiceReachable());
    background.addAndMakeVisible (*topBar);

    // Below the 32-pixel top bar, 360 pixels tall, ending at y 392.
    bigImageView.setBounds (0, 32, editorWidth, 360);
    bigImageView.setOpaque (true);
    bigImageView.constructor();
    background.addAndMakeVisible (bigImageView);

    // Must follow bigImageView.constructor, because the panel is sized from the menu box's bounds
    // inside the view.
    placePlaybackSystemPanel();

    const auto bottomImage = imagesContainer.getImage ("bottomPanel_png");
    bottomPanel.setBackgroundImage (bottomImage);
    const auto h = bottomImage != nullptr ? (int) bottomImage->getHeight() : 0;
    // The panel's bottom edge sits at y 608, just above the bottom strip; a missing image gives
    // height 0 and y 608.
    bottomPanel.setBounds (0, 608 - h, bottomPanel.getWidth(), bottomPanel.getHeight());
    background.addAndMakeVisible (bottomPanel);

    // Both views are 216 tall and end at the panel's bottom, one at each side: x 0 and x 824 to
    // 1096.
    binauralView.setBounds (824, h - 216, 272, 216);
    bottomPanel.addAndMakeVisible (binauralView);
    metersView.setBounds (0, h - 216, 272, 216);
    bottomPanel.addAndMakeVisible (metersView);

    // Applied once here as the timer applies later changes: a window opened while safe headroom
    // is on, or while the plug-in is off, shows it from the start.
    handlePrivateParameterChange (safeHeadroomIndex);
    handleParameterChange (pluginStateIndex);

    browserPanel.setSize (592, 217);
    playbackSystemPanel.setCentrePosition (bottomPanel.getWidth() / 2, 28);
    bottomPanel.addAndMakeVisible (playbackSystemPanel);
    browserPanel.setCentrePosition (bottomPanel.getWidth() / 2, bottomPanel.getHeight() / 2 + 23);
    bottomPanel.addAndMakeVisible (browserPanel);

    // Each browser gets its bounds, library and downloader, tiles, the shared big view and preview
    // dialog. Its filter, sort and direction then come from three consecutive non-parameter values
    // starting at firstIndex.
    const auto restoreBrowser = [&p, library, this] (auto& browser, unsigned int firstIndex, bool visible) {
        browser.setBounds (browserPanel.getLocalBounds());
        browser.constructor (library.get(), p.getDownloader());
        browserPanel.addChildComponent (browser);
        browser.setVisible (visible);
        browser.createTiles (this);
        browser.bigImageView = &bigImageView;
        browser.previewDialog = &previewDialog;
        // Asynchronous notifications let the boxes' handlers run after the constructor has
        // finished.
        browser.filterBox.setSelectedId ((int) p.getNonParameterValue (firstIndex), juce::sendNotificationAsync);
        browser.sortBox.setSelectedId ((int) p.getNonParameterValue (firstIndex + 1), juce::sendNotificationAsync);
        browser.sortDirectionButton.setToggleState ((bool) p.getNonParameterValue (firstIndex + 2), juce::sendNotification);
    };
    // Spaces reads values 5 to 7 and starts visible; headphones reads 8 to 10 and starts hidden.
    restoreBrowser (spacesView, 5, true);
    // Menu choices in the big view go to onPlaybackSystemSelected.
    bigImageView.onPlaybackSystemChanged = [this] (juce::int64 id) { onPlaybackSystemSelected (id); };
    restoreBrowser (headphonesView, 8, false);

    tabs.setBounds (146, 12, 300, 28);
    browserPanel.addAndMakeVisible (tabs);

    newsView.setBounds (browserPanel.getWidth() / 2 - 261, browserPanel.getHeight() / 2 - 66, 522, 160);
    newsView.onOpenLink = [this] { onOpenNewsLink(); };
    browserPanel.addChildComponent (newsView);
    // Tab changes reach this editor only from here on; before this assignment the selector's
    // callback finds no handler.
    tabs.onViewTabChanged = [this] (int tab) { onViewTabChanged (tab); };

    // The 24-pixel strip under the bottom panel holds the tooltip line.
    bottomStrip.setBounds (0, 608, editorWidth, 24);
    bottomStrip.setBackgroundColour (black);
    background.addAndMakeVisible (bottomStrip);
    tooltip.setBounds (0, 0, editorWidth, 24);
    bottomStrip.addAndMakeVisible (tooltip);

    // Runs once both browsers and the big view are wired.
    updateSelectionFromState();

    loginPage.setLookAndFeel (&lookAndFeel);
    loginPage.setBounds (getLocalBounds());
    loginPage.setBackgroundColour (dialogBackdrop);
    loginPage.constructor();
    addChildComponent (loginPage);
    loginPage.onLoginStateChanged = [this] { onLoginStateChanged(); };
    loginPage.onLogOut = [this] { return onLogOut(); };
    loginPage.onSubmit = [this] (const juce::String& user, const juce::String& password) { veldhallProcessor.logIn (user, password); };
    settingsDialog.onLogOut = [this] { return onLogOut(); };
    // Applies the current login state once, as the callback does later.
    onLoginStateChanged();

    const auto settings = p.getSettings();
    const bool tooltipsEnabled = settings->getTooltipsEnabled();
    settingsDialog.setShowTooltips (tooltipsEnabled);
    // The stored setting drives both the settings dialog and the tooltip bar.
    tooltip.setTooltipsDisabled (! tooltipsEnabled);

    updateDialog.setLookAndFeel (&lookAndFeel);
    updateDialog.setBounds (getLocalBounds());
    updateDialog.setBackgroundColour (dialogBackdrop);
    updateDialog.constructor();
    // The offer stored in settings is handed over before refreshState decides whether the dialog
    // opens.
    updateDialog.setNewVersionInfo (VersionNumber (settings->getNewUpdateVersion()), settings->getNewUpdateLink());
    addAndMakeVisible (updateDialog);
    updateDialog.setVisible (updateDialog.refreshState());

    addAndMakeVisible (settingsDialog);
    addAndMakeVisible (errorDialog);
    // Hidden again after being added, so a window always opens without them.
    settingsDialog.setVisible (false);
    errorDialog.setVisible (false);

    // Being offline explains what the dialogs report (a failed log-in, a download that does not
    // start), so the mark sits on the window itself, above every dialog's backdrop.
    auto& noInternet = topBar->noInternetIcon;
    // Reparented from the top bar to the editor, with its bounds converted into editor coordinates
    // so it stays in place.
    noInternet.setBounds (getLocalArea (topBar.get(), noInternet.getBounds()));
    noInternet.setAlwaysOnTop (true);
    addChildComponent (noInternet);

    updateNewsView();

    // Covers the background's area; it is added hidden and last among the dialogs, so it lies
    // above them, except for the always-on-top icon.
    onboardingView.setBounds (background.getBounds());
    addOnBoardingPages();
    onboardingView.constructor();
    addChildComponent (onboardingView);
    onboardingView.onPageChanged = [this] (unsigned short page) { onOnBoardingPageChanged (page); };

    // Ticks every 20 ms, 50 times a second.
    startTimer (20);
}

void VeldhallAudioProcessorEditor::placePlaybackSystemPanel()
{
    const auto speaker = imagesContainer.getImage ("Speaker_svg");
    leftSpeakerIcon.setBackgroundImage (speaker);
    rightSpeakerIcon.setBackgroundImage (speaker);

    auto& box = bigImageView.playbackSystemBox;
    const auto c = box.getBounds();
    const auto i = leftSpeakerIcon.getWidth();
    // The panel wraps the box with three icon widths plus 1 on each side and 1 pixel above and
    // below: a 200 x 24 box with 20-pixel icons gives 322 x 26.
    playbackSystemPanel.setBounds (c.getX() - (3 * i + 1), c.getY() - 1, juce::jmax (0, c.getWidth() + 2 * (3 * i + 1)),
                                   juce::jmax (0, c.getHeight() + 2));
    const auto pw = playbackSystemPanel.getWidth();
    const auto ph = playbackSystemPanel.getHeight();
    box.setCentrePosition (pw / 2, ph / 2);
    playbackSystemPanel.addAndMakeVisible (box);
    playbackSystemPanel.addAndMakeVisible (leftSpeakerIcon);
    playbackSystemPanel.addAndMakeVisible (rightSpeakerIcon);
    // Icon centres sit one icon width plus 4 beyond the box's half width: 124 pixels from the
    // middle in that example.
    leftSpeakerIcon.setCentrePosition (pw / 2 - (i + 4 + c.getWidth() / 2), ph / 2);
    rightSpeakerIcon.setCentrePosition (pw / 2 + (i + 4 + c.getWidth() / 2), ph / 2);
}

void VeldhallAudioProcessorEditor::addOnBoardingPages()
{
    // Pages get indices 0 to 5 in table order.
    unsigned short index = 0;
    for (const auto& [name, barCentre] : onboardingPages)
        onboardingView.addPage (index++, { imagesContainer.getImage (name), barCentre });
}

void VeldhallAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (black);
}

void VeldhallAudioProcessorEditor::setClock (MonotonicClock::Source source)
{
    // An empty source falls back to the system clock.
    clock = source ? std::move (source) : MonotonicClock::system();
    loginPage.clock = clock;
    // The meters get a copy of the clock converted to double.
    metersView.setClock ([c = clock] { return (double) c(); });
}

bool VeldhallAudioProcessorEditor::isLoggedIn() const
{
    // True only after the processor's session reports a successful login.
    return veldhallProcessor.getSession().loginSuccessful;
}

juce::AudioProcessorEditor* VeldhallAudioProcessor::createEditor()
{
    // A new window on each call; by JUCE convention the caller owns it.
    return new VeldhallAudioProcessorEditor (*this);
}
