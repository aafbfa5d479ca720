// The status handler's session file, log-in and log-out, the update check, the editor's download
// and log-out requests, the listener lock and the bounded shutdown, against the stand-in service.

#include <gtest/gtest.h>

#include "ContentStatusHandlerTestSupport.h"

#include "platform/PlatformServices.h"
#include "processor/foundation/JSONFileStore.h"
#include "processor/foundation/LogList.h"

#include <cpprest/json.h>

#include <set>
#include <sys/stat.h>

using namespace handler_test;

namespace
{
// Names the environment variable that drives ChildSavesOrChecksASession: its value is
// "save:<path>" or "check:<path>", and if it is absent that test skips.
const char* const kChildTaskVariable = "AURELITH_TOKENS_CHILD_TASK";

// Returns only the permission bits, the mode masked with 0777, so results compare directly with
// 0600 or 0700; if stat fails, the zero-initialised struct makes the result 0.
mode_t modeOf (const juce::File& file)
{
    struct stat status
    {
    };
    ::stat (file.getFullPathName().toRawUTF8(), &status);
    return status.st_mode & 0777;
}

/** Collects what JUCE logs, to show that no thread is ever killed. */
class RecordingLogger : public juce::Logger
{
public:
    // Installs itself as JUCE's current logger for its lifetime and removes itself in the
    // destructor, so it must outlive anything that logs through it; the mutex guards text because
    // messages can come from handler threads while the test calls all().
    RecordingLogger() { juce::Logger::setCurrentLogger (this); }
    ~RecordingLogger() override { juce::Logger::setCurrentLogger (nullptr); }
    void logMessage (const juce::String& message) override
    {
        const std::lock_guard<std::mutex> guard (lock);
        text << message << "\n";
    }
    juce::String all() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return text;
    }

private:
    mutable std::mutex lock;
    juce::String text;
};

// Member order matters: rig is declared last, so its handler is destroyed before the service and
// before the Environment that redirects the folders, and the destructor body also clears any test
// clock first.
class ContentStatusHandlerTest : public ::testing::Test
{
protected:
    // Every test's service serves the catalogue pictures from the start, before any handler is
    // built.
    ContentStatusHandlerTest() { servePictures (service); }
    ~ContentStatusHandlerTest() override { PlatformServices::setClockForTesting ({}); }

    // Builds a new rig against the running service, with the counting port as its reachability
    // target; assigning rig destroys any previous handler first.
    HandlerRig& online()
    {
        rig = std::make_unique<HandlerRig> (environment, configurationFor (service, reachable.port()));
        return *rig;
    }

    Environment environment;
    StandInContentService service;
    test_support::ConnectionCountingPort reachable;
    std::unique_ptr<HandlerRig> rig;
};

// ---- Tokens.json ---------------------------------------------------------------------------

TEST_F (ContentStatusHandlerTest, ASavedSessionLoadsBackWithItsStampAndGivesTheTrackerItsUser)
{
    auto session = signedIn ("T1");
    session.hrttfTrainingLink = "https://www.example.test/hrtf";
    // Saves through a first handler and destroys it, so the second handler sees only what reached
    // Tokens.json.
    ASSERT_TRUE (online().handler->saveTokens (session).isEmpty());
    rig.reset();

    auto& handler = online();
    // The rig's tracker factory copies whatever id the handler passes in, so before loadTokens the
    // tracker shows the handler's initial id rather than a stored one.
    EXPECT_EQ (handler.tracker->userId, ContentStatusHandler::kInitialTrackerUserId);
    bool loaded = false;
    const auto read = handler.handler->loadTokens (loaded);

    EXPECT_TRUE (loaded);
    EXPECT_EQ (read.token, "T1");
    EXPECT_EQ (read.logout_token, "L1");
    EXPECT_EQ (read.username, StandInContentService::knownUser);
    EXPECT_EQ (read.hrttfTrainingLink, "https://www.example.test/hrtf");
    EXPECT_TRUE (read.loginSuccessful);
    EXPECT_TRUE (read.isFresh());
    EXPECT_EQ (handler.handler->getTokens().token, "T1");
    // After loading, the handler has passed the saved user's id on to the tracker.
    EXPECT_EQ (handler.tracker->userId, StandInContentService::knownUid);
}

