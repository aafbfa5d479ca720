// The content library, the downloads' results, what the status handler reports and the editor's
// requests to the service.
#include "processor/VeldhallAudioProcessor.h"

#include "content/VeldhallDCLoader.h"
#include "content/VeldhallDCParserDownloader.h"
#include "platform/PlatformServices.h"
#include "processor/VeldhallAudioProcessorInternals.h"
#include "processor/foundation/InterfaceTexts.h"
#include "processor/foundation/PersistanceSettingsHandler.h"
#include "processor/foundation/ProcessorStateKeys.h"
#include "service/ContentStatusHandler.h"
#include "service/EventTracker.h"
#include "service/SoftwareUpdateDescription.h"
#include "service/TokensDescription.h"

#include <vector>

using namespace VeldhallAudioProcessorInternals;

namespace
{
using namespace NonParameterIndex;

// Keeps the ids in their order; an empty array gives an empty vector, which the library's remove
// calls read as an offer of nothing.
std::vector<juce::int64> toVector (const juce::Array<juce::int64>& ids)
{
    return std::vector<juce::int64> (ids.begin(), ids.end());
}
}

void VeldhallAudioProcessor::deleteAllContent()
{
    // The lock is recursive, so calls below that take the same selection lock again on this thread
    // go through instead of blocking.
    const std::lock_guard<std::recursive_mutex> lock (selectionLock);
    contentLibrary->deleteAllUserContent();
    // A deleted compensation or profile must neither play on nor stay the user's saved choice.
    if (! holds (contentLibrary->getCompensationsMap(), nonParameterInt (headphoneCompensationIndex)))
        setNonParameterValue (headphoneCompensationIndex, (juce::int64) 0);
    // Only the compensation is checked against what survived; the stored selections go through the
    // general validation, and the environment and profile below are set to 0 whatever they were.
    validateStoredSelections();
    setNonParameterValue (selectedEnvironment, (juce::int64) 0);
    setNonParameterValue (selectedBinauralProfile, (juce::int64) 0);
    // Applied once, after all three values are set, so the chain never sees a half-reset
    // selection.
    applyNonParameterData (false);
    editorFlags.contentChanged.store (true);
}

//==============================================================================
// What the status handler reports. These run on its threads under its listener lock: only the
// library (locked), the settings (locked), the tracker and the atomic editor flags are touched.

void VeldhallAudioProcessor::loginDataChanged (TokensDescription tokens)
{
    // Without a tracker the events are skipped, but the start-up pass and the editor flags still
    // follow the login.
    if (eventTracker != nullptr)
    {
        eventTracker->setUserId (tokens.user_id);
        eventTracker->sendLogInEvent();
    }
    // Previews and downloads follow the new session (a pass that runs already carries on).
    statusHandler->runStartUpRoutine();
    editorFlags.contentChanged.store (true);
    notifyLoginChanged();
    editorFlags.contentChanged.store (true);
}

void VeldhallAudioProcessor::spacesPreviewsReceived (const juce::StringArray& folders, const juce::Array<juce::int64>& offeredIds)
{
    // Every offered folder is loaded before the removal below, so an item that is both loaded and
    // offered is never dropped and loaded again.
    for (const auto& folder : folders)
        contentLibrary->loadSpaceItemWithImages (juce::File (folder), false);
    // Spaces the service did not list this time leave the library.
    contentLibrary->removeSpacesNotListed (toVector (offeredIds));
    editorFlags.contentChanged.store (true);
}

void VeldhallAudioProcessor::headphonesPreviewsReceived (const juce::StringArray& folders, const juce::Array<juce::int64>& offeredIds)
{
    for (const auto& folder : folders)
        contentLibrary->loadHeadphonesItemWithImages (juce::File (folder), false);
    // As with spaces: load the offered folders, then drop the headphones not listed.
    contentLibrary->removeHeadphonesNotListed (toVector (offeredIds));
    editorFlags.contentChanged.store (true);
}

void VeldhallAudioProcessor::newsUpdated()
{
    contentLibrary->loadNews();
    editorFlags.contentChanged.store (true);
}

void VeldhallAudioProcessor::startUpRoutineStarted()
{
    const auto wrapper = statusHandler->getWrapper();
    // Offline means no wrapper at all or one that reports no connection; start and finish differ
    // only in the busy flag.
    setStartUpStatus (true, wrapper == nullptr || ! wrapper->isOnline());
}

void VeldhallAudioProcessor::startUpRoutineFinished()
{
    const auto wrapper = statusHandler->getWrapper();
    setStartUpStatus (false, wrapper == nullptr || ! wrapper->isOnline());
}

