#include "ArchiveBuilder.h"
#include "DownloadTestEnvironment.h"
#include "ItemArchives.h"

#include "content/DescriptionConversions.h"
#include "content/VeldhallDCParserDownloader.h"
#include "processor/foundation/LogList.h"
#include "ui/toolkit/SvgPictureReader.h"
#include "support/ChildProcesses.h"
#include "support/EndlessReplyPort.h"
#include "support/WaitUntil.h"
#include "support/RawZip.h"

#include <juce_cryptography/juce_cryptography.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sys/stat.h>
#include <thread>

using test_support::StandInContentService;

namespace
{
// The record sent with each start. Its Name must match the folder name given to the archive in
// spaceArchiveBytes, since the installed folder is expected as "<id>_Hall", e.g. "7_Hall" for ID
// 7.
SpaceContentDescription spaceRecord (juce::int64 id)
{
    SpaceContentDescription space;
    space.ID = id;
    space.Name = "Hall";
    space.Version = 1;
    return space;
}

/** A complete space of the ID, named "Hall" like its record. */
std::string spaceArchiveBytes (juce::int64 id, const juce::File& scratch)
{
    // Writes the item's files under scratch/items, then zips them into a build file named per ID,
    // e.g. build-7.zip, so archives for different IDs built in one test don't share a file.
    const auto folder = itemarchives::writeCompleteItem (scratch.getChildFile ("items"), eDCSpace, id, "Hall");
    return itemarchives::archiveBytesOf (folder, "Hall", scratch.getChildFile ("build-" + juce::String (id) + ".zip"));
}

/** A render data file of the installed space. */
const char* const installedRenderData = "PS1/ENC_VST_44100.bin";

/** Lets a test hold an installation on its download thread. */
struct InstallationGate
{
    // The hook runs on the download thread with the item's ID. It signals entered, then blocks on
    // release for up to 60 s, so the installation stays in progress while the test acts on the
    // manager from another thread.
    void install (VeldhallDCParserDownloader& manager)
    {
        manager.setInstallationHookForTesting ([this] (juce::int64) {
            entered.signal();
            release.wait (60000);
        });
    }
    // Both events are manual-reset: once signalled they stay signalled, and any later wait returns
    // at once.
    juce::WaitableEvent entered { true };
    juce::WaitableEvent release { true };
};

class VeldhallDCParserDownloaderTest : public ::testing::Test
{
protected:
    // Resolves a kind folder such as "Spaces" in the environment's user library. The manager is
    // built on these same paths, so tests can inspect what it installed.
    juce::File kind (const char* name) const { return environment.library.userKind (name); }

    // Passes the five kind folders in the order the constructor takes them: spaces, headphones,
    // compensations, binaural profiles, news. Each call gives an independent manager over the same
    // library.
    std::unique_ptr<VeldhallDCParserDownloader> makeManager() const
    {
        return std::make_unique<VeldhallDCParserDownloader> (kind ("Spaces").getFullPathName(), kind ("Headphones").getFullPathName(),
                                                             kind ("Compensations").getFullPathName(), kind ("BinauralProfiles").getFullPathName(),
                                                             kind ("News").getFullPathName());
    }

    // Clears errors first so each assertion sees only this start's messages. The tests read the
    // return as 0 for an accepted start and -1 for a refused one. An empty md5 is passed when none
    // is given.
    int start (juce::int64 id, const juce::URL& url, const juce::String& md5 = {})
    {
        errors.clear();
        return manager->startDownload (id, eDCSpace, url, errors, spaceRecord (id), md5);
    }

    /** The item's result once it is there. */
    static std::optional<DownloadResult> waitForResult (const VeldhallDCParserDownloader& downloads, juce::int64 id)
    {
        // At most 800 polls of 25 ms, about 20 s, each copying the whole results map. It returns
        // nullopt if the item's result never appears, which the tests turn into a failed
        // assertion.
        for (int i = 0; i < 800; ++i)
        {
            const auto results = downloads.copyResults();
            if (const auto found = results.find (id); found != results.end())
                return found->second;
            juce::Thread::sleep (25);
        }
        return std::nullopt;
    }

