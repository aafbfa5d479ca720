// The start-up pass against the stand-in service: which slots arrive, which requests go out and
// in which order, what happens to the stored session, the previews on disk and the automatic
// downloads, and how a stop or a failed request ends the pass.

#include <gtest/gtest.h>

#include "ContentStatusHandlerTestSupport.h"

#include "content/DescriptionConversions.h"
#include "platform/PlatformServices.h"
#include "processor/foundation/JSONFileStore.h"

#include <cpprest/json.h>

using namespace handler_test;

namespace
{
// Each test builds its handler through online or offline, which replace the rig, so only the
// latest handler stays alive. The constructor starts serving pictures, and the destructor restores
// the real clock so a pinned clock cannot leak into later tests.
class StartUpRoutineTest : public ::testing::Test
{
protected:
    StartUpRoutineTest() { servePictures (service); }
    ~StartUpRoutineTest() override { PlatformServices::setClockForTesting ({}); }

    HandlerRig& online()
    {
        // The reachability probe goes to a port that counts connections, so the pass finds the
        // service reachable.
        rig = std::make_unique<HandlerRig> (environment, configurationFor (service, reachable.port()));
        return *rig;
    }

    HandlerRig& offline()
    {
        // The probe goes to an unused loopback port, so it fails and the pass runs offline.
        rig = std::make_unique<HandlerRig> (environment, configurationFor (service, test_support::unusedLoopbackPort(), false));
        return *rig;
    }

    /** A space preview or installed space already on disk, as the previews store leaves it. */
    juce::File storedSpace (juce::int64 id, int version, juce::int64 sort, int descriptionType) const
    {
        SpaceContentDescription space;
        space.ID = id;
        space.Name = id == 1042 ? "Studio North" : "Other Room";
        space.Version = version;
        space.Sort = sort;
        space.DescriptionType = descriptionType;
        space.TileImage = "TileImage.jpg";
        space.PreviewDialogImage = "PreviewImage.jpg";
        // The folder name comes from the record, so it matches the folder the handler uses for the
        // same ID. In the tests below, DescriptionType 1 is a stored preview and 0 an installed
        // space.
        const auto folder = environment.userKind ("Spaces").getChildFile (space.getItemFolderName());
        folder.createDirectory();
        writeJSONFile (folder.getChildFile ("Description.json"), spaceDescriptionToVar (space));
        return folder;
    }

    // Joins every route the service has seen, one per line, so a whole request order can be
    // compared in one expectation.
    std::string routesText() const
    {
        std::string text;
        for (const auto& route : serviceRoutes (service))
            text += route + "\n";
        return text;
    }

