#pragma once

#include "content/ContentDescriptionVariant.h"
#include "content/DownloadResult.h"
#include "content/Downloader.h"
#include "content/ZipArchiveReader.h"
#include "ui/toolkit/MRImagesContainer.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

/**
    The download manager: fetches content items' zip archives, installs them into the user's
    kind folders and keeps the results until the processor collects them; also stores the
    previews and the news item that the status handler fetches.

    Each manager downloads into a folder of its own below the user's cache folder,
    <cache>/ARNVEK/Aurelith/Downloads/<process id>-<counter>, removed by the destructor: two
    plug-in instances start together and would otherwise fetch the same bundle into one file.
    Every folder of that path from ARNVEK down is made by the manager with owner-only
    permissions and checked before each download to be a real folder of this user (never a
    link); a download is refused otherwise, with a line in the log list. Item N's archive lies
    in its folder N, unpacked beside it into "unzip"; the archive's name is the last part of
    its address, refused unless it is a safe path component, with ".zip" added unless it ends
    so (an address ending in "/unzip" would otherwise name the unpack folder).

    Per item: absent -> downloading (entry in the download map) -> finished (entry and result)
    -> collected (eraseDownloader and eraseResult). A cancel goes back to absent and leaves no
    result. IDs of 0 or less are never downloaded, installed or stored: a service reply without
    "id" reads as 0, and 0 would match every folder name without leading digits.

    Installing (installDownloadedItem, installArchive) reads the archive's directory with
    ZipArchiveReader and refuses, before anything is unpacked, archives whose entries are
    links, have names that are not safe paths (PathComponents), share bytes, or declare more
    than the unpack limits; ArchiveUnpacker then holds every entry to its declared size and
    CRC-32. Every installation, whatever its outcome, removes the item's download folder with
    the archive and anything unpacked, also when it throws. Spaces and headphones need the
    archive's "Description.json" as a JSON object, which is given the service's sort position,
    category and version. Before anything installed changes, the unpacked item must hold every
    file its kind needs, read back as the library reads it (UnpackedItemCheck); otherwise the
    installation fails and the installed item stays as it was. The item is copied into a
    staging folder <user root>/.Installing/<unique> first and only a complete copy replaces
    the installed folder (moved aside and restored if the replacement fails); then every other
    folder of the item goes, never the one just installed. A compensation bundle's new pair of
    files is checked by reading it (at least one compensation must read) before it replaces the
    old pair. Each failed installation leaves one line in the log list and its reason in the
    result's failure text.

    Thread contract:
    - The message thread: isItemDownloading, getDownloadProgresses, consumeProgressChanged,
      cancelDownload, copyResults, eraseDownloader, eraseResult, markNewsAsRead.
    - The status handler's threads: startDownload and the store operations (they block on
      picture downloads: never the message thread).
    - Download threads: progress and finished; the whole installation runs in finished.
    - downloadsLock guards the download map, resultsLock the results; no operation holds both,
      and no download is stopped while downloadsLock is held.
    - cancelDownload waits for an installation of that item that is already running.
    - The destructor stops every download (waiting for running installations, which record
      their results) before any member goes. It must not run on a download thread.
*/
class VeldhallDCParserDownloader : public Downloader::DownloaderProgressListener
{
public:
    using DownloaderMap = std::map<juce::int64, std::shared_ptr<Downloader>>;

    /** Counts completion callbacks inside the manager. */
    struct VisitorLock
    {
        std::atomic<int> visitors { 0 };
        std::atomic<bool> closing { false };
    };

    /** Counts one completion callback for its lifetime. */
    class VisitorGuard
    {
    public:
        explicit VisitorGuard (std::shared_ptr<VisitorLock> lock);
        ~VisitorGuard();

    private:
        std::shared_ptr<VisitorLock> visitorLock;
        JUCE_DECLARE_NON_COPYABLE (VisitorGuard)
    };

    VeldhallDCParserDownloader (const juce::String& spacesFolder, const juce::String& headphonesFolder,
                                const juce::String& compensationsFolder, const juce::String& binauralProfilesFolder,
                                const juce::String& newsFolder);
    ~VeldhallDCParserDownloader() override;