    DownloadTestEnvironment environment;
    StandInContentService service;
    // Built after environment and service, because members are initialised in declaration order
    // and makeManager reads the environment's library paths.
    std::unique_ptr<VeldhallDCParserDownloader> manager = makeManager();
    juce::StringArray errors;
};
}

TEST_F (VeldhallDCParserDownloaderTest, RefusedStartsTellWhyAndLeaveNoEntry)
{
    struct Case
    {
        juce::int64 id;
        juce::URL url;
        juce::StringArray expected;
    };
    const auto root = juce::String (service.rootUrl());
    // A zero or negative ID is refused with the identifier message. An empty URL adds two entries,
    // the second empty. A last segment that is a folder, "..", holds a backslash or starts with
    // "~" cannot name the archive. A file: address gets past the name check, but its transfer
    // cannot be started.
    const Case cases[] = {
        { 0, urlOf (service, "a.zip"), { "Invalid item identifier!" } },
        { -4, urlOf (service, "a.zip"), { "Invalid item identifier!" } },
        { 5, juce::URL(), { "Wrong download URL by backend!", "" } },
        { 5, juce::URL ("archive.zip"), { "Could not parse file name from URL!" } },
        { 5, juce::URL (root + "/files/folder/"), { "Could not parse file name from URL!" } },
        { 5, juce::URL (root + "/files/.."), { "Could not parse file name from URL!" } },
        { 5, juce::URL (root + "/files/a\\b.zip"), { "Could not parse file name from URL!" } },
        { 5, juce::URL (root + "/files/~x.zip"), { "Could not parse file name from URL!" } },
        { 5, juce::URL ("file:///etc/passwd"), { "Could not start downloading, task problem" } },
    };
    for (const auto& c : cases)
    {
        // The URL is streamed into each failure so the failing case can be told apart.
        EXPECT_EQ (start (c.id, c.url), -1) << c.url.toString (true);
        EXPECT_EQ (errors, c.expected) << c.url.toString (true);
        // A refused start leaves no entry, and after the loop no result either.
        EXPECT_FALSE (manager->isItemDownloading (c.id)) << c.url.toString (true);
    }
    EXPECT_TRUE (manager->copyResults().empty());
}

TEST_F (VeldhallDCParserDownloaderTest, ASecondStartForAnItemIsRefusedUntilItsResultIsCollected)
{
    // The body is not a zip, so the item ends quickly with a failed result. Only the result's
    // presence matters here.
    service.setFile ("a.zip", "not an archive");
    ASSERT_EQ (start (42, urlOf (service, "a.zip")), 0);
    ASSERT_TRUE (waitForResult (*manager, 42));

    // A finished item still holds its ID: a second start is refused while its entry and result
    // remain.
    EXPECT_EQ (start (42, urlOf (service, "a.zip")), -1);
    EXPECT_EQ (errors, juce::StringArray ("Downloader for this task already exists!"));

    // Collecting takes both calls. Only after both is the ID free to start again.
    manager->eraseDownloader (42);
    manager->eraseResult (42);
    EXPECT_FALSE (manager->isItemDownloading (42));
    EXPECT_EQ (start (42, urlOf (service, "a.zip")), 0);
}

TEST_F (VeldhallDCParserDownloaderTest, TheArchiveLandsInTheItemsFolderUnderItsAddressesLastSegment)
{
    // Stall mode keeps the request open, so the archive file stays in place while the test
    // inspects the folder.
    service.setFile ("dir/archive.zip", "never", StandInContentService::FileMode::stall);
    // The query "?token=x" shows that the file name comes from the path's last segment, not from
    // the query.
    ASSERT_EQ (start (42, juce::URL (juce::String (service.fileUrl ("dir/archive.zip")) + "?token=x")), 0);
    ASSERT_TRUE (service.waitForRequests (1));
    // The archive lies at <downloads>/<id>/<last segment>, and it is the only entry under the
    // item's folder while the transfer runs.
    EXPECT_TRUE (manager->getDownloadsFolder().getChildFile ("42/archive.zip").existsAsFile());
    EXPECT_EQ (manager->getDownloadsFolder().getChildFile ("42").findChildFiles (juce::File::findFilesAndDirectories, true).size(), 1);
    EXPECT_TRUE (manager->getDownloadsFolder().isAChildOf (environment.library.home.getChildFile (".cache/ARNVEK/Aurelith/Downloads")));
    // Ends the stalled transfer so it doesn't outlive the test.
    manager->cancelDownload (42);
}