TEST_F (ContentStatusHandlerTest, AFileThatDoesNotReadGivesNoSessionAndUserZero)
{
    // One way of leaving the session file in place, with the load result and token each way should
    // produce.
    struct Case
    {
        const char* name;
        std::function<void (const juce::File&)> write;
        bool loaded;
        juce::String token;
    };
    // The default key; only the "no user_id" case writes with it, so it is the only case whose
    // file decrypts.
    const juce::String key = ServiceConfiguration().tokensFileKey;
    const Case cases[] = {
        { "missing", [] (const juce::File&) {}, false, "" },
        { "another key", [] (const juce::File& file) { writeEncryptedJSONFile (file, signedIn ("T1").toVar(), "another-key-of-thirty-letters!"); }, false,
          "" },
        { "plain JSON", [] (const juce::File& file) { writeJSONFile (file, signedIn ("T1").toVar()); }, false, "" },
        { "no user_id",
          [key] (const juce::File& file) {
              auto value = signedIn ("T1").toVar();
              value.getDynamicObject()->removeProperty ("user_id");
              writeEncryptedJSONFile (file, value, key);
          },
          true, "T1" },
    };
    // Each case gets a fresh handler and a freshly written file, and in every case user_id and the
    // tracker's id stay 0, even when the token loads.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto& handler = online();
        const auto file = ContentStatusHandler::getTokensFile();
        // Deleting first means only the case's writer decides the file, so "missing" really starts
        // with no file.
        file.deleteFile();
        c.write (file);

        bool loaded = false;
        const auto read = handler.handler->loadTokens (loaded);

        EXPECT_EQ (loaded, c.loaded);
        EXPECT_EQ (read.token, c.token);
        EXPECT_EQ (read.user_id, 0);
        EXPECT_EQ (handler.tracker->userId, 0);
        // Destroying the handler before the next case builds one keeps the cases apart.
        rig.reset();
    }
}

TEST_F (ContentStatusHandlerTest, TheSessionFileAndItsFolderAreTheOwnersOnly)
{
    // The account folder must not exist before the handler is built; building the handler alone
    // creates it with mode 0700.
    const auto account = ContentStatusHandler::getTokensFile().getParentDirectory();
    EXPECT_FALSE (account.exists());
    auto& handler = online();
    EXPECT_TRUE (account.isDirectory());
    EXPECT_EQ (modeOf (account), 0700u);

    ASSERT_TRUE (handler.handler->saveTokens (signedIn ("T1")).isEmpty());
    EXPECT_EQ (modeOf (ContentStatusHandler::getTokensFile()), 0600u);

    ::chmod (ContentStatusHandler::getTokensFile().getFullPathName().toRawUTF8(), 0644);
    ASSERT_TRUE (handler.handler->saveTokens (signedIn ("T2")).isEmpty());
    EXPECT_EQ (modeOf (ContentStatusHandler::getTokensFile()), 0600u);
}

// Run by the next test in child processes, each with a time zone of its own:
// "save:<file>" saves a session and copies Tokens.json to the file, "check:<file>" judges it.
TEST_F (ContentStatusHandlerTest, ChildSavesOrChecksASession)
{
    // Skipped in a normal run; ASessionSavedInOneTimeZoneIsFreshInAnother starts this binary again
    // with the variable set and this test alone selected.
    const char* task = std::getenv (kChildTaskVariable);
    if (task == nullptr)
        GTEST_SKIP() << "runs only as the child of the time-zone test";
    const juce::String text (task);
    // Everything after the first colon is the path, so "save:/a/b.json" gives /a/b.json.
    const juce::File file (text.fromFirstOccurrenceOf (":", false, false));
    if (text.startsWith ("save:"))
    {
        ASSERT_TRUE (online().handler->saveTokens (signedIn ("T1")).isEmpty());
        // The child's Tokens.json sits under that child's own Environment folders, so it is copied
        // to the path the parent named.
        ASSERT_TRUE (ContentStatusHandler::getTokensFile().copyFileTo (file));
        return;
    }
    juce::var value;
    // The check reads the copy directly with the default key and judges it through
    // TokensDescription, so only the stored stamp and this process's zone decide freshness.
    ASSERT_TRUE (readEncryptedJSONFile (file, value, ServiceConfiguration().tokensFileKey).wasOk());
    const auto read = TokensDescription::fromVar (value);
    EXPECT_TRUE (read.isFresh()) << read.timeStamp;
}

