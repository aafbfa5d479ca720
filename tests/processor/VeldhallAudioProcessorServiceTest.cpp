// The processor with its online status handler, against the stand-in service: what the start-up
// pass leaves in the processor (flags, previews, outcomes of downloads), the log-in and session
// usage events, and destruction while the service holds every reply.

#include "support/CapturingLogger.h"
#include "support/EndlessReplyPort.h"
#include "support/RawZip.h"
#include "support/WaitUntil.h"
#include <gtest/gtest.h>

#include "service/ContentStatusHandlerTestSupport.h"

#include "content/VeldhallDCParserDownloader.h"
#include "platform/PlatformServices.h"
#include "processor/VeldhallAudioProcessor.h"
#include "processor/foundation/PersistanceSettingsHandler.h"
#include "service/EventTracker.h"
#include "ui/toolkit/MRImagesContainer.h"

#include <chrono>
#include <iostream>
#include <optional>

using namespace handler_test;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace
{
using testsupport::CapturingLogger;
using testsupport::waitUntil;
long long millisSince (Clock::time_point start)
{
    return std::chrono::duration_cast<milliseconds> (Clock::now() - start).count();
}

std::vector<std::string> trackBodies (const StandInContentService& service)
{
    std::vector<std::string> bodies;
    for (const auto& request : service.requests())
        if (request.route() == "/track")
            bodies.push_back (request.body);
    return bodies;
}

class ProcessorServiceTest : public ::testing::Test
{
protected:
    ProcessorServiceTest() { servePictures (service); }
    ~ProcessorServiceTest() override
    {
        processor.reset();
        PlatformServices::setClockForTesting ({});
    }

    ServiceConfiguration online() const { return configurationFor (service, reachable.port()); }
    ServiceConfiguration offline() const { return configurationFor (service, test_support::unusedLoopbackPort(), false); }

    /** Tokens.json as a log-in leaves it, written before the processor reads it. */
    void saveSession (const ServiceConfiguration& configuration)
    {
        HandlerRig rig (environment, configuration);
        ASSERT_TRUE (rig.handler->saveTokens (signedIn ("T1")).isEmpty());
    }

    VeldhallAudioProcessor& make (const ServiceConfiguration& configuration)
    {
        VeldhallAudioProcessor::useServiceConfigurationForTesting (&configuration);
        processor = std::make_unique<VeldhallAudioProcessor>();
        VeldhallAudioProcessor::useServiceConfigurationForTesting (nullptr);
        return *processor;
    }

    /** Until the pass that construction started has ended. */
    void waitForPass()
    {
        ASSERT_TRUE (waitUntil ([this] { return processor->editorFlags.onlineStateChanged.load() && ! processor->isSyncRunning(); }));
        ASSERT_FALSE (processor->editorFlags.startUpBusy.load());
    }

    /** Starts a signed-in instance, whose start-up pass downloads the default space (1042), and
        returns what the editor's poll then reports for it: one outcome, or nothing (a failure). */
    std::optional<std::pair<juce::String, bool>> defaultSpaceDownloadOutcome()
    {
        const auto configuration = online();
        saveSession (configuration);
        auto& p = make (configuration);
        waitForPass();
        const auto downloader = p.getDownloader();
        if (! waitUntil ([&downloader] { return downloader->copyResults().count (1042) == 1; }))
        {
            ADD_FAILURE() << "the download of 1042 never ended";
            return {};
        }

        std::vector<VeldhallAudioProcessor::DownloadOutcomeMap> reported;
        p.onDownloadResults = [&reported] (const VeldhallAudioProcessor::DownloadOutcomeMap& outcomes) { reported.push_back (outcomes); };
        p.checkAsyncDownloadsResults();
        if (reported.size() != 1 || reported[0].count (1042) != 1)
        {
            ADD_FAILURE() << "the poll reported " << reported.size() << " sets of outcomes, not one with 1042";
            return {};
        }
        return reported[0].at (1042);
    }

    Environment environment;
    StandInContentService service;
    test_support::ConnectionCountingPort reachable;
    std::unique_ptr<VeldhallAudioProcessor> processor;
};
} // namespace