void VeldhallAudioProcessor::softwareUpdateAvailable (SoftwareUpdateDescription update)
{
    // The offer is in the settings before the flag, so the editor that sees it finds the offer.
    settingsHandler->storeSoftwareUpdate (update.getVersionString(), update.link);
    // Set after the offer is stored, so the editor that reacts to the flag can read it.
    notifyUpdateAvailable();
}

void VeldhallAudioProcessor::serviceNotReached (SilentRequest request)
{
    // Before the request's own report (the login flag), so the editor that sees that report
    // finds this one.
    switch (request)
    {
        case SilentRequest::logIn: editorFlags.logInNotReached.store (true); break;
        case SilentRequest::updateCheck: editorFlags.updateCheckNotReached.store (true); break;
        case SilentRequest::startUpPass: editorFlags.startUpPassNotReached.store (true); break;
    }
}

void VeldhallAudioProcessor::setStartUpStatus (bool busy, bool offline)
{
    editorFlags.startUpBusy.store (busy);
    editorFlags.offline.store (offline);
    // The change flag is stored after both values, so an editor that sees it set also reads the
    // busy and offline values that go with it.
    editorFlags.onlineStateChanged.store (true);
}

void VeldhallAudioProcessor::notifyLoginChanged()
{
    editorFlags.loginStateChanged.store (true);
}

void VeldhallAudioProcessor::notifyUpdateAvailable()
{
    editorFlags.updateAvailable.store (true);
}

//==============================================================================
void VeldhallAudioProcessor::checkAsyncDownloadsResults()
{
    // An empty result set returns early without raising the content flag, so a poll that finds
    // nothing costs the editor no refresh.
    const auto results = downloader->copyResults();
    if (results.empty())
        return;

    DownloadOutcomeMap outcomes;
    for (const auto& entry : results)
    {
        const auto& result = entry.second;
        const juce::File folder (result.installedFolder);
        // The name starts as the installed folder and becomes the item's own name only when it
        // loaded and its record is found.
        juce::String name;
        bool ok = false;

        if (result.success)
        {
            switch (result.kind)
            {
                case eDCSpace:
                    ok = contentLibrary->loadSpaceItemWithImages (folder, true);
                    name = result.installedFolder;
                    if (ok)
                        if (const auto spaceName = readRecord (contentLibrary->getSpacesMap(), result.itemId, [] (const auto& s) { return s.Name; }))
                        {
                            name = *spaceName;
                            // The favourite flag is refreshed only for a record that was found
                            // after the load.
                            contentLibrary->updateFavouriteFlag (eDCSpace, result.itemId);
                        }
                    break;
                case eDCHeadphones:
                    ok = contentLibrary->loadHeadphonesItemWithImages (folder, true);
                    name = result.installedFolder;
                    if (ok)
                        if (const auto headphonesName = readRecord (contentLibrary->getHeadphonesMap(), result.itemId, [] (const auto& h) { return h.description.Name; }))
                        {
                            name = *headphonesName;
                            contentLibrary->updateFavouriteFlag (eDCHeadphones, result.itemId);
                        }
                    break;
                case eDCCompensation:
                    ok = contentLibrary->loadCompensationItem (folder);
                    name = result.installedFolder;
                    if (ok)
                        if (const auto compensationName = readRecord (contentLibrary->getCompensationsMap(), result.itemId, [] (const auto& c) { return c.description.Name; }))
                            name = *compensationName;
                    break;
                case eDCCompensationBundle:
                    if (result.bundleInstalled)
                    {
                        // The weak reference lets the reload finish after the processor is gone:
                        // the callback then touches nothing.
                        juce::WeakReference<VeldhallAudioProcessor> self (this);
                        contentLibrary->restartCompensationsLoading ([self] (bool) {
                            if (auto* processor = self.get())
                                processor->editorFlags.contentChanged.store (true);
                        });
                    }
                    // A bundle counts as a success even when nothing was installed; the reload
                    // runs only when it was.
                    ok = true;
                    name = "Compensations bundle";
                    break;
                case eDCBinauralProfile:
                    ok = contentLibrary->loadBinauralProfileItem (folder);
                    name = result.installedFolder;
                    if (ok)
                        if (const auto profile = readRecord (contentLibrary->getBinauralProfilesMap(), result.itemId, descriptionOf))
                        {
                            name = profile->Name;
                            // The user's profile follows a downloaded default only when none was
                            // chosen; what plays now is left alone.
                            if (profile->isDefaultProfile && settingsHandler->getUserBinauralProfile() == 0)
                            {
                                settingsHandler->setUserBinauralProfile (profile->ID);
                                settingsHandler->save();
                            }
                        }
                    break;
                default:
                    break;
            }
        }
        else
        {
            // A refusal of ours (a body over its ceiling, an archive refused) says what it was;
            // the status alone would read as a success.
            name = result.failure.isNotEmpty() ? result.failure : "Status code: " + juce::String (result.httpStatus);
        }

        // Each item's downloader is dropped as its result is handled, while the results themselves
        // are erased only after the loop.
        downloader->eraseDownloader (result.itemId);
        outcomes.emplace (result.itemId, std::make_pair (name, ok));
        // Only space downloads can take over the default selection; the check below decides
        // whether they do.
        if (result.kind == eDCSpace)
            selectDefaultSpaceIfIdle (result.itemId, eDCSpace);
    }

    for (const auto& outcome : outcomes)
        downloader->eraseResult (outcome.first);

    // The callback is optional and gets the whole map at once, after every result was erased from
    // the downloader.
    if (onDownloadResults)
        onDownloadResults (outcomes);
    editorFlags.contentChanged.store (true);
}