TEST_F (ContentStatusHandlerTest, ASessionSavedInOneTimeZoneIsFreshInAnother)
{
    const auto file = environment.temp.child ("Tokens-copy.json");
    // Returns an empty string on success and otherwise the child's output or "not started", so
    // ASSERT_EQ against "" prints the child's log when it fails; success needs exit code 0 and the
    // one-passed line, because a skipped child also exits 0.
    const auto runChild = [&] (const char* zone, const juce::String& task) {
        juce::ChildProcess child;
        const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
        // env(1) gives the child its zone, so this process never changes its own environment.
        const juce::StringArray command { "/usr/bin/env", juce::String ("TZ=") + zone, juce::String (kChildTaskVariable) + "=" + task, self,
                                          "--gtest_filter=ContentStatusHandlerTest.ChildSavesOrChecksASession" };
        if (! child.start (command))
            return juce::String ("not started");
        const auto output = child.readAllProcessOutput();
        return child.getExitCode() == 0 && output.contains ("[  PASSED  ] 1 test") ? juce::String() : output;
    };

    // Kiritimati is at UTC+14, so the saved stamp must end in +14:00; the check then runs in
    // America/Adak, almost a full day behind, and must still call the session fresh.
    ASSERT_EQ (runChild ("Pacific/Kiritimati", "save:" + file.getFullPathName()), "");
    juce::var saved;
    ASSERT_TRUE (readEncryptedJSONFile (file, saved, ServiceConfiguration().tokensFileKey).wasOk());
    EXPECT_TRUE (saved["timeStamp"].toString().endsWith ("+14:00")) << saved["timeStamp"].toString();

    EXPECT_EQ (runChild ("America/Adak", "check:" + file.getFullPathName()), "");
}

// ---- Log-in and log-out ------------------------------------------------------------------------

TEST_F (ContentStatusHandlerTest, ALogInWritesTheSessionAndReportsIt)
{
    auto& handler = online();
    ASSERT_TRUE (handler.handler->logInAsync (StandInContentService::knownUser, StandInContentService::knownPassword));
    // waitFor returns on any slot starting with "0:", refused or not, so the next line checks that
    // the token really is T1.
    ASSERT_TRUE (handler.listener.waitFor ("0:"));

    EXPECT_EQ (handler.listener.slots(), std::vector<std::string> { "0:T1" });
    EXPECT_EQ (handler.listener.lastTokens().user_id, StandInContentService::knownUid);
    juce::var stored;
    ASSERT_TRUE (readEncryptedJSONFile (ContentStatusHandler::getTokensFile(), stored, ServiceConfiguration().tokensFileKey).wasOk());
    EXPECT_EQ (stored["token"].toString(), "T1");

    // The handler stamps the session it now holds.
    EXPECT_TRUE (handler.handler->getTokens().timeStamp.isNotEmpty());
    // After the log-in, the password buffer keeps the password's length but holds only zero bytes.
    const auto buffer = handler.handler->copyOfPasswordBufferForTesting();
    EXPECT_EQ (buffer.size(), std::strlen (StandInContentService::knownPassword));
    EXPECT_TRUE (std::all_of (buffer.begin(), buffer.end(), [] (char c) { return c == 0; }));

    // The log is read only after the log-out, so no message from the whole session may contain the
    // password or the token.
    handler.handler->logOut();
    const auto log = LogList::getMessages().joinIntoString ("\n");
    EXPECT_FALSE (log.contains (StandInContentService::knownPassword)) << log;
    EXPECT_FALSE (log.contains ("T1")) << log;
}