TEST_F (ProcessorServiceTest, TheStartUpPassRaisesTheOnlineAndLoginFlagsAndSendsTheLoginEvent)
{
    struct Case
    {
        const char* name;
        bool serviceUp;
        bool expectOffline;
    };
    for (const auto& c : { Case { "service up, no session", true, false }, Case { "closed target and base URL", false, true } })
    {
        SCOPED_TRACE (c.name);
        service.clearRequests();
        auto& p = make (c.serviceUp ? online() : offline());
        waitForPass();

        EXPECT_TRUE (EditorFlags::take (p.editorFlags.onlineStateChanged));
        EXPECT_EQ (p.editorFlags.offline.load(), c.expectOffline);
        EXPECT_TRUE (EditorFlags::take (p.editorFlags.loginStateChanged));
        EXPECT_TRUE (EditorFlags::take (p.editorFlags.contentChanged));
        if (c.serviceUp)
        {
            ASSERT_TRUE (waitUntil ([this] { return ! trackBodies (service).empty(); }));
            EXPECT_EQ (trackBodies (service).front(), R"({"event_type":"login","user_id":0})");
        }
        processor.reset();
        if (! c.serviceUp)
        {
            EXPECT_TRUE (service.requests().empty());
        }
    }
}

TEST_F (ProcessorServiceTest, TheOnlinePassLeavesThePreviewsWithTheirPicturesAndTheUpdateOfferInTheProcessor)
{
    const auto configuration = online();
    saveSession (configuration);
    PersistanceSettingsHandler::getSharedInstance()->storeSoftwareUpdate ({}, {});
    auto& p = make (configuration);
    waitForPass();

    const auto library = p.getContentLibrary();
    for (const auto id : { 1042, 1077 })
    {
        const auto* space = library->getSpace (id);
        ASSERT_NE (space, nullptr) << id;
        EXPECT_NE (library->getImages()->getImage (space->TileImage), nullptr) << space->TileImage;
    }
    for (const auto id : { 2001, 2002 })
        EXPECT_NE (library->getHeadphones (id), nullptr) << id;

    // The update offer is in the settings by the time the flag is up.
    ASSERT_TRUE (waitUntil ([&p] { return p.editorFlags.updateAvailable.load(); }));
    EXPECT_TRUE (PersistanceSettingsHandler::getSharedInstance()->getNewUpdateVersion().isNotEmpty());
}

TEST_F (ProcessorServiceTest, AFailedDownloadIsReportedWithItsStatusAndBothEntriesGo)
{
    // The pass's automatic download of the default space finds no archive on the service.
    const auto outcome = defaultSpaceDownloadOutcome();
    ASSERT_TRUE (outcome);
    EXPECT_EQ (outcome->first, "Status code: 404");
    EXPECT_FALSE (outcome->second);
    const auto downloader = processor->getDownloader();
    EXPECT_EQ (downloader->copyResults().count (1042), 0u);
    EXPECT_FALSE (downloader->isItemDownloading (1042));
}