void VeldhallAudioProcessor::selectDefaultSpaceIfIdle (juce::int64 id, eDCType kind)
{
    if (kind != eDCSpace)
        return;
    // Only the library's default space may be selected here; any other id, or no default at all,
    // leaves the selection alone.
    const auto defaultSpace = contentLibrary->findDefaultSpaceId();
    if (! defaultSpace || *defaultSpace != id)
        return;

    const auto mode = requestedRenderMode.load();
    const auto requestedSpace = requestedSpaceId.load();
    // The selection moves only when the user has not chosen a space: in direct mode, or in space
    // mode with requested space 0 or -3. Example: default space 17 arrives with space mode and
    // requested 0, so 17 is selected; with requested 5, nothing changes.
    if (mode == directMode || (mode == spaceMode && (requestedSpace == 0 || requestedSpace == -3)))
        setSelectedSpace (id);
}

//==============================================================================
void VeldhallAudioProcessor::syncContent()
{
    // Reruns the same start-up pass a login triggers, so previews and downloads are refreshed
    // against the service.
    statusHandler->runStartUpRoutine();
    editorFlags.contentChanged.store (true);
}

bool VeldhallAudioProcessor::isSyncRunning() const
{
    return statusHandler->isStartUpRoutineRunning();
}

bool VeldhallAudioProcessor::logIn (const juce::String& userName, const juce::String& password)
{
    statusHandler->logInAsync (userName, password);
    // Always false: the login runs asynchronously and its outcome arrives later through the status
    // handler's reports and the editor flags.
    return false;
}

void VeldhallAudioProcessor::markNewsAsRead()
{
    downloader->markNewsAsRead();
}

void VeldhallAudioProcessor::openFirstNewsLink()
{
    contentLibrary->openFirstNewsLink();
}

void VeldhallAudioProcessor::requestContentDownload (juce::int64 itemId, eDCType kind, ContentDescriptionVariant item)
{
    // The flags outlive the handler's threads (the handler goes first), so the worker may
    // report after every window has closed.
    auto* flags = &editorFlags;
    // The callback reports only a download that failed to start, with its id and errors; completed
    // downloads come back through the downloader's results.
    statusHandler->downloadContentItemAsync (itemId, kind, std::move (item), [flags] (juce::int64 id, const juce::StringArray& errors) {
        flags->addFailedDownloadStart (id, errors);
    });
}

void VeldhallAudioProcessor::cancelContentDownload (juce::int64 itemId)
{
    statusHandler->cancelContentItemDownload (itemId);
}

void VeldhallAudioProcessor::logOut()
{
    auto* flags = &editorFlags;
    // The content flag is raised once the logout has completed, under the same lifetime of the
    // flags as the download callback above.
    statusHandler->logOutAsync ([flags] { flags->contentChanged.store (true); });
}

void VeldhallAudioProcessor::checkForUpdates()
{
    statusHandler->checkForUpdates();
}

TokensDescription VeldhallAudioProcessor::getSession() const
{
    // The tokens are returned by value, so the caller holds the session as it was when asked.
    return statusHandler->getTokens();
}

bool VeldhallAudioProcessor::isServiceReachable() const
{
    // The same test as the start-up status, inverted: reachable needs a wrapper that reports being
    // online.
    const auto wrapper = statusHandler->getWrapper();
    return wrapper != nullptr && wrapper->isOnline();
}

void VeldhallAudioProcessor::openBinauralProfilePage()
{
    PlatformServices::openWebLink (kBinauralProfileLink.toString (false));
}