TEST_F (ContentStatusHandlerTest, ARefusedLogInReportsTheEmptySessionAndWritesNoFile)
{
    auto& handler = online();
    ASSERT_TRUE (handler.handler->logInAsync (StandInContentService::knownUser, "wrong"));
    ASSERT_TRUE (handler.listener.waitFor ("0:"));

    // A refusal still reports on slot 0, with an empty token.
    EXPECT_EQ (handler.listener.slots(), std::vector<std::string> { "0:" });
    EXPECT_FALSE (handler.listener.lastTokens().loginSuccessful);
    EXPECT_FALSE (ContentStatusHandler::getTokensFile().exists());
    // A refused log-in reached the service, so it must not be reported as serviceNotReached.
    EXPECT_TRUE (handler.listener.silentRequests().empty()) << "refused, not silent";
}

TEST_F (ContentStatusHandlerTest, ALogInTheServiceDoesNotAnswerIsReportedSilentBeforeTheEmptySession)
{
    // Passing false points the base URL at an unused port, so the log-in cannot connect; the
    // handler must report logIn as not reached and also deliver the empty session on slot 0.
    rig = std::make_unique<HandlerRig> (environment, configurationFor (service, reachable.port(), false));
    ASSERT_TRUE (rig->handler->logInAsync (StandInContentService::knownUser, StandInContentService::knownPassword));
    ASSERT_TRUE (rig->listener.waitFor ("0:"));
    EXPECT_EQ (rig->listener.slots(), std::vector<std::string> { "0:" });
    EXPECT_EQ (rig->listener.silentRequests(), std::vector<ContentStatusListener::SilentRequest> { ContentStatusListener::SilentRequest::logIn });
}

TEST_F (ContentStatusHandlerTest, ALogInWhileOneRunsIsRefusedAndKeepsTheFirstCredentials)
{
    // Builds the service's normal answer for the known credentials and parks it, so the first
    // log-in stays in flight while the second is tried.
    Reply held = service.defaultReply ("POST", "/user/login", "{\"username\":\"" + std::string (StandInContentService::knownUser) + "\",\"password\":\"" + StandInContentService::knownPassword + "\"}");
    held.hold = true;
    service.setReply ("POST", "/user/login", held);
    auto& handler = online();

    ASSERT_TRUE (handler.handler->logInAsync (StandInContentService::knownUser, StandInContentService::knownPassword));
    // Waits until the first request has reached the service before trying the second log-in.
    ASSERT_TRUE (service.waitForHeld (1));
    EXPECT_FALSE (handler.handler->logInAsync ("someone@example.test", "other"));
    // The refused second call leaves the buffer as it was: it still holds the first password.
    const auto buffer = handler.handler->copyOfPasswordBufferForTesting();
    EXPECT_EQ (std::string (buffer.begin(), buffer.end()), StandInContentService::knownPassword);
    service.releaseHeld();
    ASSERT_TRUE (handler.listener.waitFor ("0:"));

    // The second log-in sent nothing, so only the first request reached the login route.
    EXPECT_EQ (countPath (service, std::string (StandInContentService::servicePath) + "/user/login"), 1);
    EXPECT_EQ (handler.listener.slots(), std::vector<std::string> { "0:T1" });
}

TEST_F (ContentStatusHandlerTest, LogOutDropsTheSessionAndItsFileWhetherTheServiceAnswersOrNot)
{
    for (const bool serviceUp : { true, false })
    {
        SCOPED_TRACE (serviceUp);
        // Each pass gets its own service, so the request list holds only this pass's calls;
        // stopping it makes the log-out fail to connect.
        StandInContentService ownService;
        if (! serviceUp)
            ownService.stop();
        rig = std::make_unique<HandlerRig> (environment, configurationFor (ownService, reachable.port()));
        rig->loadSession (signedIn ("T1"));

        // logOut returns true whether or not the service answers.
        EXPECT_TRUE (rig->handler->logOut());

        EXPECT_FALSE (ContentStatusHandler::getTokensFile().exists());
        EXPECT_EQ (rig->handler->getTokens().token, "");
        // The log-out event is sent while the tracker still holds the session's user id, and the
        // id is 0 afterwards.
        EXPECT_EQ (rig->tracker->logOuts(), std::vector<int> { StandInContentService::knownUid });
        EXPECT_EQ (rig->tracker->userId, 0);
        if (serviceUp)
        {
            ASSERT_EQ (serviceRoutes (ownService), std::vector<std::string> { "POST /user/logout" });
            // The log-out request carries the session's token as a bearer token.
            EXPECT_EQ (ownService.requests()[0].header ("Authorization").value_or ("-"), "Bearer T1");
        }
        rig.reset();
    }
}

