// The editor's 20 ms tick: the processor's flags become view changes here, in a fixed order.

#include "ui/editor/VeldhallAudioProcessorEditor.h"

#include "content/VeldhallDCLoader.h"
#include "content/VeldhallDCParserDownloader.h"
#include "processor/foundation/InterfaceTexts.h"
#include "processor/foundation/PersistanceSettingsHandler.h"
#include "processor/foundation/VersionNumber.h"
#include "service/TokensDescription.h"

#include <utility>

namespace
{
// The progress step polls the downloader only when more than this many milliseconds have passed
// since its last poll. With the 20 ms tick and a poll at 1000, the ticks at 1020 to 1100 skip
// (1100 - 1000 is not above 100), and the tick at 1120 polls again.
constexpr juce::int64 progressIntervalMs = 100;
}

void VeldhallAudioProcessorEditor::step (const char* name)
{
    // The test hook hears a step's name only when that step acts, so a quiet tick reports nothing.
    if (onTimerStep)
        onTimerStep (name);
}

void VeldhallAudioProcessorEditor::timerCallback()
{
    auto& flags = veldhallProcessor.editorFlags;

    AKPluginEditorBase::timerCallback();
    metersView.updateMeters();

    // A flag is acted on once: the take lowers it, so one raise gives one pass of the step.
    if (EditorFlags::take (flags.contentChanged))
    {
        step ("content");
        // Finished downloads are only looked at on a content change, and before the tiles are
        // rebuilt from the library.
        checkAsyncDownloadResults();
        refreshAfterContentChange();
    }
    // Vector pictures read after the views were made: the tiles take them up.
    if (const auto read = veldhallProcessor.getContentLibrary()->getImages()->picturesReadInBackground(); read != picturesShown)
    {
        step ("pictures");
        // The count is stored before the rebuild, so each new count of background pictures gives
        // exactly one rebuild.
        picturesShown = read;
        refreshAfterContentChange();
    }
    // Raised by a selection made elsewhere (a restored state, the processor's own choice).
    if (EditorFlags::take (flags.selectionChanged))
    {
        step ("selection");
        updateSelectionFromState();
    }

    // These three run on every tick, whatever flags are raised.
    loginPage.updateVisibility();
    updateDownloadProgress();
    showFailedDownloadStarts();

    if (EditorFlags::take (flags.onlineStateChanged))
    {
        step ("startUpStatus");
        // busy and offline were stored before the flag was raised.
        const juce::MessageManagerLock lock;
        // If the lock is not gained, the flag is already lowered and this status is not shown on
        // this tick.
        if (lock.lockWasGained())
            showStartUpStatus (flags.startUpBusy.load(), flags.offline.load());
    }
    // The flag is taken on every tick, so a check that nobody started by hand is dropped without a
    // dialog. takeManualCheck is asked only when the flag was raised.
    if (EditorFlags::take (flags.updateCheckNotReached) && updateDialog.takeManualCheck())
    {
        step ("updateCheckNotReached");
        errorDialog.show ("Could not check for updates", kNoServiceConnectionText);
    }
    if (EditorFlags::take (flags.loginStateChanged))
    {
        step ("loginReport");
        handleLoginReport();
    }
    if (EditorFlags::take (flags.updateAvailable))
    {
        step ("updateOffer");
        handleUpdateOffer();
    }
    showOnBoardingIfDue();
}

void VeldhallAudioProcessorEditor::handleParameterChange (int index)
{
    if (publicSpecs->idAt (index) != "PluginState")
        return;
    const auto* parameter = veldhallProcessor.publicTreeState.getParameter ("PluginState");
    // A missing parameter reads as 0, which shows the overlay.
    const auto value = parameter != nullptr ? parameter->getValue() : 0.0f;
    bigImageView.setOverlayShown (value < 0.5f);
}

void VeldhallAudioProcessorEditor::handlePrivateParameterChange (int index)
{
    if (veldhallProcessor.privateParameterSpecs.idAt (index) != "SafeHeadroom")
        return;
    // A SafeHeadroom value above 0.5 locks the meters' volume; other private parameters are
    // ignored here.
    metersView.setVolumeLocked (veldhallProcessor.getPrivateParameterValue (index) > 0.5f);
}

