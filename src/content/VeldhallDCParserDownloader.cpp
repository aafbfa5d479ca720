#include "content/VeldhallDCParserDownloader.h"

#include "content/PathComponents.h"
#include "platform/PlatformServices.h"
#include "processor/foundation/LogList.h"

#include <juce_cryptography/juce_cryptography.h>

#include <thread>
#include <unistd.h>

namespace
{
/** The folders from the user's cache folder down to the downloads folder, each made private. */
const char* const downloadsPath[] = { "ARNVEK", "Aurelith", "Downloads" };

/** A folder per manager below the user's own cache folder, so that two plug-in instances
    never share a download file and no other user can reach it (a shared temporary folder
    would let another user plant the folder, or links in it, first). */
juce::File makeDownloadsFolder()
{
    static std::atomic<int> counter { 0 };
    auto folder = PlatformServices::getUserCacheFolder();
    if (folder.getFullPathName().isEmpty())
        return {};
    for (const auto* name : downloadsPath)
        folder = folder.getChildFile (name);
    return folder.getChildFile (juce::String (static_cast<int> (::getpid())) + "-" + juce::String (++counter));
}

/** Makes the downloads folder and the folders above it up to the cache folder, each checked
    to be this user's own and private. Empty when all are; otherwise why not, naming the folder
    refused. */
juce::String prepareDownloadsFolder (const juce::File& downloadsFolder)
{
    const auto cache = PlatformServices::getUserCacheFolder();
    if (cache.getFullPathName().isEmpty() || downloadsFolder.getFullPathName().isEmpty())
        return "no cache folder of the user is known";
    if (! cache.isDirectory() && cache.createDirectory().failed())
        return "the cache folder " + cache.getFullPathName() + " cannot be made";
    auto folder = cache;
    for (const auto* name : downloadsPath)
    {
        folder = folder.getChildFile (name);
        if (! PlatformServices::makePrivateFolder (folder))
            return "the folder " + folder.getFullPathName() + " is not a private folder of this user (or cannot be made one)";
    }
    if (! PlatformServices::makePrivateFolder (downloadsFolder))
        return "the folder " + downloadsFolder.getFullPathName() + " is not a private folder of this user (or cannot be made one)";
    return {};
}

/** The archive's file name: the last component of the address's path, query and fragment
    left out, with ".zip" added unless it ends so already. The ending keeps the archive apart
    from the folder "unzip" it is unpacked into beside it (an address ending in "/unzip" would
    otherwise name that very folder). Empty when there is no safe file name. */
juce::String archiveNameOfAddress (const juce::String& address)
{
    const auto withoutQuery = address.upToFirstOccurrenceOf ("?", false, false).upToFirstOccurrenceOf ("#", false, false);
    const auto slash = withoutQuery.lastIndexOfChar ('/');
    if (slash < 0)
        return {};
    const auto name = withoutQuery.substring (slash + 1);
    if (! PathComponents::isSafe (name))
        return {};
    const auto archiveName = name.endsWithIgnoreCase (".zip") ? name : name + ".zip";
    return PathComponents::isSafe (archiveName) ? archiveName : juce::String();
}
}

VeldhallDCParserDownloader::VisitorGuard::VisitorGuard (std::shared_ptr<VisitorLock> lock)
    : visitorLock (std::move (lock))
{
    visitorLock->visitors.fetch_add (1);
}

VeldhallDCParserDownloader::VisitorGuard::~VisitorGuard()
{
    visitorLock->visitors.fetch_sub (1);
}

VeldhallDCParserDownloader::VeldhallDCParserDownloader (const juce::String& spaces, const juce::String& headphones,
                                                        const juce::String& compensations, const juce::String& binauralProfiles,
                                                        const juce::String& news)
    : spacesFolder (spaces),
      headphonesFolder (headphones),
      compensationsFolder (compensations),
      binauralProfilesFolder (binauralProfiles),
      newsFolder (news),
      downloadsFolder (makeDownloadsFolder()),
      images (std::make_shared<MRImagesContainer>()),
      visitorLock (std::make_shared<VisitorLock>())
{
}

VeldhallDCParserDownloader::~VeldhallDCParserDownloader()
{
    visitorLock->closing.exchange (true);

    // Every task is stopped and joined before any member goes; an installation in progress
    // finishes and records its result meanwhile. The Downloaders are released here, after the
    // completion callbacks have dropped their references: the last reference must not go on a
    // download thread, whose task would then be destroyed on its own thread.
    DownloaderMap stopping;
    {
        const std::lock_guard<std::mutex> guard (downloadsLock);
        stopping.swap (downloads);
    }

    while (visitorLock->visitors.load() > 0)
        std::this_thread::sleep_for (std::chrono::milliseconds (20));

    stopping.clear();

    downloadsFolder.deleteRecursively();
}