// ---- Update check ------------------------------------------------------------------------------

TEST_F (ContentStatusHandlerTest, TheUpdateCheckReportsEveryAnswerOnAnotherThreadAndNothingOnFailure)
{
    using Silent = ContentStatusListener::SilentRequest;
    // One answer to the update check, with the slots and the not-reached reports it should
    // produce.
    struct Case
    {
        const char* name;
        std::optional<Reply> reply;
        bool serviceUp;
        std::vector<std::string> slots;
        std::vector<Silent> silent; // a refusal is no silence
    };
    // Takes the fixture's update answer and sets its version to 1.0.1; the case that answers with
    // it expects slot "6:1.0.1", so any answer is reported.
    auto running = service.fixture ("softwareUpdate.json");
    running["version"] = web::json::value::string ("1.0.1");
    const Case cases[] = {
        { "the running version", Reply::json (running), true, { "6:1.0.1" }, {} },
        { "not found", Reply::text (404, "Not Found", "application/json", "{}"), true, {}, {} },
        { "offline", std::nullopt, false, {}, { Silent::updateCheck } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Replies persist on the shared service across cases; the offline case sets none and
        // reaches no service at all.
        if (c.reply)
            service.setReply ("GET", "/update/software", *c.reply);
        rig = std::make_unique<HandlerRig> (environment, configurationFor (service, reachable.port(), c.serviceUp));

        // checkForUpdates returns at once; polling isUpdateCheckRunning waits until the worker has
        // ended before the slots are read.
        ASSERT_TRUE (rig->handler->checkForUpdates());
        while (rig->handler->isUpdateCheckRunning())
            std::this_thread::sleep_for (std::chrono::milliseconds (2));

        EXPECT_EQ (rig->listener.slots(), c.slots);
        EXPECT_EQ (rig->listener.silentRequests(), c.silent);
        // Every update slot must have come from a thread other than the test's.
        for (const auto& id : rig->listener.updateThreadIds())
            EXPECT_NE (id, std::this_thread::get_id());
        rig.reset();
    }
}

// ---- The editor's requests ---------------------------------------------------------------------

TEST_F (ContentStatusHandlerTest, ADownloadRequestReturnsAtOnceAndAFailedLinkReachesOnFailed)
{
    // The 404 is parked so the test can see that downloadContentItemAsync returned, and that no
    // failure was reported while the link request was still open.
    Reply held = Reply::text (404, "Not Found", "application/json", "{}");
    held.hold = true;
    service.setReply ("GET", "/rooms/id/1042/download", held);
    auto& handler = online();

    std::mutex lock;
    std::condition_variable done;
    juce::StringArray failures;
    std::thread::id failedOn;
    // The callback runs on another thread, so it records under lock and notifies the waiting test.
    handler.handler->downloadContentItemAsync (1042, eDCSpace, SpaceContentDescription(), [&] (juce::int64 id, const juce::StringArray& errors) {
        const std::lock_guard<std::mutex> guard (lock);
        failures.add (juce::String (id) + ": " + errors[0]);
        failedOn = std::this_thread::get_id();
        done.notify_all();
    });
    EXPECT_TRUE (service.waitForHeld (1));
    {
        const std::lock_guard<std::mutex> guard (lock);
        EXPECT_TRUE (failures.isEmpty());
    }
    service.releaseHeld();

    std::unique_lock<std::mutex> guard (lock);
    ASSERT_TRUE (done.wait_for (guard, std::chrono::seconds (30), [&] { return ! failures.isEmpty(); }));
    // A 404 on the link request reaches onFailed with the item id and this message.
    EXPECT_EQ (failures.joinIntoString (","), "1042: Wrong download URL by backend!");
    // The failure is reported from a handler thread, not from the caller's.
    EXPECT_NE (failedOn, std::this_thread::get_id());
}

TEST_F (ContentStatusHandlerTest, LinksThatAreNotUTF8StartNoDownloadAndTheFailureReachesOnFailed)
{
    // A stray C0 in a link overflowed the heap in juce::URL when the replies were converted.
    const std::string badLink = service.rootUrl() + "/files/\xc0.zip";
    const auto reply = [] (const std::string& json) { return Reply::text (200, "OK", "application/json", json); };
    // The room download, the binaural profile list and the compensation bundle each answer with
    // the same link, so all three paths to a download meet it.
    service.setReply ("GET", "/rooms/id/1042/download", reply (R"({"id":1042,"version":1,"zipFileLink":")" + badLink + R"("})"));
    service.setReply ("GET", "/binauralprofiles",
                      reply (R"([{"id":31,"binauralId":1,"version":1,"name":"P","binFileBaseName":"DEC","zipFileLink":")" + badLink
                             + R"(","isDefaultProfile":true,"isUserProfile":false}])"));
    service.setReply ("GET", "/compensationsbundle", reply (R"([{"id":9,"version":99,"name":"B","zipFileLink":")" + badLink + R"("}])"));
    auto& handler = online();

    std::mutex lock;
    std::condition_variable done;
    juce::StringArray failures;
    handler.handler->downloadContentItemAsync (1042, eDCSpace, SpaceContentDescription(), [&] (juce::int64 id, const juce::StringArray& errors) {
        const std::lock_guard<std::mutex> guard (lock);
        failures.add (juce::String (id) + ": " + errors[0]);
        done.notify_all();
    });
    {
        std::unique_lock<std::mutex> guard (lock);
        // The room's failure must reach onFailed within 30 s, with the usual message for a bad
        // link.
        ASSERT_TRUE (done.wait_for (guard, std::chrono::seconds (30), [&] { return ! failures.isEmpty(); }));
        EXPECT_EQ (failures.joinIntoString (","), "1042: Wrong download URL by backend!");
    }

    // Neither update may start a download of profile 31 or bundle 9.
    handler.handler->updateBinauralProfiles();
    handler.handler->updateHeadphoneCompensations();
    EXPECT_FALSE (handler.downloader->isItemDownloading (31));
    EXPECT_FALSE (handler.downloader->isItemDownloading (9));
    std::set<std::string> routes;
    for (const auto& request : service.requests())
    {
        routes.insert (request.route());
        // rfind at position 0 is a prefix test: no request may have asked for anything under
        // /files/.
        EXPECT_NE (request.path.rfind ("/files/", 0), 0u) << request.path;
    }
    // Each list route was requested once, so both updates did run and stopped at their links.
    EXPECT_EQ (routes.count ("/binauralprofiles"), 1u);
    EXPECT_EQ (routes.count ("/compensationsbundle"), 1u);
}