void VeldhallAudioProcessorEditor::addDownloadResults (const VeldhallAudioProcessor::DownloadOutcomeMap& results)
{
    // Results wait here until the next content-changed step handles them.
    for (const auto& entry : results)
        pendingDownloadResults.insert (entry);
}

void VeldhallAudioProcessorEditor::checkAsyncDownloadResults()
{
    if (pendingDownloadResults.empty())
        return;

    const auto results = std::move (pendingDownloadResults);
    // A moved-from container is valid but unspecified, so it is cleared before later additions
    // land in it.
    pendingDownloadResults.clear();

    juce::StringArray failures;
    // Each outcome is a pair of a text and a success flag. Every id closes the preview showing it
    // and resets its tile to idle, and only the failed ones are collected. For example, one
    // failure with text X gives "...: \nX.".
    for (const auto& [id, outcome] : results)
    {
        if (previewDialog.isVisible() && previewDialog.currentItemId == id)
            previewDialog.setVisible (false);
        spacesView.updateItemState (id, false, 0.0f);
        if (! outcome.second)
            failures.add (outcome.first);
    }

    if (failures.isEmpty())
        return;
    errorDialog.show ("Problem with content download",
                      "There was problem downloading some content: \n" + failures.joinIntoString (", ") + ".");
    // The handler clears itself when the dialog is dismissed.
    errorDialog.onOk = [this] { onDownloadErrorDismissed(); };
}

void VeldhallAudioProcessorEditor::refreshAfterContentChange()
{
    const auto library = veldhallProcessor.getContentLibrary();
    binauralView.fillHeadphoneMenu (library);
    binauralView.fillProfileMenu (library);
    binauralView.newProfileButton.setVisible (true);
    spacesView.createTiles (this);
    headphonesView.createTiles (this);
    updateNewsView();
    // The selection is put back after the tiles are rebuilt, so the new tiles show it.
    updateSelectionFromState();
    // Log-in, log-out and a cleared session all raise this flag: the account views follow.
    onLoginStateChanged();
}

void VeldhallAudioProcessorEditor::updateNewsView()
{
    const auto library = veldhallProcessor.getContentLibrary();
    const auto news = library->getNews();
    const bool hasNews = ! news.empty();
    tabs.newsTab->setEnabled (hasNews);
    // The dot is set here first; it follows the news' read state only when the picture is found.
    tabs.greenDot->setVisible (hasNews);

    if (hasNews)
    {
        const auto& current = news.front();
        // Only the first news entry is shown, and only if its picture is in the library's images.
        if (const auto image = library->getImages()->getImage (current.ImgName))
        {
            // The view's bounds are put back after the background image is set, so it keeps its
            // place.
            const auto bounds = newsView.getBounds();
            newsView.setBackgroundImage (image);
            newsView.setBounds (bounds);
            newsView.setNewsTexts (current.Title, current.Subtitle, current.Text, current.LinkText);
            tabs.greenDot->setVisible (! current.WasRead);
        }
        else
        {
            // An empty view is worse than no News tab.
            tabs.newsTab->setEnabled (false);
        }
    }

    // News that went while their tab was selected: the panel must not stay empty.
    if (! tabs.newsTab->isEnabled() && tabs.selector.getSelectedId() == 3)
        onViewTabChanged (3);
}

void VeldhallAudioProcessorEditor::updateDownloadProgress()
{
    const auto now = clock();
    if (now - lastProgressMs <= progressIntervalMs)
        return;
    lastProgressMs = now;

    const auto downloader = veldhallProcessor.getDownloader();
    // Nothing is redrawn unless the downloader reports a change since it was last asked.
    if (! downloader->consumeProgressChanged())
        return;

    step ("progress");
    std::map<juce::int64, float> progresses;
    downloader->getDownloadProgresses (progresses);
    for (const auto& [id, fraction] : progresses)
    {
        // Every running download is given to the preview dialog with its id, and its tile shows
        // the fraction.
        previewDialog.setDownloadProgress (fraction, id);
        spacesView.updateItemState (id, true, fraction);
    }
}