TEST_F (VeldhallDCParserDownloaderTest, TheDownloadsFolderIsTheUsersOwnAndALinkInItsPlaceRefusesTheDownload)
{
    // A full successful download first, so the downloads folder and all its parents exist.
    service.setFile ("7.zip", spaceArchiveBytes (7, environment.tempRoot));
    ASSERT_EQ (start (7, urlOf (service, "7.zip")), 0);
    ASSERT_TRUE (waitForResult (*manager, 7).has_value());
    const auto cache = environment.library.home.getChildFile (".cache");
    // Walks from the downloads folder up to, but not including, .cache. lstat reports a link as a
    // link rather than following it. Each level must be a real directory whose mode bits are
    // exactly 0700: owner only, with no setuid, setgid or sticky bit.
    for (auto folder = manager->getDownloadsFolder(); folder != cache; folder = folder.getParentDirectory())
    {
        struct stat status
        {
        };
        ASSERT_EQ (::lstat (folder.getFullPathName().toRawUTF8(), &status), 0) << folder.getFullPathName();
        EXPECT_TRUE (S_ISDIR (status.st_mode)) << folder.getFullPathName();
        EXPECT_EQ (status.st_mode & 07777, 0700u) << folder.getFullPathName();
    }

    // Someone planted a link where the product's folder belongs, to a folder an install would
    // then empty.
    const auto victim = environment.tempRoot.getChildFile ("victim");
    ASSERT_TRUE (victim.getChildFile ("keep.txt").create().wasOk());
    const auto product = cache.getChildFile ("ARNVEK");
    // Removes the product folder under .cache and puts a link to victim in its place.
    ASSERT_TRUE (product.deleteRecursively());
    ASSERT_TRUE (victim.createSymbolicLink (product, true));

    // A fresh manager must prepare its downloads folder again, so it meets the link. The fixture's
    // manager already has its folder.
    auto another = makeManager();
    errors.clear();
    LogList::clear();
    EXPECT_EQ (another->startDownload (8, eDCSpace, urlOf (service, "7.zip"), errors, spaceRecord (8)), -1);
    EXPECT_EQ (errors, juce::StringArray ("Could not prepare the downloads folder!"));
    // The log names the product folder's path, which is the link.
    EXPECT_EQ (LogList::getMessages(), juce::StringArray ("Download of item 8 not started, the downloads folder is refused: the folder "
                                                          + product.getFullPathName()
                                                          + " is not a private folder of this user (or cannot be made one)"));
    // Destroying the refused manager must not empty the linked folder: victim still holds only
    // keep.txt.
    another.reset();
    EXPECT_EQ (victim.findChildFiles (juce::File::findFilesAndDirectories, true).size(), 1);
}

TEST_F (VeldhallDCParserDownloaderTest, AnyAddressNamesAnArchiveApartFromItsUnpackFolder)
{
    // The archive lay where its own unpack folder "unzip" belongs, so these always failed.
    const std::pair<const char*, const char*> cases[] = {
        { "rooms/unzip", "unzip.zip" },
        { "rooms/7", "7.zip" },
        { "rooms/unzip.ZIP", "unzip.ZIP" },
    };
    // The ID advances per case, so each case has its own item folder and installed name.
    juce::int64 id = 7;
    // Each address runs twice. First a stalled transfer shows the archive's file name: rooms/7
    // gives 7.zip, rooms/unzip gives unzip.zip, and an existing ".ZIP" ending is kept. Then a real
    // archive on the same address must unpack and install.
    for (const auto& [address, archiveName] : cases)
    {
        service.setFile (address, "never", StandInContentService::FileMode::stall);
        ASSERT_EQ (start (id, urlOf (service, address)), 0) << address;
        ASSERT_TRUE (service.waitForRequests (1)) << address;
        EXPECT_TRUE (manager->getDownloadsFolder().getChildFile (juce::String (id)).getChildFile (archiveName).existsAsFile()) << address;
        manager->cancelDownload (id);
        // Resets the request count, so waitForRequests(1) in the next case waits for that case's
        // own request.
        service.clearRequests();

        service.setFile (address, spaceArchiveBytes (id, environment.tempRoot));
        ASSERT_EQ (start (id, urlOf (service, address)), 0) << address;
        const auto result = waitForResult (*manager, id);
        ASSERT_TRUE (result) << address;
        EXPECT_TRUE (result->success) << address << ": " << result->failure;
        EXPECT_TRUE (juce::File (result->installedFolder).getChildFile (installedRenderData).existsAsFile()) << address;
        ++id;
    }
}

