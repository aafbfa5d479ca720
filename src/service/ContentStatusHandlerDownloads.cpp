// Downloads of content items: the requests from the editor on the download-request thread, and
// the binaural profiles and compensations bundle the start-up pass asks for.
#include "service/ContentStatusHandler.h"

#include "content/CompensationFiles.h"
#include "content/VeldhallDCParserDownloader.h"
#include "platform/PlatformServices.h"
#include "processor/foundation/InterfaceTexts.h"
#include "processor/foundation/JSONFileStore.h"
#include "service/ContentStatusHandlerInternals.h"

#include <algorithm>

using namespace ContentStatusHandlerInternals;

// ---- Downloads -------------------------------------------------------------------------------

int ContentStatusHandler::startItemDownload (juce::int64 itemId, eDCType kind, const juce::URL& link, const juce::String& md5,
                                             juce::StringArray& errors, ContentDescriptionVariant item)
{
    // Without a download manager nothing can start, so the reason is added to errors and -1
    // reports the failure.
    if (downloader == nullptr)
    {
        errors.add ("Could not start downloading, task problem");
        return -1;
    }
    // The manager's result and errors are passed through unchanged.
    return downloader->startDownload (itemId, kind, link, errors, std::move (item), md5);
}

int ContentStatusHandler::downloadContentItem (juce::int64 itemId, eDCType kind, juce::StringArray& errors, ContentDescriptionVariant item)
{
    juce::String md5;
    // The facade fills md5 through the pointer along with the link. An empty link is still handed
    // on, and the download manager reports that case.
    const auto link = wrapper->getFullFileDownloadLink (itemId, kind, &md5);
    return startItemDownload (itemId, kind, link, md5, errors, std::move (item));
}

void ContentStatusHandler::downloadContentItemAsync (juce::int64 itemId, eDCType kind, ContentDescriptionVariant item,
                                                     DownloadFailedCallback onFailed)
{
    // Returns at once. The request waits behind earlier ones, and onFailed, if called, runs later
    // on the download worker.
    downloadThread->add (itemId, kind, std::move (item), std::move (onFailed));
}

void ContentStatusHandler::cancelContentItemDownload (juce::int64 itemId)
{
    // The queued request is removed first, so the worker cannot start it after the manager's
    // cancel below has already run and found nothing.
    downloadThread->cancel (itemId);
    if (downloader != nullptr)
        downloader->cancelDownload (itemId);
}

void ContentStatusHandler::updateBinauralProfiles()
{
    // One download is started per offered profile. Errors are collected per profile and dropped,
    // so one failure does not stop the rest.
    wrapper->getBinauralProfiles ([this] (const std::vector<BinauralProfileDescription>& profiles) {
        for (const auto& profile : profiles)
        {
            juce::StringArray errors;
            startItemDownload (profile.ID, eDCBinauralProfile, juce::URL (profile.zipFileLink), profile.zipFileMD5, errors, profile);
        }
    });
}

void ContentStatusHandler::updateHeadphoneCompensations()
{
    wrapper->getHeadphoneCompensationsBundle ([this] (const HeadphoneCompensationBundleDescription& bundle) { updateCompensationsBundle (bundle); });
}

void ContentStatusHandler::updateCompensationsBundle (const HeadphoneCompensationBundleDescription& offered)
{
    // With no user library root there is nowhere to keep the bundle, so nothing is fetched.
    const auto root = PlatformServices::getUserLibraryRoot();
    if (root == juce::File())
        return;
    const auto folder = root.getChildFile ("Compensations");
    if (! folder.isDirectory())
        folder.createDirectory();

    const auto file = folder.getChildFile ("CompensationsBundle.json");
    // If the stored file cannot be read, stored stays a default-constructed record, and its
    // Version is compared instead.
    if (file.exists())
    {
        juce::var value;
        HeadphoneCompensationBundleDescription stored;
        if (readJSONFile (file, value).wasOk())
            stored = compensationBundleFromVar (value);
        // Equal versions are not fetched again. For example, stored 3 with offered 3 or 2 returns
        // here, while offered 4 goes on to download.
        if (stored.Version >= offered.Version)
            return;
    }

    juce::StringArray errors;
    startItemDownload (offered.ID, eDCCompensationBundle, juce::URL (offered.zipFileLink), offered.zipFileMD5, errors, offered);
}