    /** 0 when the download started; -1 with the reasons appended to `errors`. expectedMd5, when
        not empty, is the archive's MD5 in hex: a different archive fails with status 200 and is
        not installed. */
    int startDownload (juce::int64 itemId, int kind, const juce::URL& url, juce::StringArray& errors,
                       ContentDescriptionVariant description, const juce::String& expectedMd5 = {});

    bool isItemDownloading (juce::int64 itemId) const;
    void getDownloadProgresses (std::map<juce::int64, float>& progresses) const;
    bool consumeProgressChanged();
    void cancelDownload (juce::int64 itemId);
    DownloadResultMap copyResults() const;
    void eraseResult (juce::int64 itemId);
    bool eraseDownloader (juce::int64 itemId);
    juce::File getDownloadsFolder() const { return downloadsFolder; }

    void progress (juce::int64 itemId, juce::URL::DownloadTask* task, juce::int64 bytesDownloaded, juce::int64 totalLength) override;
    void finished (juce::int64 itemId, juce::URL::DownloadTask* task, bool success) override;
    void onDownloadFinished (juce::int64 itemId, int httpStatus, bool success);

    // ---- Installing ----------------------------------------------------------------------
    /** whyNot, when given, gets the reason an installation failed (the archive's entries, its
        folder, a file the item needs, the copy), for the user. */
    bool installDownloadedItem (std::shared_ptr<Downloader> downloader, juce::String& installedFolder, bool& bundleInstalled,
                                juce::String* whyNot = nullptr);
    /** The installation of an archive file that lies in a folder of its own: that folder is
        removed when the installation ends, whatever its outcome (unless there was no archive). */
    bool installArchive (const juce::File& archive, int kind, const ContentDescriptionVariant& description,
                         juce::String& installedFolder, bool& bundleInstalled, juce::String* whyNot = nullptr);
    bool deleteOlderItemVersions (const juce::File& kindFolder, int kind, juce::int64 itemId, juce::int64 version);
    void writeItemDescription (const juce::File& descriptionFile, const ContentDescriptionVariant& description);

    // ---- Previews and news -----------------------------------------------------------------
    bool storeSpacePreview (SpaceContentDescription* description, bool& alreadyStored, bool& sortUpdated);
    bool storeHeadphonesPreview (HeadphonesContentDescription* description, bool& alreadyStored, bool& sortUpdated);
    bool storeNewsItem (NewsDescription& news);
    void markNewsAsRead();
    bool downloadItemImage (const juce::File& folder, const juce::String& imageAddress, juce::String& fileName);

    /** Called on the download thread right before an item is installed; tests hold an
        installation with it. Set it before the first download starts. */
    void setInstallationHookForTesting (std::function<void (juce::int64)> hook) { installationHook = std::move (hook); }

    /** Smaller caps on unpacking, so that tests of them stay small. Set it before the first
        download starts. */
    void setUnpackLimitsForTesting (const ZipArchiveReader::Limits& limits) { unpackLimits = limits; }

private:
    /** The installation after the download folder is settled: unpacking, the description, the
        pictures, the check of the item and the replacement; false with the reason. */
    bool installUnpacked (const juce::File& archive, int kind, const ContentDescriptionVariant& description,
                          juce::String& installedFolder, bool& bundleInstalled, juce::String& whyNot);
    bool installBundle (const juce::File& sourceFolder, const ContentDescriptionVariant& description,
                        juce::String& installedFolder, bool& bundleInstalled, juce::String& whyNot);
    bool replaceItemFolder (const juce::File& sourceFolder, const juce::File& kindFolder, const juce::String& itemFolderName);
    void deleteOtherItemFolders (const juce::File& kindFolder, juce::int64 itemId, const juce::String& keptFolderName);

    const juce::String spacesFolder;
    const juce::String headphonesFolder;
    const juce::String compensationsFolder;
    const juce::String binauralProfilesFolder;
    const juce::String newsFolder;
    const juce::File downloadsFolder;
    std::shared_ptr<MRImagesContainer> images;
    DownloaderMap downloads;
    std::atomic<bool> progressChanged { false };
    mutable std::mutex downloadsLock;
    DownloadResultMap results;
    mutable std::mutex resultsLock;
    std::shared_ptr<VisitorLock> visitorLock;
    std::function<void (juce::int64)> installationHook;
    ZipArchiveReader::Limits unpackLimits;

    JUCE_DECLARE_NON_COPYABLE (VeldhallDCParserDownloader)
};