    Environment environment;
    StandInContentService service;
    test_support::ConnectionCountingPort reachable;
    std::unique_ptr<HandlerRig> rig;
};

TEST_F (StartUpRoutineTest, WithoutASessionOnlyTheReachabilityTestRunsAndTheEmptySessionIsReported)
{
    auto& handler = online();
    handler.runPass();

    // In these tests slot 4 opens every pass and slot 5 closes it. Without a session, the only
    // other report is slot 0 with an empty session, and no request reaches the service.
    EXPECT_EQ (handler.listener.sequence(), "4,0,5");
    EXPECT_EQ (handler.listener.slots()[1], "0:");
    EXPECT_TRUE (service.requests().empty());
    // waitForConnections gives the probe's connection time to arrive before the count is read.
    EXPECT_TRUE (reachable.waitForConnections (1));
    EXPECT_EQ (reachable.connections(), 1);
}

TEST_F (StartUpRoutineTest, OfflineASessionYoungerThanFourWeeksStaysAndAnOlderOneIsDropped)
{
    struct Case
    {
        double hoursAgo;
        std::string slots;
        bool sessionKept;
    };
    // 672 hours is four weeks. Offline, a session saved 671 hours ago is kept. One saved 673 hours
    // ago is dropped, and slot 0 reports the empty session. In both cases the tokens file stays on
    // disk.
    for (const auto& c : { Case { 671.0, "4,5", true }, Case { 673.0, "4,0,5", false } })
    {
        SCOPED_TRACE (c.hoursAgo);
        auto& handler = offline();
        const auto now = juce::Time::currentTimeMillis();
        // The clock is moved into the past only while saving, so the stored stamp is that many
        // hours old by the real clock the pass uses.
        PlatformServices::setClockForTesting ([=] { return now - static_cast<int64_t> (c.hoursAgo * 3600.0 * 1000.0); });
        ASSERT_TRUE (handler.handler->saveTokens (signedIn ("T1")).isEmpty());
        PlatformServices::setClockForTesting ({});
        bool loaded = false;
        handler.handler->loadTokens (loaded);
        ASSERT_TRUE (loaded);

        handler.runPass();

        EXPECT_EQ (handler.listener.sequence(), c.slots);
        EXPECT_EQ (handler.handler->getTokens().token, c.sessionKept ? "T1" : "");
        EXPECT_TRUE (ContentStatusHandler::getTokensFile().existsAsFile());
        // The rig is destroyed before the file is deleted, so the next case starts with no stored
        // session.
        rig.reset();
        ContentStatusHandler::getTokensFile().deleteFile();
    }
}

TEST_F (StartUpRoutineTest, ASessionTheServiceNoLongerKnowsIsDroppedBeforeAnyContentIsAskedFor)
{
    auto& handler = online();
    handler.loadSession (signedIn ("EXPIRED"));
    handler.runPass();

    // The service rejects the expired token at the status check. That is the only request made,
    // and slot 0 reports an empty session.
    EXPECT_EQ (handler.listener.sequence(), "4,0,5");
    EXPECT_EQ (handler.listener.lastTokens().token, "");
    EXPECT_EQ (routesText(), "GET /user/loginstatus\n");
}

TEST_F (StartUpRoutineTest, TheOnlinePassAsksForEverythingInItsOrderAndStampsTheRefreshedSession)
{
    auto& handler = online();
    handler.loadSession (signedIn ("T1"));
    juce::var before;
    ASSERT_TRUE (readEncryptedJSONFile (ContentStatusHandler::getTokensFile(), before, ServiceConfiguration().tokensFileKey).wasOk());
    // Moving the clock one minute ahead makes the refreshed session's stamp differ from the stored
    // one.
    PlatformServices::setClockForTesting ([] { return juce::Time::currentTimeMillis() + 60 * 1000; });

    handler.runPass();

    EXPECT_EQ (handler.listener.sequence(), "4,1,2,3,6,5");
    // The order is fixed: status check, refresh, profiles, rooms, headphones, the automatic
    // downloads of room 1042 and emulation 2002, then news, bundle and software update.
    EXPECT_EQ (routesText(), "GET /user/loginstatus\n"
                             "POST /user/refresh\n"
                             "GET /binauralprofiles\n"
                             "GET /rooms\n"
                             "GET /headphoneEmulations\n"
                             "GET /rooms/id/1042/download\n"
                             "GET /headphoneEmulations/id/2002/download\n"
                             "GET /news\n"
                             "GET /compensationsbundle\n"
                             "GET /update/software\n");
    // Each slot lists the IDs it reports, and after the bar a count. In the later tests the count
    // drops to 1 when one of these previews is not written.
    EXPECT_EQ (handler.listener.slots()[1], "1:1042,1077|2");
    EXPECT_EQ (handler.listener.slots()[2], "2:2001,2002|2");
    for (const auto& folder : handler.listener.spaceFolders())
        EXPECT_TRUE (juce::File (folder).getChildFile ("Description.json").existsAsFile()) << folder;
    // The download may still be running or may have finished when the pass returns, so either
    // state passes.
    EXPECT_TRUE (handler.downloader->isItemDownloading (1042) || handler.downloader->copyResults().count (1042) == 1);

    juce::var after;
    ASSERT_TRUE (readEncryptedJSONFile (ContentStatusHandler::getTokensFile(), after, ServiceConfiguration().tokensFileKey).wasOk());
    // The file now holds the refreshed token T2 with a new stamp, and the handler's session
    // carries that same stamp.
    EXPECT_EQ (after["token"].toString(), "T2");
    EXPECT_NE (after["timeStamp"].toString(), before["timeStamp"].toString());
    EXPECT_EQ (handler.handler->getTokens().timeStamp, after["timeStamp"].toString());
}

TEST_F (StartUpRoutineTest, OfTwoSpacesWithOneSortOnlyTheFirstIsDownloaded)
{
    // Both rooms become automatic downloads with the same sort value 5; only 1042 may be fetched.
    auto rooms = service.fixture ("rooms.json");
    for (auto& room : rooms.as_array())
    {
        room["autoDownload"] = web::json::value::boolean (true);
        room["sort"] = web::json::value::number (5);
    }
    service.setReply ("GET", "/rooms", Reply::json (rooms));
    auto& handler = online();
    handler.loadSession (signedIn ("T1"));

    handler.runPass();

    const auto routes = serviceRoutes (service);
    EXPECT_EQ (std::count (routes.begin(), routes.end(), "GET /rooms/id/1042/download"), 1);
    EXPECT_EQ (std::count (routes.begin(), routes.end(), "GET /rooms/id/1077/download"), 0);
}

TEST_F (StartUpRoutineTest, AStoredPreviewOfTheSameVersionAndSortIsReportedButNotReloadedOrRewritten)
{
    struct Case
    {
        const char* name;
        int storedType;
        bool queued;
    };
    for (const auto& c : { Case { "preview", 1, true }, Case { "installed", 0, false } })
    {
        SCOPED_TRACE (c.name);
        service.clearRequests();
        // The stored record has version 3 and sort 10 for room 1042. The handler lists it but must
        // write no new preview over it.
        const auto folder = storedSpace (1042, 3, 10, c.storedType);
        const auto description = folder.getChildFile ("Description.json");
        const auto bytesBefore = description.loadFileAsString();
        // An old modification time makes any rewrite visible, even one that writes the same bytes.
        description.setLastModificationTime (juce::Time (2020, 0, 1, 0, 0));
        const auto stampBefore = description.getLastModificationTime();

        auto& handler = online();
        handler.loadSession (signedIn ("T1"));
        handler.runPass();

        EXPECT_EQ (handler.listener.slots()[1], "1:1042,1077|1");
        EXPECT_FALSE (handler.listener.spaceFolders().contains (folder.getFullPathName()));
        EXPECT_EQ (description.loadFileAsString(), bytesBefore);
        EXPECT_EQ (description.getLastModificationTime(), stampBefore);
        // A stored preview is still queued for its automatic download; an installed space is not.
        EXPECT_EQ (countPath (service, std::string (StandInContentService::servicePath) + "/rooms/id/1042/download"), c.queued ? 1 : 0);
        rig.reset();
        // The spaces folder is cleared so the next case starts without the stored record.
        environment.userKind ("Spaces").deleteRecursively();
    }
}

TEST_F (StartUpRoutineTest, AFailedRoomsRequestKeepsTheInstalledSpacesAndReportsNoSpaces)
{
    const auto first = storedSpace (1042, 3, 10, 0);
    const auto second = storedSpace (3003, 1, 30, 0);
    service.setReply ("GET", "/rooms", Reply::text (500, "Internal Server Error", "application/json", "{}"));
    auto& handler = online();
    handler.loadSession (signedIn ("T1"));

    handler.runPass();

    // Slot 1 is missing from the sequence, so no spaces are reported. The installed spaces'
    // descriptions stay on disk, and the remaining requests still run.
    EXPECT_EQ (handler.listener.sequence(), "4,2,3,6,5");
    EXPECT_TRUE (first.getChildFile ("Description.json").existsAsFile());
    EXPECT_TRUE (second.getChildFile ("Description.json").existsAsFile());
}

TEST_F (StartUpRoutineTest, AStopWhileTheRoomsRequestIsOutstandingEndsThePassWhenItReturns)
{
    // The service holds the rooms reply until it is released, so the stop can arrive while that
    // request is outstanding.
    Reply held = Reply::json (service.fixture ("rooms.json"));
    held.hold = true;
    service.setReply ("GET", "/rooms", held);
    auto& handler = online();
    handler.loadSession (signedIn ("T1"));

    ASSERT_TRUE (handler.handler->runStartUpRoutine());
    ASSERT_TRUE (service.waitForHeld (1));
    std::atomic<bool> stopping { false };
    // The stop is called from another thread, so this thread can release the held reply while the
    // stop is in progress.
    std::thread stopper ([&] {
        stopping = true;
        handler.handler->stopStartUpRoutine();
    });
    while (! stopping)
        std::this_thread::yield();
    // The pause gives the stop time to take effect before the rooms reply arrives.
    std::this_thread::sleep_for (std::chrono::milliseconds (200));
    service.releaseHeld();
    stopper.join();

    // Once the reply comes back, the pass ends with only its opening and closing slots, and the
    // headphone request is never made.
    EXPECT_EQ (handler.listener.sequence(), "4,5");
    EXPECT_EQ (countPath (service, std::string (StandInContentService::servicePath) + "/headphoneEmulations"), 0);
}

TEST_F (StartUpRoutineTest, TheBundleIsFetchedOnlyWhenTheStoredOneIsOlder)
{
    struct Case
    {
        int storedVersion;
        bool fetched;
    };
    // The service's bundle is version 12. Only a stored version 11 is older and starts a download
    // of bundle 9001; an equal or newer stored version does not.
    for (const auto& c : { Case { 11, true }, Case { 12, false }, Case { 13, false } })
    {
        SCOPED_TRACE (c.storedVersion);
        service.clearRequests();
        const auto bundleFile = environment.userKind ("Compensations").getChildFile ("CompensationsBundle.json");
        bundleFile.getParentDirectory().createDirectory();
        auto* object = new juce::DynamicObject();
        object->setProperty ("ID", 9001);
        object->setProperty ("Version", c.storedVersion);
        object->setProperty ("Name", "Headphone compensations");
        ASSERT_TRUE (writeJSONFile (bundleFile, juce::var (object)).wasOk());

        auto& handler = online();
        handler.loadSession (signedIn ("T1"));
        handler.runPass();

        const bool started = handler.downloader->isItemDownloading (9001) || handler.downloader->copyResults().count (9001) == 1;
        EXPECT_EQ (started, c.fetched);
        rig.reset();
    }
}

TEST_F (StartUpRoutineTest, AFailedNewsRequestStillReportsTheNews)
{
    service.setReply ("GET", "/news", Reply::text (500, "Internal Server Error", "application/json", "{}"));
    auto& handler = online();
    handler.loadSession (signedIn ("T1"));

    handler.runPass();

    // Even with the news request failing, slot 6 is still reported, so the sequence matches a full
    // pass.
    EXPECT_EQ (handler.listener.sequence(), "4,1,2,3,6,5");
}

TEST_F (StartUpRoutineTest, AfterALogInAnOfflinePassKeepsTheSession)
{
    // Logging in reports slot 0 before any pass runs and stores session T1.
    auto reachability = std::make_unique<test_support::ConnectionCountingPort>();
    rig = std::make_unique<HandlerRig> (environment, configurationFor (service, reachability->port()));
    EXPECT_EQ (rig->handler->logIn (StandInContentService::knownUser, StandInContentService::knownPassword).token, "T1");

    // Closing the probe port and stopping the service make the next pass offline. The session
    // saved moments ago is far younger than four weeks, so it survives.
    reachability.reset();
    service.stop();
    rig->runPass();

    EXPECT_EQ (rig->listener.sequence(), "0,4,5");
    EXPECT_EQ (rig->handler->getTokens().token, "T1");
}

TEST_F (StartUpRoutineTest, APreviewWhosePicturesFailLeavesNoFolderBehind)
{
    // Room 1077's tile picture returns not found, so its preview cannot be completed.
    service.setFile ("rooms/1077/tile.png", "", StandInContentService::FileMode::notFound);
    auto& handler = online();
    handler.loadSession (signedIn ("T1"));

    handler.runPass();

    EXPECT_EQ (handler.listener.slots()[1], "1:1042|1");
    juce::StringArray left;
    for (const auto& entry : environment.userKind ("Spaces").findChildFiles (juce::File::findDirectories, false))
        left.add (entry.getFileName());
    // Only 1042's folder remains, because the failed preview's folder is removed.
    EXPECT_EQ (left.size(), 1) << left.joinIntoString (",");
}

TEST_F (StartUpRoutineTest, AFailedPreviewOutsideTheLibrarysSpacesFolderIsLeftAlone)
{
    service.setFile ("rooms/1077/tile.png", "", StandInContentService::FileMode::notFound);
    const auto elsewhere = environment.documents.getChildFile ("Elsewhere");
    // This rig is given a folder outside the library's spaces folder. The failed preview's folder
    // there is not removed, so two directories remain.
    rig = std::make_unique<HandlerRig> (environment, configurationFor (service, reachable.port()), elsewhere);
    rig->loadSession (signedIn ("T1"));

    rig->runPass();

    EXPECT_EQ (rig->listener.slots()[1], "1:1042|1");
    EXPECT_EQ (elsewhere.findChildFiles (juce::File::findDirectories, false).size(), 2);
}

TEST_F (StartUpRoutineTest, DestroyingTheHandlerWhileAPictureStallsDoesNotWaitForIt)
{
    // One run stalls a room tile picture and the other a news header picture.
    for (const char* picture : { "rooms/1042/tile.png", "news/77/header.jpg" })
    {
        SCOPED_TRACE (picture);
        service.clearRequests();
        service.setFile (picture, "", StandInContentService::FileMode::stall);
        auto& handler = online();
        handler.loadSession (signedIn ("T1"));

        ASSERT_TRUE (handler.handler->runStartUpRoutine());
        const auto path = std::string ("/files/") + picture;
        // Waits until the stalled request has reached the service, so the handler is destroyed
        // while that picture is outstanding.
        while (countPath (service, path) == 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        // The stalled picture is answered only when the service goes: a handler that waited
        // for it would never be destroyed.
        handler.handler->clearStatusListener();
        // The listener is detached first, then the handler is destroyed, then the rest of the rig.
        handler.handler.reset();
        rig.reset();
        environment.userKind ("Spaces").deleteRecursively();
        environment.userKind ("News").deleteRecursively();
        // setFile changed what the service serves, so the pictures are served again for the next
        // case.
        servePictures (service);
    }
}

TEST_F (StartUpRoutineTest, StartingWhileItRunsDoesNothingAndAfterItEndsRunsANewPass)
{
    Reply held;
    held.hold = true;
    held.body = "{\"status\":1}";
    service.setReply ("GET", "/user/loginstatus", held);
    auto& handler = online();
    handler.loadSession (signedIn ("T1"));

    ASSERT_TRUE (handler.handler->runStartUpRoutine());
    ASSERT_TRUE (service.waitForHeld (1));
    // A second start while the first pass is blocked returns false and starts nothing.
    EXPECT_FALSE (handler.handler->runStartUpRoutine());
    // Clearing the replies lets the rest of this pass, and the next pass, get the service's normal
    // replies.
    service.clearReplies();
    service.releaseHeld();
    ASSERT_TRUE (handler.listener.waitFor ("5"));
    // Slot 5 having arrived is not enough, so the test also polls until the handler no longer
    // reports a running pass.
    while (handler.handler->isStartUpRoutineRunning())
        std::this_thread::sleep_for (std::chrono::milliseconds (2));

    handler.runPass();
    // Slot 4 opened two passes, so the later start did run a new pass.
    EXPECT_EQ (handler.countOf ("4"), 2);
}
} // namespace