TEST_F (ContentStatusHandlerTest, ADownloadRequestTheServiceDoesNotAnswerSaysThereIsNoConnection)
{
    // The base URL points at an unused port, so the link request for item 1042 cannot connect.
    rig = std::make_unique<HandlerRig> (environment, configurationFor (service, reachable.port(), false));
    std::mutex lock;
    std::condition_variable done;
    juce::StringArray errors;
    rig->handler->downloadContentItemAsync (1042, eDCSpace, SpaceContentDescription(), [&] (juce::int64, const juce::StringArray& failed) {
        const std::lock_guard<std::mutex> guard (lock);
        errors = failed;
        done.notify_all();
    });
    std::unique_lock<std::mutex> guard (lock);
    ASSERT_TRUE (done.wait_for (guard, std::chrono::seconds (30), [&] { return ! errors.isEmpty(); }));
    // A connection failure reaches onFailed with this single message, not the bad-link one.
    EXPECT_EQ (errors.joinIntoString ("|"), "No connection to the content service.");
    // No item stays marked as downloading after the connection failure.
    EXPECT_FALSE (rig->downloader->isItemDownloading (1042));
}

TEST_F (ContentStatusHandlerTest, ADownloadOfAnItemAlreadyOnItsWayIsRefused)
{
    // The zip stalls, so the first download is still running when the second is asked for.
    service.setFile ("rooms/1042.zip", "", StandInContentService::FileMode::stall);
    auto& handler = online();

    juce::StringArray errors;
    // downloadContentItem returns 0 when it starts a download, and -1 with a message in errors
    // when that item is already downloading.
    EXPECT_EQ (handler.handler->downloadContentItem (1042, eDCSpace, errors, SpaceContentDescription()), 0);
    EXPECT_EQ (handler.handler->downloadContentItem (1042, eDCSpace, errors, SpaceContentDescription()), -1);
    EXPECT_EQ (errors[0], "Downloader for this task already exists!");
    // Cancelling removes the stalled item from the downloader.
    handler.handler->cancelContentItemDownload (1042);
    EXPECT_FALSE (handler.downloader->isItemDownloading (1042));
}