void VeldhallAudioProcessorEditor::showFailedDownloadStarts()
{
    // Taking the list empties it, so each failed start is reported once.
    const auto failed = veldhallProcessor.editorFlags.takeFailedDownloadStarts();
    if (failed.empty())
        return;

    step ("failedStarts");
    for (const auto& entry : failed)
    {
        if (previewDialog.currentItemId == entry.itemId)
            previewDialog.setDownloading (false);
        spacesView.updateItemState (entry.itemId, false, 0.0f);
    }
    // Several failures give one dialog, which carries only the first one's error text.
    errorDialog.show ("Could not download the content", failed.front().firstError);
}

void VeldhallAudioProcessorEditor::showStartUpStatus (bool busy, bool offline)
{
    topBar->setSpinnerVisible (busy);
    topBar->setNoInternetVisible (offline);
    // While a pass runs, only the spinner and the offline mark change.
    if (busy)
        return;

    // A pass has ended: the one the sync button asked for (or the one running when it was
    // pressed) says whether the service could be reached.
    const bool notReached = EditorFlags::take (veldhallProcessor.editorFlags.startUpPassNotReached) || offline;
    // The request is reset at every pass end. It covers one ending only: sync pressed, then a pass
    // ends offline, gives the dialog once.
    if (std::exchange (syncRequested, false) && notReached)
        errorDialog.show ("Could not sync the content", kNoServiceConnectionText);
}

void VeldhallAudioProcessorEditor::handleLoginReport()
{
    // Both are taken before the branch, so every report clears the pending submit and the
    // not-reached flag.
    const bool submitted = loginPage.takeSubmitPending();
    const bool notReached = EditorFlags::take (veldhallProcessor.editorFlags.logInNotReached);
    if (! isLoggedIn())
    {
        if (submitted)
        {
            // A service that gave no answer did not refuse the user: the typed texts may be right.
            loginPage.showMessage (notReached ? kNoServiceConnectionText : juce::String ("Log in process failed!"));
            if (! loginPage.isVisible())
                loginPage.setVisible (true);
        }
        else
        {
            // A pass without a session, or a session the service dropped: the form, no message.
            loginPage.showPanel (AccountLoginPage::Panel::loginForm);
        }
    }
    else if (loginPage.isVisible())
    {
        loginPage.showMessage ("Successfully logged in.");
    }

    // The installed callback runs in every case, so the account views re-read the session.
    if (loginPage.onLoginStateChanged)
        loginPage.onLoginStateChanged();
}

void VeldhallAudioProcessorEditor::handleUpdateOffer()
{
    // The processor stores the offer before it raises the flag.
    const auto settings = veldhallProcessor.getSettings();
    juce::String version, link;
    {
        // Version and link are read under the settings lock, so both come from the same stored
        // offer.
        const std::lock_guard<std::recursive_mutex> lock (settings->getLock());
        version = settings->getNewUpdateVersion();
        link = settings->getNewUpdateLink();
    }
    updateDialog.setNewVersionInfo (VersionNumber (version), link);
    const bool show = updateDialog.refreshState();
    updateDialog.setVisible (show);
    if (show)
        updateDialog.toFront (false);
}

void VeldhallAudioProcessorEditor::showOnBoardingIfDue()
{
    const auto settings = veldhallProcessor.getSettings();
    // The first-run pages wait while the login page or a dialog is shown, and until the user is
    // logged in. The shown mark is written before the pages start, so they start only once.
    if (settings->getOnboardShown() || loginPage.isVisible() || errorDialog.isVisible() || settingsDialog.isVisible())
        return;
    if (! isLoggedIn())
        return;

    step ("onboarding");
    settings->setOnboardShown(); // writes Settings.json
    showOnBoarding();
}

void VeldhallAudioProcessorEditor::showOnBoarding()
{
    onboardingView.start();
    onboardingView.toFront (false);
}
