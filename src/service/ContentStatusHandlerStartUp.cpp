// The start-up pass of the status handler.
#include "service/ContentStatusHandler.h"

#include "content/DescriptionConversions.h"
#include "content/VeldhallDCLoader.h"
#include "content/VeldhallDCParserDownloader.h"
#include "processor/foundation/JSONFileStore.h"

#include <optional>

namespace
{
/** Only an item folder directly inside the kind folder may go: the folder comes from a record
    the service filled in, and a wrong one must never take anything else with it. */
bool isItemFolderOf (const juce::File& folder, eDCType kind)
{
    // A kind with no user content folder gives a default File, and the test below then refuses
    // every folder; the last test keeps the kind folder itself from passing as one of its own
    // items.
    const auto kindFolder = VeldhallDCLoader::getUserContentFolder (kind);
    return kindFolder != juce::File() && folder.getParentDirectory() == kindFolder && folder != kindFolder;
}
} // namespace

ContentStatusHandler::StartUpRoutine::StartUpRoutine (ContentStatusHandler& owner, AKAPIWrapper& facade)
    : juce::Thread ("Content status handler: start-up routine"), handler (owner), wrapper (facade)
{
}

ContentStatusHandler::StartUpRoutine::~StartUpRoutine()
{
    // Waits without a time limit, since a timed stop could make JUCE kill the thread inside a
    // request; run() checks for a stop between steps, so the wait ends at the next check.
    stopThread (-1);
}

void ContentStatusHandler::StartUpRoutine::finish()
{
    handler.notifyListener ([] (ContentStatusListener& l) { l.startUpRoutineFinished(); });
}

// Each early return of run() after a stop goes through here, so a listener that was told the pass
// started is also told it finished.
bool ContentStatusHandler::StartUpRoutine::exitRequested()
{
    if (! threadShouldExit())
        return false;
    finish();
    return true;
}

void ContentStatusHandler::StartUpRoutine::run()
{
    // Read once, before anything else, and used only to choose the outcome when the session cannot
    // be confirmed below.
    const bool connected = wrapper.isInternetAvailable();
    handler.notifyListener ([] (ContentStatusListener& l) { l.startUpRoutineStarted(); });

    // ---- The session ----
    if (! wrapper.hasAccessToken())
    {
        handler.reportClearedSession();
        finish();
        return;
    }

    bool sessionValid = wrapper.checkLoginStatus();
    // A check that got no reply is reported, but sessionValid keeps the check's answer, so the
    // pass goes on to the branch below.
    if (AKAPIWrapper::lastCallGotNoReply())
        handler.notifyListener ([] (ContentStatusListener& l) { l.serviceNotReached (ContentStatusListener::SilentRequest::startUpPass); });
    if (exitRequested())
        return;
    if (sessionValid)
    {
        // A failed refresh counts as an invalid session; new tokens are saved only when the
        // refresh succeeds.
        sessionValid = wrapper.refreshTokens();
        if (sessionValid)
            handler.saveTokens (wrapper.getTokens());
    }
    // Read after the refresh attempt, so a successful refresh is reflected here.
    const bool fresh = wrapper.hasFreshTokens();

    if (! (connected && sessionValid))
    {
        // Offline, a recent session stays as it is: the service could not be asked.
        if (! connected && fresh)
        {
            finish();
            return;
        }
        // Reached when the service is reachable but the session is not valid, or when offline
        // without fresh tokens: connected=false, fresh=false lands here, connected=false,
        // fresh=true returned above.
        handler.reportClearedSession();
        finish();
        return;
    }

    if (exitRequested())
        return;

    // ---- Content ----
    handler.updateBinauralProfiles();
    if (exitRequested())
        return;

    PreviewPass<SpaceContentDescription> spaces;
    // The callback only fills the pass; the returned flag, not the pass contents, decides below
    // whether listeners hear of it.
    const bool spacesReceived = wrapper.getRoomPreviews ([&] (const std::vector<SpaceContentDescription>& offered) { storeSpacePreviews (offered, spaces); });
    if (exitRequested())
        return;
    // An answer that did not arrive whole says nothing about what the service offers, and the
    // receiver removes every installed item missing from the list.
    if (spacesReceived)
        handler.notifyListener ([&] (ContentStatusListener& l) { l.spacesPreviewsReceived (spaces.folders, spaces.offeredIds); });

    if (exitRequested())
        return;
    PreviewPass<HeadphonesContentDescription> headphones;
    const bool headphonesReceived = wrapper.getHeadphonesPreviews ([&] (const std::vector<HeadphonesContentDescription>& offered) {
        storeHeadphonesPreviews (offered, headphones);
    });
    if (exitRequested())
        return;
    if (headphonesReceived)
        handler.notifyListener ([&] (ContentStatusListener& l) { l.headphonesPreviewsReceived (headphones.folders, headphones.offeredIds); });

    // Downloads start only after both preview lists have gone to the listeners, and each loop
    // checks for a stop between items.
    runAutoDownloads (spaces, eDCSpace);
    runAutoDownloads (headphones, eDCHeadphones);
    if (exitRequested())
        return;

    // The picture is fetched here rather than in the callback, on the HTTP library's thread,
    // where a stop request would not reach the fetch.
    std::optional<NewsDescription> news;
    // The callback only moves the record into news, so the fetch below runs on this thread.
    wrapper.getLatestNews ([&news] (NewsDescription received) { news = std::move (received); });
    if (exitRequested())
        return;
    // Without a downloader or without news nothing is stored, yet newsUpdated is still sent.
    if (news.has_value() && handler.downloader != nullptr)
        handler.downloader->storeNewsItem (*news);
    if (exitRequested())
        return;
    handler.notifyListener ([] (ContentStatusListener& l) { l.newsUpdated(); });

    handler.updateHeadphoneCompensations();
    if (exitRequested())
        return;

    // Calls the update thread's run() directly on this thread, so finish() follows only after it
    // returns.
    handler.updateThread->run();
    finish();
}