TEST_F (ContentStatusHandlerTest, ACancelBeforeTheLinkArrivesStartsNoDownload)
{
    // Parks the normal link answer for 1042, so the cancel arrives while its link request is still
    // open.
    Reply held = service.defaultReply ("GET", "/rooms/id/1042/download");
    held.hold = true;
    service.setReply ("GET", "/rooms/id/1042/download", held);
    service.setReply ("GET", "/rooms/id/1077/download", Reply::text (404, "Not Found", "application/json", "{}"));
    service.setFile ("rooms/1042.zip", "", StandInContentService::FileMode::stall);
    auto& handler = online();

    std::atomic<int> failedCalls { 0 };
    std::atomic<bool> secondDone { false };
    handler.handler->downloadContentItemAsync (1042, eDCSpace, SpaceContentDescription(), [&] (juce::int64, const juce::StringArray&) { ++failedCalls; });
    handler.handler->downloadContentItemAsync (1077, eDCSpace, SpaceContentDescription(),
                                               [&] (juce::int64, const juce::StringArray&) { secondDone = true; });
    // The cancel is sent once 1042's link request has reached the service and before its answer is
    // released.
    ASSERT_TRUE (service.waitForHeld (1));
    handler.handler->cancelContentItemDownload (1042);
    service.releaseHeld();
    // Item 1077's failure callback is the sign that the test may check; afterwards 1042 must have
    // no download, no result, no zip request and no onFailed call.
    while (! secondDone)
        std::this_thread::sleep_for (std::chrono::milliseconds (2));

    EXPECT_FALSE (handler.downloader->isItemDownloading (1042));
    EXPECT_EQ (handler.downloader->copyResults().count (1042), 0u);
    EXPECT_EQ (countPath (service, "/files/rooms/1042.zip"), 0);
    EXPECT_EQ (failedCalls, 0);
}

TEST_F (ContentStatusHandlerTest, ALogOutAskedForDuringALogInRunsAfterItThenCallsBack)
{
    // The same parked log-in answer as in the credentials test, holding the log-in open.
    Reply held = service.defaultReply ("POST", "/user/login", "{\"username\":\"" + std::string (StandInContentService::knownUser) + "\",\"password\":\"" + StandInContentService::knownPassword + "\"}");
    held.hold = true;
    service.setReply ("POST", "/user/login", held);
    auto& handler = online();

    ASSERT_TRUE (handler.handler->logInAsync (StandInContentService::knownUser, StandInContentService::knownPassword));
    ASSERT_TRUE (service.waitForHeld (1));
    std::atomic<bool> loggedOut { false };
    std::vector<std::string> slotsAtEnd;
    // The log-out is asked for while the log-in reply is parked; the test expects it neither to
    // send its request nor to call back until the log-in ends.
    handler.handler->logOutAsync ([&] {
        slotsAtEnd = handler.listener.slots();
        loggedOut = true;
    });
    // Only the log-in is held; the log-out has sent nothing yet.
    EXPECT_EQ (service.heldCount(), 1u);
    EXPECT_FALSE (loggedOut);
    service.releaseHeld();
    while (! loggedOut)
        std::this_thread::sleep_for (std::chrono::milliseconds (2));

    // Log-out follows log-in on the service, in that order.
    EXPECT_EQ (serviceRoutes (service), (std::vector<std::string> { "POST /user/login", "POST /user/logout" }));
    // By the time of the callback, slot 0 has been delivered once, with T1, and the log-out added
    // no slot.
    EXPECT_EQ (slotsAtEnd, std::vector<std::string> { "0:T1" });
    EXPECT_FALSE (ContentStatusHandler::getTokensFile().exists());
    EXPECT_EQ (handler.handler->getTokens().token, "");
    // The log-out event carries the tracker's initial id, not the user id from the log-in.
    EXPECT_EQ (handler.tracker->logOuts(), std::vector<int> { ContentStatusHandler::kInitialTrackerUserId });
}