TEST_F (VeldhallDCParserDownloaderTest, AFailedInstallationReportsWhyAndLeavesNoDownloadFolder)
{
    // Only the item's folder, empty: it must not replace the installed space.
    service.setFile ("7.zip", spaceArchiveBytes (7, environment.tempRoot));
    // Installs a good space and collects it, so the ID can be started again and an installed copy
    // exists to compare against.
    ASSERT_EQ (start (7, urlOf (service, "7.zip")), 0);
    ASSERT_TRUE (waitForResult (*manager, 7).value_or (DownloadResult()).success);
    manager->eraseDownloader (7);
    manager->eraseResult (7);
    const auto installed = kind ("Spaces").getChildFile ("7_Hall");
    // The installed render data's contents, compared afterwards to show that the failed install
    // left them untouched.
    const auto before = installed.getChildFile (installedRenderData).loadFileAsString();

    // One directory entry "Hall/": mode 040755 marks a directory with permissions 755. The archive
    // has a folder but no description inside it.
    testsupport::RawZipEntry emptyFolder ("Hall/", "");
    emptyFolder.unixMode = 040755;
    service.setFile ("empty.zip", testsupport::rawZip ({ emptyFolder }));
    LogList::clear();
    ASSERT_EQ (start (7, urlOf (service, "empty.zip")), 0);
    const auto result = waitForResult (*manager, 7);
    ASSERT_TRUE (result);
    EXPECT_FALSE (result->success);
    // The transfer itself succeeded with 200. The failure comes from installing, and its reason is
    // in failure.
    EXPECT_EQ (result->httpStatus, 200);
    EXPECT_EQ (result->failure, "The archive holds no readable description of the item");
    EXPECT_TRUE (LogList::getMessages().joinIntoString ("\n").contains ("Could not install ")) << LogList::getMessages().joinIntoString ("\n");
    EXPECT_EQ (installed.getChildFile (installedRenderData).loadFileAsString(), before);
    // The item's download folder is removed on failure as well.
    EXPECT_FALSE (manager->getDownloadsFolder().getChildFile ("7").exists());
}

TEST_F (VeldhallDCParserDownloaderTest, ResultsCarryTheStatusAndOnlyStatus200Installs)
{
    service.setFile ("7.zip", spaceArchiveBytes (7, environment.tempRoot));
    service.setFile ("missing.zip", "", StandInContentService::FileMode::notFound);

    ASSERT_EQ (start (7, urlOf (service, "7.zip")), 0);
    ASSERT_EQ (start (8, urlOf (service, "missing.zip")), 0);
    // Three items run at once: a good archive, a 404, and a closed port where no HTTP status is
    // received.
    ASSERT_EQ (start (9, closedPortUrl()), 0);

    const auto installed = waitForResult (*manager, 7);
    ASSERT_TRUE (installed);
    EXPECT_TRUE (installed->success);
    EXPECT_EQ (installed->kind, eDCSpace);
    // The reported folder is the kind folder plus "<id>_<Name>".
    EXPECT_EQ (installed->installedFolder, kind ("Spaces").getChildFile ("7_Hall").getFullPathName());
    EXPECT_TRUE (kind ("Spaces").getChildFile ("7_Hall").getChildFile (installedRenderData).existsAsFile());

    // A failed result carries the server's status: 404, or 0 when no connection was made. It
    // reports no installed folder.
    for (const auto& [id, status] : { std::pair<juce::int64, int> { 8, 404 }, { 9, 0 } })
    {
        const auto failed = waitForResult (*manager, id);
        ASSERT_TRUE (failed) << id;
        EXPECT_FALSE (failed->success) << id;
        EXPECT_EQ (failed->httpStatus, status) << id;
        EXPECT_TRUE (failed->installedFolder.isEmpty()) << id;
        // A failed item's entry stays until it is collected, so the item still counts as
        // downloading.
        EXPECT_TRUE (manager->isItemDownloading (id)) << "until collected";
    }
}