template <class Record, class Store, class ToVar>
void ContentStatusHandler::StartUpRoutine::storePreviews (const std::vector<Record>& offered, PreviewPass<Record>& pass, eDCType kind,
                                                          Store store, ToVar toVar)
{
    // With no downloader nothing is stored and the pass stays empty.
    if (handler.downloader == nullptr)
        return;

    for (const auto& offeredItem : offered)
    {
        if (threadShouldExit())
            return;

        // A copy, because the store call takes the record by reference and the rest of the loop
        // reads fields from it, such as folder.
        auto item = offeredItem;
        bool existing = false;
        bool updated = false;
        // A record that could not be stored gets its folder removed only when that folder is
        // non-empty, absolute and directly inside the kind folder, and it is left out of
        // offeredIds.
        if (! store (*handler.downloader, item, existing, updated))
        {
            const juce::File folder (item.folder);
            if (item.folder.isNotEmpty() && juce::File::isAbsolutePath (item.folder) && isItemFolderOf (folder, kind))
                folder.deleteRecursively();
            continue;
        }

        // Every stored item counts as offered; its folder is listed only when it is new or was
        // updated, so an unchanged installed item adds an ID but no folder.
        pass.offeredIds.add (item.ID);
        if (existing)
        {
            if (updated)
                pass.folders.add (item.folder);
        }
        else
        {
            // Only a new item gets its Description.json written from the record.
            writeJSONFile (juce::File (item.folder).getChildFile ("Description.json"), toVar (item));
            pass.folders.add (item.folder);
        }

        // One auto-download per Sort value: only records with DescriptionType 1 and autoDownload
        // qualify, and the first such record wins, so with two records both at Sort 3 only the
        // earlier in the list is queued.
        if (item.DescriptionType == 1 && item.autoDownload && pass.autoDownloadQueue.count (item.Sort) == 0)
            pass.autoDownloadQueue.emplace (item.Sort, item);
    }
}

void ContentStatusHandler::StartUpRoutine::storeSpacePreviews (const std::vector<SpaceContentDescription>& offered,
                                                               PreviewPass<SpaceContentDescription>& pass)
{
    // The two lambdas supply the kind-specific store call and JSON conversion to the shared loop.
    storePreviews (
        offered, pass, eDCSpace,
        [] (VeldhallDCParserDownloader& manager, SpaceContentDescription& item, bool& existing, bool& updated) {
            return manager.storeSpacePreview (&item, existing, updated);
        },
        [] (const SpaceContentDescription& item) { return spaceDescriptionToVar (item); });
}

void ContentStatusHandler::StartUpRoutine::storeHeadphonesPreviews (const std::vector<HeadphonesContentDescription>& offered,
                                                                    PreviewPass<HeadphonesContentDescription>& pass)
{
    storePreviews (
        offered, pass, eDCHeadphones,
        [] (VeldhallDCParserDownloader& manager, HeadphonesContentDescription& item, bool& existing, bool& updated) {
            return manager.storeHeadphonesPreview (&item, existing, updated);
        },
        [] (const HeadphonesContentDescription& item) { return headphonesDescriptionToVar (item); });
}

template <class Record>
void ContentStatusHandler::StartUpRoutine::runAutoDownloads (const PreviewPass<Record>& pass, eDCType kind)
{
    for (const auto& [sort, item] : pass.autoDownloadQueue)
    {
        juce::ignoreUnused (sort);
        if (threadShouldExit())
            return;
        // A fresh error list per item that is not read afterwards, so one failed download does not
        // stop the rest of the queue.
        juce::StringArray errors;
        handler.downloadContentItem (item.ID, kind, errors, item);
    }
}