// ---- Listener and shutdown ---------------------------------------------------------------------

TEST_F (ContentStatusHandlerTest, ClearingTheListenerWaitsForASlotThatRuns)
{
    // Spins inside slot 0 until released, which keeps the handler's call into the listener open.
    struct BlockingListener : RecordingListener
    {
        void loginDataChanged (TokensDescription tokens) override
        {
            entered = true;
            while (! release)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            RecordingListener::loginDataChanged (tokens);
        }
        std::atomic<bool> entered { false };
        std::atomic<bool> release { false };
    } blocking;
    auto& handler = online();
    handler.handler->setStatusListener (&blocking);
    // A wrong password is enough, since a refused log-in still reaches slot 0.
    ASSERT_TRUE (handler.handler->logInAsync (StandInContentService::knownUser, "wrong"));
    while (! blocking.entered)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    std::atomic<bool> cleared { false };
    // Clearing runs on its own thread because it is expected to block until the running slot
    // returns; after 100 ms it must still be waiting.
    std::thread clearer ([&] {
        handler.handler->clearStatusListener();
        cleared = true;
    });
    std::this_thread::sleep_for (std::chrono::milliseconds (100));
    EXPECT_FALSE (cleared);
    blocking.release = true;
    clearer.join();
    // Once released, the blocked slot was recorded, and nothing else arrived.
    EXPECT_EQ (blocking.slots().size(), 1u);
}

TEST_F (ContentStatusHandlerTest, DestroyingMidPassWithEveryReplyHeldDoesNotWaitForTheReplies)
{
    // Installed before the handler, so anything its threads log during destruction is captured.
    RecordingLogger logger;
    auto& handler = online();
    // A loaded session gives the start-up pass something to request with.
    handler.loadSession (signedIn ("T1"));
    Reply held = Reply::json (web::json::value::object());
    held.hold = true;
    // Every route parks its reply, so the start-up pass and the log-in each leave one request
    // held.
    service.setReplyForEveryRoute (held);

    ASSERT_TRUE (handler.handler->runStartUpRoutine());
    ASSERT_TRUE (service.waitForHeld (1));
    EXPECT_TRUE (handler.handler->logInAsync (StandInContentService::knownUser, StandInContentService::knownPassword));
    ASSERT_TRUE (service.waitForHeld (2));

    // Clearing the listener first lets the test check that destruction delivers no further slots.
    handler.handler->clearStatusListener();
    const auto slotsWhenCleared = handler.listener.slots();
    const auto started = std::chrono::steady_clock::now();
    handler.handler.reset();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - started);
    // The time is printed for inspection; no limit is asserted on it.
    std::cout << "destroying the handler with two replies held took " << took.count() << " ms" << std::endl;

    // The replies are still parked: the destructor did not wait for them.
    EXPECT_EQ (service.heldCount(), 2u);
    EXPECT_EQ (handler.listener.slots(), slotsWhenCleared);
    // The handler gave finishRunningEvents the configured usageEventGrace and then called
    // waitForEventThreads.
    EXPECT_EQ (handler.tracker->finishGrace, ServiceConfiguration().usageEventGrace);
    EXPECT_TRUE (handler.tracker->waitedAfterGrace);
    // No logged message may mention a thread being killed.
    EXPECT_FALSE (logger.all().contains ("killing thread")) << logger.all();
    // Releases the parked replies so the service's held requests end before the fixture destroys
    // it.
    service.releaseHeld();
}
} // namespace