TEST_F (VeldhallDCParserDownloaderTest, ProgressIsZeroBeforeTheFirstReportAndTheFlagIsConsumedOnce)
{
    service.setFile ("stall.zip", "never", StandInContentService::FileMode::stall);
    ASSERT_EQ (start (1, urlOf (service, "stall.zip")), 0);
    std::map<juce::int64, float> progresses { { 2, 0.5f } };
    // Entries the manager doesn't hold are kept: item 2 stays at 0.5. The stalled item 1 shows 0.0
    // because it has reported nothing yet.
    manager->getDownloadProgresses (progresses);
    EXPECT_EQ (progresses, (std::map<juce::int64, float> { { 1, 0.0f }, { 2, 0.5f } }));
    // No report yet, so the flag is unset.
    EXPECT_FALSE (manager->consumeProgressChanged());

    // 200000 bytes served slowly give progress reports. Once the result is in, the flag is set;
    // reading it clears it, and the finished item shows 1.0.
    service.setFile ("b.zip", patternBytes (200000), StandInContentService::FileMode::slow);
    ASSERT_EQ (start (3, urlOf (service, "b.zip")), 0);
    ASSERT_TRUE (waitForResult (*manager, 3));
    EXPECT_TRUE (manager->consumeProgressChanged());
    EXPECT_FALSE (manager->consumeProgressChanged());
    progresses.clear();
    manager->getDownloadProgresses (progresses);
    EXPECT_EQ (progresses[3], 1.0f);
    // Item 1 is still stalled.
    manager->cancelDownload (1);
}

TEST_F (VeldhallDCParserDownloaderTest, CancellingASlowTransferLeavesNeitherEntryNorResult)
{
    service.setFile ("slow.zip", patternBytes (100000), StandInContentService::FileMode::slow);
    ASSERT_EQ (start (5, urlOf (service, "slow.zip")), 0);
    ASSERT_TRUE (service.waitForRequests (1));
    // The entry is gone as soon as cancelDownload returns.
    manager->cancelDownload (5);
    EXPECT_FALSE (manager->isItemDownloading (5));
    juce::Thread::sleep (700); // past the slow body's end
    // Even after the slow body would have ended, no result appears: the cancelled transfer
    // produced nothing.
    EXPECT_TRUE (manager->copyResults().empty());
    manager->cancelDownload (5); // nothing left to cancel
}

TEST_F (VeldhallDCParserDownloaderTest, CancellingDuringAnInstallationWaitsForItAndLeavesNoResult)
{
    InstallationGate gate;
    // The gate holds the installation, so the cancel below comes while it is running.
    gate.install (*manager);
    service.setFile ("7.zip", spaceArchiveBytes (7, environment.tempRoot));
    ASSERT_EQ (start (7, urlOf (service, "7.zip")), 0);
    ASSERT_TRUE (gate.entered.wait (20000));

    std::atomic<bool> returned { false };
    std::thread canceller ([&] {
        manager->cancelDownload (7);
        returned = true;
    });
    // 100 ms gives the canceller time to return if it did not wait.
    juce::Thread::sleep (100);
    EXPECT_FALSE (returned.load()) << "the cancel waits for the installation";
    // Once released, the installation ends, and then the cancel returns.
    gate.release.signal();
    canceller.join();

    EXPECT_FALSE (manager->isItemDownloading (7));
    // A cancel during installation leaves no result, even though the installation ran.
    EXPECT_TRUE (manager->copyResults().empty());
}