TEST_F (ProcessorServiceTest, ADownloadRefusedForItsSizeIsReportedWithWhy)
{
    // The default space's archive lies behind a server that announces 2 GiB: over a space's
    // ceiling, so nothing is fetched, and "Status code: 200" would have read as a success.
    test_support::EndlessReplyPort endless (std::uint64_t (2) << 30, true);
    service.setReply ("GET", "/rooms/id/1042/download",
                      StandInContentService::Reply::json (web::json::value::parse (
                          R"({"id":1042,"version":1,"zipFileLink":"http://127.0.0.1:)" + std::to_string (endless.port()) + R"(/files/1042.zip"})")));
    const auto outcome = defaultSpaceDownloadOutcome();
    ASSERT_TRUE (outcome);
    EXPECT_EQ (outcome->first, "The download announces 2048.0 MiB, more than the 1024.0 MiB allowed");
    EXPECT_FALSE (outcome->second);
    const auto downloader = processor->getDownloader();
    EXPECT_FALSE (downloader->getDownloadsFolder().getChildFile ("1042").exists());
}

TEST_F (ProcessorServiceTest, AnArchiveThatReachesOutsideItsFolderIsReportedAsAFailedDownload)
{
    // The pass's automatic download of the default space gets an archive whose entry would
    // land in the home folder ($HOME is the test's own).
    const auto home = environment.temp.child ("home");
    ASSERT_TRUE (home.createDirectory().wasOk());
    ASSERT_TRUE (home.getChildFile (".bashrc").replaceWithText ("# the user's own"));
    service.setFile ("rooms/1042.zip", testsupport::rawZip ({ { "Studio North/Description.json", "{\"ID\":1042,\"Name\":\"Studio North\",\"Version\":3}" },
                                                               { "Studio North/~/.bashrc", "evil" } }));
    const auto outcome = defaultSpaceDownloadOutcome();
    ASSERT_TRUE (outcome);
    EXPECT_FALSE (outcome->second);
    EXPECT_EQ (outcome->first, "The archive holds an entry whose name is not a safe path");
    auto& p = *processor;
    const auto downloader = p.getDownloader();
    EXPECT_EQ (home.getChildFile (".bashrc").loadFileAsString(), "# the user's own");
    EXPECT_EQ (p.getContentLibrary()->getSpace (1042)->DescriptionType, 1) << "still the preview";
    EXPECT_FALSE (downloader->getDownloadsFolder().getChildFile ("1042").exists());
}

TEST_F (ProcessorServiceTest, AFailedLogInRaisesTheLoginFlagAndSendsTheLoginEventWithTheCurrentUser)
{
    auto& p = make (online());
    waitForPass();
    ASSERT_TRUE (waitUntil ([this] { return ! trackBodies (service).empty(); }));
    EditorFlags::take (p.editorFlags.loginStateChanged);
    const auto eventsBefore = trackBodies (service).size();

    EXPECT_FALSE (p.logIn (StandInContentService::knownUser, "wrong password"));

    ASSERT_TRUE (waitUntil ([&p] { return p.editorFlags.loginStateChanged.load(); }));
    ASSERT_TRUE (waitUntil ([&] { return trackBodies (service).size() > eventsBefore; }));
    EXPECT_EQ (trackBodies (service)[eventsBefore], R"({"event_type":"login","user_id":0})");
}

TEST_F (ProcessorServiceTest, ASessionOfMoreThanFiveSecondsSendsOneSessionEventAndAShortOneNone)
{
    // The event goes out on a thread of its own while the processor is destroyed, and the status
    // handler lets running events finish only for a short grace before it drops them: on a busy
    // machine the grace could end before the request was even sent. Here the grace is long, so
    // the destruction waits for the event's answer, and the service records every request
    // before it answers. The short session goes first; the long one's event, made after it,
    // marks the point by which an event of the short one would have arrived.
    auto configuration = online();
    configuration.usageEventGrace = std::chrono::seconds (60);
    const auto sessionEvents = [this] {
        std::vector<std::string> events;
        for (const auto& body : trackBodies (service))
            if (body.find ("\"timer\"") != std::string::npos)
                events.push_back (body);
        return events;
    };

    service.clearRequests();
    for (const auto lastedMillis : { 3000, 10000 })
    {
        SCOPED_TRACE (lastedMillis);
        const auto start = juce::Time::currentTimeMillis();
        PlatformServices::setClockForTesting ([start] { return start; });
        auto& p = make (configuration);
        p.prepareToPlay (48000.0, 512); // the session counter starts here
        waitForPass();
        PlatformServices::setClockForTesting ([start, lastedMillis] { return start + lastedMillis; });
        processor.reset();
        PlatformServices::setClockForTesting ({});
    }

    ASSERT_TRUE (waitUntil ([&] { return ! sessionEvents().empty(); }, std::chrono::seconds (60))) << "no session event";
    const auto events = sessionEvents();
    ASSERT_EQ (events.size(), 1u);
    EXPECT_NE (events[0].find ("\"value\":\"10\""), std::string::npos) << "not the long session's: " << events[0];
}

TEST_F (ProcessorServiceTest, DestroyingWhileTheServiceHoldsEveryReplyIsQuickAndNoSlotArrivesAfterwards)
{
    const auto configuration = online();
    saveSession (configuration);
    Reply held;
    held.hold = true;

    // Kept: someone else holds the handler, so only the cleared listener keeps slots away.
    for (const bool handlerKept : { false, true })
    {
        SCOPED_TRACE (handlerKept ? "handler kept" : "handler released with the processor");
        service.clearReplies();
        service.setReplyForEveryRoute (held);
        auto& p = make (configuration);
        ASSERT_TRUE (service.waitForHeld (1));

        auto handler = handlerKept ? p.getStatusHandler() : nullptr;
        const CapturingLogger logger;
        const auto start = Clock::now();
        processor.reset();
        const auto destroyed = millisSince (start);
        std::cout << "[ measured ] destroying a processor with every reply held (" << (handlerKept ? "handler kept" : "handler released")
                  << ") took " << destroyed << " ms" << std::endl;
        EXPECT_LT (destroyed, 10000);

        // The pass goes on once the replies come: a slot reaching the gone processor would
        // show under the sanitizers.
        service.clearReplies();
        service.releaseHeld();
        if (handler != nullptr)
            waitUntil ([&handler] { return ! handler->isStartUpRoutineRunning(); });
        handler.reset();
        for (const auto& message : logger.messages())
            EXPECT_FALSE (message.containsIgnoreCase ("killing thread")) << message;
    }
}