// ---- Download request thread -----------------------------------------------------------------

ContentStatusHandler::DownloadRequestThread::DownloadRequestThread (ContentStatusHandler& owner, AKAPIWrapper& facade)
    : juce::Thread (handlerThreadName ("download requests")), handler (owner), wrapper (facade)
{
}

ContentStatusHandler::DownloadRequestThread::~DownloadRequestThread()
{
    stopThread (-1);
}

void ContentStatusHandler::DownloadRequestThread::add (juce::int64 itemId, eDCType kind, ContentDescriptionVariant item,
                                                       DownloadFailedCallback onFailed)
{
    std::unique_lock<std::mutex> lock (requestsLock);
    waiting.push_back ({ itemId, kind, std::move (item), std::move (onFailed) });
    // startUnlessBusy releases the lock before it may wait for a finishing run, so add never holds
    // requestsLock while it waits.
    startUnlessBusy (*this, busy, lock);
}

void ContentStatusHandler::DownloadRequestThread::cancel (juce::int64 itemId)
{
    const std::lock_guard<std::mutex> guard (requestsLock);
    // Every waiting request for the id is removed, duplicates included. A request the worker has
    // already taken is only flagged, and the flag is checked before its start.
    waiting.erase (std::remove_if (waiting.begin(), waiting.end(), [itemId] (const Request& r) { return r.itemId == itemId; }), waiting.end());
    if (current == itemId)
        currentCancelled = true;
}

void ContentStatusHandler::DownloadRequestThread::run()
{
    for (;;)
    {
        Request request;
        {
            const std::lock_guard<std::mutex> guard (requestsLock);
            // An exit request drops the rest of the queue. busy is cleared under the same lock
            // that add uses, so a later add sees the worker idle and starts it again.
            if (waiting.empty() || threadShouldExit())
            {
                waiting.clear();
                busy = false;
                return;
            }
            // current is set in the same locked step as the pop, so a cancel either finds the
            // request in waiting or flags it; it cannot miss it.
            request = std::move (waiting.front());
            waiting.pop_front();
            current = request.itemId;
            currentCancelled = false;
        }

        juce::String md5;
        // The link is fetched outside the lock, because this waits for the network and would
        // otherwise block add and cancel.
        const auto link = wrapper.getFullFileDownloadLink (request.itemId, request.kind, &md5);
        // An empty link from a service that answered is the service's fault, and the download
        // manager says so; without an answer the user is to hear that the service is out of reach.
        const bool notReached = link.isEmpty() && AKAPIWrapper::lastCallGotNoReply();

        juce::StringArray errors;
        int result = 0;
        {
            // Held across the start, so that a cancel either comes first and is seen here, or
            // comes after and finds the download to cancel.
            const std::lock_guard<std::mutex> guard (requestsLock);
            // current is reset before the lock is released, so a later cancel for the same id does
            // not flag a request that is already done.
            const bool dropped = currentCancelled || threadShouldExit();
            current = 0;
            if (! dropped && notReached)
            {
                errors.add (kNoServiceConnectionText);
                result = -1;
            }
            else if (! dropped)
            {
                // A dropped request leaves result at 0, so onFailed is not called for it.
                result = handler.startItemDownload (request.itemId, request.kind, link, md5, errors, std::move (request.item));
            }
        }
        // The callback runs outside requestsLock, so it can call add or cancel without
        // deadlocking.
        if (result != 0 && request.onFailed)
            request.onFailed (request.itemId, errors);
    }
}