TEST_F (VeldhallDCParserDownloaderTest, ErasingTheDownloaderAsSoonAsItsResultAppearsNeverHangs)
{
    // "tiny" is not an archive, so each result arrives almost at once.
    service.setFile ("small.zip", "tiny");
    for (juce::int64 id = 1; id <= 20; ++id)
    {
        ASSERT_EQ (start (id, urlOf (service, "small.zip")), 0);
        // Busy-waits for any result, then erases at once, racing the end of the download thread. A
        // hang shows as a test timeout. Each round removes its own result, so the next round's
        // empty check only ends on the new item's result.
        for (;;)
        {
            if (! manager->copyResults().empty())
                break;
            std::this_thread::yield();
        }
        manager->eraseDownloader (id);
        manager->eraseResult (id);
    }
    EXPECT_TRUE (manager->copyResults().empty());
}

TEST_F (VeldhallDCParserDownloaderTest, DestroyingTheManagerMidInstallationWaitsForIt)
{
    InstallationGate gate;
    gate.install (*manager);
    service.setFile ("7.zip", spaceArchiveBytes (7, environment.tempRoot));
    ASSERT_EQ (start (7, urlOf (service, "7.zip")), 0);
    // The installation is now held inside the hook.
    ASSERT_TRUE (gate.entered.wait (20000));
    const auto downloads = manager->getDownloadsFolder();

    std::atomic<bool> destroyed { false };
    std::thread destroyer ([&] {
        manager.reset();
        destroyed = true;
    });
    juce::Thread::sleep (100);
    // After 100 ms the destroyer has still not returned: the destructor waits for the
    // installation.
    EXPECT_FALSE (destroyed.load());
    gate.release.signal();
    destroyer.join();

    // The installation completed despite the manager's end, and the downloads folder was removed
    // with the manager.
    EXPECT_TRUE (kind ("Spaces").getChildFile ("7_Hall/Description.json").existsAsFile()) << "the installation ran to its end";
    EXPECT_FALSE (downloads.exists());
}

TEST_F (VeldhallDCParserDownloaderTest, DestroyingTheManagerWhileItsInstallationReadsAVectorPictureStopsTheReader)
{
    // A reader that would take its whole time: the installation's check of the item's vector
    // tile waits for it, and the manager's end must not.
    const auto reader = environment.tempRoot.getChildFile ("stand-in/reader");
    reader.getParentDirectory().createDirectory();
    ASSERT_TRUE (reader.replaceWithText ("#!/bin/sh\nwhile :; do /bin/sleep 1; done\n", false, false, "\n"));
    ASSERT_TRUE (reader.setExecutePermission (true));
    SvgPictureReader::setProgramForTesting (reader);
    struct Restore
    {
        // Puts the configured reader back at scope end, even when an assertion returns early.
        ~Restore() { SvgPictureReader::setProgramForTesting (juce::File (AURELITH_PICTURE_READER)); }
    } restore;

    const auto item = itemarchives::writeCompleteItem (environment.tempRoot.getChildFile ("items"), eDCSpace, 7, "Hall");
    ASSERT_TRUE (item.getChildFile ("TileImage.svg")
                     .replaceWithText ("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"168\" height=\"72\"><rect width=\"9\" height=\""
                                       + juce::String (juce::Random::getSystemRandom().nextInt (1000)) + "\"/></svg>"));
    auto description = juce::JSON::parse (item.getChildFile ("Description.json"));
    // The description now names the vector tile, so the installation must read it.
    description.getDynamicObject()->setProperty ("TileImage", "TileImage.svg");
    ASSERT_TRUE (item.getChildFile ("Description.json").replaceWithText (juce::JSON::toString (description)));
    service.setFile ("7.zip", itemarchives::archiveBytesOf (item, "Hall", environment.tempRoot.getChildFile ("7.zip")));
    ASSERT_EQ (start (7, urlOf (service, "7.zip")), 0);
    // Waits until the reader runs as a child process, meaning the installation has reached the
    // picture check.
    ASSERT_TRUE (testsupport::waitUntil ([] { return ! testsupport::childrenNamed ("reader").empty(); }));

    const auto before = std::chrono::steady_clock::now();
    manager.reset();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - before).count();
    // Killed when the manager went, not at its time.
    EXPECT_LT (took, SvgPictureReader::wallMilliseconds / 2);
    EXPECT_TRUE (testsupport::childrenNamed ("reader").empty());
    // The picture was never read, so the space is not installed.
    EXPECT_FALSE (kind ("Spaces").getChildFile ("7_Hall").exists()) << "an item whose picture was not read is not installed";
}