int VeldhallDCParserDownloader::startDownload (juce::int64 itemId, int kind, const juce::URL& url, juce::StringArray& errors,
                                               ContentDescriptionVariant description, const juce::String& expectedMd5)
{
    if (itemId <= 0)
    {
        errors.add ("Invalid item identifier!");
        return -1;
    }

    {
        const std::lock_guard<std::mutex> guard (downloadsLock);
        if (downloads.count (itemId) != 0)
        {
            errors.add ("Downloader for this task already exists!");
            return -1;
        }
    }

    const auto address = url.toString (false);
    if (address.isEmpty())
    {
        errors.add ("Wrong download URL by backend!");
        errors.add (address);
        return -1;
    }

    auto downloader = std::make_shared<Downloader> (url, itemId, std::move (description));
    downloader->kind.store (kind);
    downloader->expectedMd5 = expectedMd5.trim();

    const auto fileName = archiveNameOfAddress (address);
    if (fileName.isEmpty())
    {
        errors.add ("Could not parse file name from URL!");
        return -1;
    }
    if (const auto refused = prepareDownloadsFolder (downloadsFolder); refused.isNotEmpty())
    {
        addLogMessage ("Download of item " + juce::String (itemId) + " not started, the downloads folder is refused: " + refused);
        errors.add ("Could not prepare the downloads folder!");
        return -1;
    }
    const auto target = PathComponents::childOf (downloadsFolder, { juce::String (itemId), fileName });

    // The entry goes in before the transfer starts: a transfer that ends at once (a refused
    // connection) must find it, or its result would be lost and the item count as downloading
    // for ever.
    {
        const std::lock_guard<std::mutex> guard (downloadsLock);
        if (! downloads.emplace (itemId, downloader).second)
        {
            errors.add ("Downloader for this task already exists!");
            return -1;
        }
    }

    if (! downloader->downloadAsync (target, this))
    {
        {
            const std::lock_guard<std::mutex> guard (downloadsLock);
            const auto entry = downloads.find (itemId);
            if (entry != downloads.end() && entry->second == downloader)
                downloads.erase (entry);
        }
        errors.add ("Could not start downloading, task problem");
        return -1;
    }
    return 0;
}

bool VeldhallDCParserDownloader::isItemDownloading (juce::int64 itemId) const
{
    const std::lock_guard<std::mutex> guard (downloadsLock);
    return downloads.count (itemId) != 0;
}

void VeldhallDCParserDownloader::getDownloadProgresses (std::map<juce::int64, float>& progresses) const
{
    const std::lock_guard<std::mutex> guard (downloadsLock);
    for (const auto& [id, downloader] : downloads)
        progresses.emplace (id, downloader->getProgress());
}

bool VeldhallDCParserDownloader::consumeProgressChanged()
{
    return progressChanged.exchange (false);
}

void VeldhallDCParserDownloader::cancelDownload (juce::int64 itemId)
{
    std::shared_ptr<Downloader> cancelled;
    {
        const std::lock_guard<std::mutex> guard (downloadsLock);
        const auto entry = downloads.find (itemId);
        if (entry == downloads.end())
            return;
        cancelled = entry->second;
        downloads.erase (entry);
    }

    // Outside the lock: a completion callback of this item may be looking it up, and an
    // installation already running is waited for.
    cancelled->stopTask();
    cancelled.reset();
    eraseResult (itemId);
}

DownloadResultMap VeldhallDCParserDownloader::copyResults() const
{
    const std::lock_guard<std::mutex> guard (resultsLock);
    return results;
}

void VeldhallDCParserDownloader::eraseResult (juce::int64 itemId)
{
    const std::lock_guard<std::mutex> guard (resultsLock);
    results.erase (itemId);
}

bool VeldhallDCParserDownloader::eraseDownloader (juce::int64 itemId)
{
    std::shared_ptr<Downloader> erased;
    {
        const std::lock_guard<std::mutex> guard (downloadsLock);
        const auto entry = downloads.find (itemId);
        if (entry != downloads.end())
        {
            erased = entry->second;
            downloads.erase (entry);
        }
    }
    // The Downloader (and the join of its finished task) goes outside the lock.
    erased.reset();
    return true;
}

void VeldhallDCParserDownloader::progress (juce::int64, juce::URL::DownloadTask*, juce::int64, juce::int64)
{
    progressChanged.exchange (true);
}

void VeldhallDCParserDownloader::finished (juce::int64 itemId, juce::URL::DownloadTask* task, bool success)
{
    onDownloadFinished (itemId, task != nullptr ? task->statusCode() : 0, success);
}

void VeldhallDCParserDownloader::onDownloadFinished (juce::int64 itemId, int httpStatus, bool)
{
    const VisitorGuard guard (visitorLock);
    if (visitorLock->closing.load())
        return;

    std::shared_ptr<Downloader> downloader;
    {
        const std::lock_guard<std::mutex> lock (downloadsLock);
        const auto entry = downloads.find (itemId);
        if (entry == downloads.end())
            return;
        downloader = entry->second;
    }

    DownloadResult result;
    result.itemId = itemId;
    result.kind = downloader->kind.load();
    result.httpStatus = httpStatus;

    result.failure = downloader->getFailureText();
    if (result.failure.isNotEmpty())
    {
        // Nothing of a refused body is installed or kept.
        addLogMessage ("Download of item " + juce::String (itemId) + " refused: " + result.failure);
        if (const auto target = downloader->getTargetFile(); target != juce::File())
            target.getParentDirectory().deleteRecursively();
    }
    else if (httpStatus == 200)
    {
        const auto archive = downloader->getTargetFile();
        const auto& expected = downloader->expectedMd5;
        if (expected.isNotEmpty() && ! juce::MD5 (archive).toHexString().equalsIgnoreCase (expected))
        {
            result.failure = "The archive differs from the one the service announced (its MD5)";
            addLogMessage ("Download of item " + juce::String (itemId) + " refused: " + result.failure);
            archive.getParentDirectory().deleteRecursively();
        }
        else
        {
            if (installationHook)
                installationHook (itemId);
            bool bundleInstalled = false;
            juce::String installedFolder;
            result.success = installDownloadedItem (downloader, installedFolder, bundleInstalled, &result.failure);
            result.bundleInstalled = bundleInstalled;
            result.installedFolder = installedFolder;
        }
    }

    // The map's owner, not this download thread, destroys the Downloader: its task would
    // otherwise be destroyed on its own thread.
    downloader.reset();

    const std::lock_guard<std::mutex> lock (resultsLock);
    results.emplace (itemId, result);
}