TEST_F (VeldhallDCParserDownloaderTest, TwoManagersFetchingOneItemBothInstallIt)
{
    service.setFile ("7.zip", spaceArchiveBytes (7, environment.tempRoot));
    auto other = makeManager();
    // Each manager has its own downloads folder, so both can fetch the same ID without sharing
    // files.
    EXPECT_NE (other->getDownloadsFolder(), manager->getDownloadsFolder());

    juce::StringArray otherErrors;
    ASSERT_EQ (other->startDownload (7, eDCSpace, urlOf (service, "7.zip"), otherErrors, spaceRecord (7)), 0);
    ASSERT_EQ (start (7, urlOf (service, "7.zip")), 0);
    for (auto* downloads : { manager.get(), other.get() })
    {
        const auto result = waitForResult (*downloads, 7);
        ASSERT_TRUE (result);
        EXPECT_TRUE (result->success);
    }
    EXPECT_TRUE (kind ("Spaces").getChildFile ("7_Hall").getChildFile (installedRenderData).existsAsFile());
}

TEST_F (VeldhallDCParserDownloaderTest, AnExpectedMd5MustMatchTheArchive)
{
    const auto bytes = spaceArchiveBytes (7, environment.tempRoot);
    service.setFile ("7.zip", bytes);
    const auto md5 = juce::MD5 (bytes.data(), bytes.size()).toHexString();

    // A wrong hash fails with status 200. Nothing is installed, not even the Spaces kind folder,
    // and the item's download folder is removed.
    ASSERT_EQ (start (7, urlOf (service, "7.zip"), "0123456789abcdef0123456789abcdef"), 0);
    auto result = waitForResult (*manager, 7);
    ASSERT_TRUE (result);
    EXPECT_FALSE (result->success);
    EXPECT_EQ (result->httpStatus, 200);
    EXPECT_FALSE (kind ("Spaces").exists());
    EXPECT_FALSE (manager->getDownloadsFolder().getChildFile ("7").exists());
    manager->eraseDownloader (7);
    manager->eraseResult (7);

    // The right hash in upper case succeeds, so case doesn't matter in the comparison.
    ASSERT_EQ (start (7, urlOf (service, "7.zip"), md5.toUpperCase()), 0);
    result = waitForResult (*manager, 7);
    ASSERT_TRUE (result);
    EXPECT_TRUE (result->success);
}

TEST_F (VeldhallDCParserDownloaderTest, ABodyOverItsKindsCeilingIsRefusedWithItsTextAndNothingStays)
{
    // A body of 1 GiB for headphones, whose ceiling is 64 MiB: refused as soon as it is
    // announced, before anything is written.
    test_support::EndlessReplyPort endless (std::uint64_t (1) << 30, true);
    // The port announces a 1 << 30 byte body, 1 GiB, which the failure text states as 1024.0 MiB
    // against 64.0 MiB.
    const juce::URL address ("http://127.0.0.1:" + juce::String (endless.port()) + "/files/21.zip");
    errors.clear();
    ASSERT_EQ (manager->startDownload (21, eDCHeadphones, address, errors, HeadphonesContentDescription {}), 0);

    // Cleared after the start, yet before the result, so the log holds only the refusal.
    LogList::clear();
    const auto result = waitForResult (*manager, 21);
    ASSERT_TRUE (result);
    EXPECT_FALSE (result->success);
    EXPECT_EQ (result->httpStatus, 200);
    EXPECT_EQ (result->failure, "The download announces 1024.0 MiB, more than the 64.0 MiB allowed");
    EXPECT_EQ (LogList::getMessages(), juce::StringArray ({ "Download of item 21 refused: " + result->failure }));
    // Refused before anything was written: not even the Headphones kind folder exists.
    EXPECT_FALSE (kind ("Headphones").exists());
    EXPECT_FALSE (manager->getDownloadsFolder().getChildFile ("21").exists());
}
