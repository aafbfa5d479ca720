// The facade against the stand-in content service on loopback: what each call returns or calls
// back, which requests go out and with which "Authorization", the usage events' bodies, the
// User-Agent, the reachability test, shutting down with replies held, and what reaches the log.

#include "service/AKAPIWrapper.h"

#include "platform/PlatformServices.h"
#include "processor/foundation/LogList.h"
#include "support/ConnectionCountingPort.h"
#include "support/EndlessHeaderPort.h"
#include "support/EndlessReplyPort.h"
#include "support/FullAcceptQueuePort.h"
#include "support/JoinOnExit.h"
#include "support/LoopbackPort.h"
#include "support/StandInContentService.h"

#include <gtest/gtest.h>

#include <cpprest/json.h>

#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <regex>
#include <thread>

using test_support::StandInContentService;
using Reply = StandInContentService::Reply;
using Clock = std::chrono::steady_clock;

namespace
{

// The exact User-Agent expected from fixedClient: bundle identifier with version, then format,
// host, operating system, CPU and language in parentheses, separated by "; ".
const char* const kUserAgent = "com.arnvek.aurelith/1.0.1 (VST3; Test Host 2.1; Linux; Test CPU @ 3.00GHz; de)";

// A fixed client description, so the User-Agent does not depend on the machine running the tests.
ClientDescription fixedClient()
{
    return { "Test Host 2.1", "Linux", "Test CPU @ 3.00GHz", "de" };
}

// Points the facade at the given service and sends the reachability probe to loopback. Unless a
// test passes a port, the probe goes to unusedLoopbackPort, which the closed-port case shows
// fails.
ServiceConfiguration configurationFor (const StandInContentService& service, int reachabilityPort = test_support::unusedLoopbackPort())
{
    ServiceConfiguration configuration;
    configuration.baseUrl = service.baseUrl();
    configuration.reachabilityHost = "127.0.0.1";
    configuration.reachabilityPort = reachabilityPort;
    return configuration;
}

// Each call builds a new facade with no session, so tests do not share tokens.
std::unique_ptr<AKAPIWrapper> facadeFor (const StandInContentService& service)
{
    return std::make_unique<AKAPIWrapper> ("VST3", configurationFor (service), fixedClient());
}

// A signed-in session with every field filled and the token as given; the expected texts reuse
// log-out token L1 and user 42.
TokensDescription sessionWith (const juce::String& token)
{
    TokensDescription session;
    session.loginSuccessful = true;
    session.token = token;
    session.logout_token = "L1";
    session.username = "listener@example.test";
    session.user_id = 42;
    session.hrttfTrainingLink = "https://www.example.test/hrtf/training";
    session.timeStamp = "2026-03-01T12:00:00.000Z";
    return session;
}

std::string text (const juce::String& value) { return value.toStdString(); }
std::string yesNo (bool value) { return value ? "true" : "false"; }

// Flattens the compared session fields into one line, so a mismatch shows them all at once; the
// training link is not included.
std::string describe (const TokensDescription& session)
{
    return "ok=" + yesNo (session.loginSuccessful) + " uid=" + std::to_string (session.user_id) + " user=" + text (session.username)
        + " token=" + text (session.token) + " logout=" + text (session.logout_token) + " stamp=" + text (session.timeStamp);
}

/// "METHOD route Authorization" for each request, "-" for no Authorization header.
std::vector<std::string> requestLog (const StandInContentService& service)
{
    std::vector<std::string> log;
    for (const auto& request : service.requests())
        log.push_back (request.method + " " + request.route() + " " + request.header ("Authorization").value_or ("-"));
    return log;
}

/// Which thread ran a callback, seen from the thread that made the call.
struct CallbackRecord
{
    // How many times the callback ran, what it last delivered, and on which thread.
    int calls = 0;
    std::string content;
    std::string thread;

    void note (std::string whatCame, std::thread::id caller)
    {
        ++calls;
        content = std::move (whatCame);
        // Compares the running thread with the one that made the call; equal means the facade
        // called back synchronously on the caller's thread.
        thread = std::this_thread::get_id() == caller ? "caller" : "worker";
    }

    // With no call only "calls=0" is printed, so a missing callback reads differently from one
    // that delivered an empty list ("calls=1 ids= ...").
    std::string summary() const { return "calls=" + std::to_string (calls) + (calls > 0 ? " " + content + " thread=" + thread : std::string()); }
};

// Joins the records' ID fields with commas, so rooms 1042 and 1077 give "ids=1042,1077" and an
// empty list gives "ids=".
template <class Record>
std::string ids (const std::vector<Record>& records)
{
    std::string result;
    for (const auto& record : records)
        result += (result.empty() ? "" : ",") + std::to_string (record.ID);
    return "ids=" + result;
}

// Reports the callback record together with getRoomPreviews' own boolean, which tells a failed
// call apart from an empty catalogue.
std::string rooms (AKAPIWrapper& facade)
{
    CallbackRecord record;
    const auto caller = std::this_thread::get_id();
    // record is captured by reference and read right after the call; the catalogue cases show the
    // callback has already run on this thread by then.
    const bool result = facade.getRoomPreviews ([&] (const std::vector<SpaceContentDescription>& list) { record.note (ids (list), caller); });
    return record.summary() + " result=" + yesNo (result);
}

std::string headphones (AKAPIWrapper& facade)
{
    CallbackRecord record;
    const auto caller = std::this_thread::get_id();
    const bool result = facade.getHeadphonesPreviews ([&] (const std::vector<HeadphonesContentDescription>& list) { record.note (ids (list), caller); });
    return record.summary() + " result=" + yesNo (result);
}

// The profile call's return value is not read; each profile's zipFileMD5 is listed after the ids.
std::string profiles (AKAPIWrapper& facade)
{
    CallbackRecord record;
    const auto caller = std::this_thread::get_id();
    facade.getBinauralProfiles ([&] (const std::vector<BinauralProfileDescription>& list) {
        std::string checksums;
        for (const auto& profile : list)
            checksums += (checksums.empty() ? "" : ",") + text (profile.zipFileMD5);
        record.note (ids (list) + " md5=" + checksums, caller);
    });
    return record.summary();
}

// Only one bundle reaches the callback, and the record keeps its id and checksum.
std::string bundle (AKAPIWrapper& facade)
{
    CallbackRecord record;
    const auto caller = std::this_thread::get_id();
    facade.getHeadphoneCompensationsBundle ([&] (const HeadphoneCompensationBundleDescription& b) {
        record.note ("id=" + std::to_string (b.ID) + " md5=" + text (b.zipFileMD5), caller);
    });
    return record.summary();
}

std::string latestNews (AKAPIWrapper& facade)
{
    CallbackRecord record;
    const auto caller = std::this_thread::get_id();
    facade.getLatestNews ([&] (NewsDescription n) { record.note ("id=" + std::to_string (n.ID) + " read=" + yesNo (n.WasRead), caller); });
    return record.summary();
}

std::string softwareUpdate (AKAPIWrapper& facade)
{
    CallbackRecord record;
    const auto caller = std::this_thread::get_id();
    // The version string and link are the only update fields compared.
    facade.checkSoftwareUpdate ([&] (SoftwareUpdateDescription u) { record.note ("version=" + text (u.getVersionString()) + " link=" + text (u.link), caller); });
    return record.summary();
}

// checksum starts as "untouched" so the result shows whether getFullFileDownloadLink wrote it. In
// every case below it comes back empty or as a checksum, never "untouched".
std::string link (AKAPIWrapper& facade, long long id, eDCType kind)
{
    juce::String checksum = "untouched";
    const auto url = facade.getFullFileDownloadLink (id, kind, &checksum);
    return "url=" + text (url.toString (true)) + " md5=" + text (checksum);
}

/// Any request after the call under test, to see which "Authorization" it carries.
void nextRequest (AKAPIWrapper& facade) { facade.getLatestNews ({}); }

// A JSON reply with the given status, 200 by default. The body is parsed here, so malformed JSON
// in a test throws instead of being sent.
Reply json (const std::string& body, int status = 200) { return Reply::json (web::json::value::parse (body), status); }

// A 500 with a JSON error body, used for every case where the service fails.
Reply failure() { return Reply::text (500, "Internal Server Error", "application/json", R"({"message":"down"})"); }

} // namespace

// A new facade has sent nothing and holds no token. It has run no reachability test, so isOnline
// is false.
TEST (AKAPIWrapper, NewFacadeHasNobodySignedInAndIsNotOnline)
{
    StandInContentService service;
    const auto facade = facadeFor (service);
    EXPECT_FALSE (facade->isOnline());
    EXPECT_FALSE (facade->hasAccessToken());
    EXPECT_FALSE (facade->hasFreshTokens());
    EXPECT_EQ (describe (facade->getTokens()), describe (TokensDescription()));
    EXPECT_TRUE (service.requests().empty());
}

// A facade made the way the plug-in makes it takes the process's configuration; under ctest
// that points at a closed loopback port, so a test that forgets its stand-in fails at once
// instead of reaching the real service or the public resolver.
TEST (AKAPIWrapper, ProcessConfigurationUnderTestStaysOnLoopback)
{
    if (std::getenv ("AURELITH_SERVICE_URL") == nullptr || std::getenv ("AURELITH_REACHABILITY_TARGET") == nullptr)
        GTEST_SKIP() << "run through ctest, which sets the loopback overrides";

    AKAPIWrapper facade ("VST3");
    // The base URL must be loopback; the port is whatever the test run set.
    EXPECT_TRUE (facade.getServiceConfiguration().baseUrl.startsWith ("http://127.0.0.1:"));
    EXPECT_EQ (facade.getServiceConfiguration().reachabilityHost, "127.0.0.1");
    // The probe target is a closed loopback port, so the probe fails.
    EXPECT_FALSE (facade.isInternetAvailable());
    // Even a failed catalogue call calls back once, on the caller's thread, with an empty list and
    // result false.
    EXPECT_EQ (rooms (facade), "calls=1 ids= thread=caller result=false");
}

TEST (AKAPIWrapper, CallsGiveTheirResultsAndSendTheRightRequests)
{
    struct Case
    {
        const char* name;
        // arrange sets replies and a session on a facade made for this case; act makes the call
        // under test and returns its text.
        std::function<void (StandInContentService&, AKAPIWrapper&)> arrange;
        std::function<std::string (AKAPIWrapper&)> act;
        std::string result;
        std::vector<std::string> requests;
    };
    // Makes an arrange step that installs a session with the given token and sends no request.
    const auto signedIn = [] (const char* token) {
        return [token] (StandInContentService&, AKAPIWrapper& facade) { facade.setAuthorizationHeader (sessionWith (token)); };
    };
    // Makes an arrange step that overrides one route's reply and, when a token is given, also
    // signs in.
    const auto replying = [] (const char* method, const char* route, Reply reply, const char* token = nullptr) {
        return [=] (StandInContentService& service, AKAPIWrapper& facade) {
            service.setReply (method, route, reply);
            if (token != nullptr)
                facade.setAuthorizationHeader (sessionWith (token));
        };
    };
    const auto nothing = [] (StandInContentService&, AKAPIWrapper&) {};

    const std::string known = StandInContentService::knownUser;
    // The session expected after a successful log-in: user 42 under the typed name, token T1,
    // log-out token L1, and an empty time stamp.
    const std::string loggedIn = "ok=true uid=42 user=" + known + " token=T1 logout=L1 stamp=";
    const std::string nobody = describe (TokensDescription());
    // The session exactly as sessionWith ("T1") set it, for cases where the facade must leave it
    // alone.
    const std::string signedInAs = [] (const char* token) { return describe (sessionWith (token)); }("T1");
    // After a refresh only the token changes, to T2; user, log-out token and the other fields stay
    // as sessionWith set them.
    const std::string refreshed = describe (sessionWith ("T2"));

    const Case cases[] = {
        // Session calls
        { "without a token, status and refresh send nothing", nothing, [] (AKAPIWrapper& f) { return yesNo (f.checkLoginStatus()) + " " + yesNo (f.refreshTokens()); }, "false false", {} },
        { "status 0 is not logged in", signedIn ("T9"), [] (AKAPIWrapper& f) { return yesNo (f.checkLoginStatus()); }, "false", { "GET /user/loginstatus Bearer T9" } },
        { "status 7 is logged in", replying ("GET", "/user/loginstatus", json (R"({"status":7})"), "T9"), [] (AKAPIWrapper& f) { return yesNo (f.checkLoginStatus()); }, "true", { "GET /user/loginstatus Bearer T9" } },
        { "a failed status request is not logged in", replying ("GET", "/user/loginstatus", failure(), "T1"), [] (AKAPIWrapper& f) { return yesNo (f.checkLoginStatus()); }, "false", { "GET /user/loginstatus Bearer T1" } },
        { "log-in keeps the typed name and sends the token from then on", nothing, [] (AKAPIWrapper& f) {
             // nextRequest shows which Authorization the following request carries; "Bearer T1"
             // proves the log-in token was installed.
             const auto session = f.userLogin (StandInContentService::knownUser, StandInContentService::knownPassword);
             nextRequest (f);
             return describe (session) + " | " + describe (f.getTokens());
         },
          loggedIn + " | " + loggedIn,
          { "POST /user/login -", "GET /news Bearer T1" } },
        { "a refused log-in leaves nobody signed in and no token in requests", signedIn ("T0"), [] (AKAPIWrapper& f) {
             // The refused log-in clears the earlier T0 session, so the next request goes out
             // without Authorization.
             const auto session = f.userLogin (StandInContentService::knownUser, "wrong password");
             nextRequest (f);
             return describe (session) + " | " + describe (f.getTokens());
         },
          nobody + " | " + nobody,
          { "POST /user/login Bearer T0", "GET /news -" } },
        { "a log-in reply without its user is a failed log-in", replying ("POST", "/user/login", json (R"({"token":"T5","logout_token":"L5"})"), "T0"), [] (AKAPIWrapper& f) {
             // A reply with tokens but no user record counts as a failed log-in, and it still
             // clears the earlier session.
             const auto session = f.userLogin (StandInContentService::knownUser, StandInContentService::knownPassword);
             nextRequest (f);
             return describe (session) + " | " + describe (f.getTokens());
         },
          nobody + " | " + nobody,
          { "POST /user/login Bearer T0", "GET /news -" } },
        { "refresh replaces the token only", signedIn ("T1"), [] (AKAPIWrapper& f) {
             // Refresh sends the current token, and the next request carries the new one.
             const bool result = f.refreshTokens();
             nextRequest (f);
             return yesNo (result) + " | " + describe (f.getTokens());
         },
          "true | " + refreshed,
          { "POST /user/refresh Bearer T1", "GET /news Bearer T2" } },
        { "a failed refresh keeps the session", replying ("POST", "/user/refresh", failure(), "T1"), [] (AKAPIWrapper& f) {
             const bool result = f.refreshTokens();
             nextRequest (f);
             return yesNo (result) + " | " + describe (f.getTokens());
         },
          "false | " + signedInAs,
          { "POST /user/refresh Bearer T1", "GET /news Bearer T1" } },
        { "a refresh reply without a token keeps the session", replying ("POST", "/user/refresh", json ("{}"), "T1"), [] (AKAPIWrapper& f) { return yesNo (f.refreshTokens()) + " | " + describe (f.getTokens()); }, "false | " + signedInAs, { "POST /user/refresh Bearer T1" } },
        { "log-out leaves the session to the caller", signedIn ("T1"), [] (AKAPIWrapper& f) { return yesNo (f.userLogout()) + " | " + describe (f.getTokens()); }, "true | " + signedInAs, { "POST /user/logout Bearer T1" } },
        { "a failed log-out is false", replying ("POST", "/user/logout", failure(), "T1"), [] (AKAPIWrapper& f) { return yesNo (f.userLogout()); }, "false", { "POST /user/logout Bearer T1" } },
        { "clearing the session removes the header", signedIn ("T1"), [] (AKAPIWrapper& f) {
             // clearTokens empties the session and removes the header.
             f.clearTokens();
             nextRequest (f);
             return describe (f.getTokens());
         },
          nobody,
          { "GET /news -" } },
        { "a session without a token removes the header", signedIn ("T1"), [] (AKAPIWrapper& f) {
             // A session whose token is empty removes the header instead of sending "Bearer" with
             // no token.
             f.setAuthorizationHeader (sessionWith (""));
             nextRequest (f);
             return yesNo (f.hasAccessToken());
         },
          "false",
          { "GET /news -" } },

        // Catalogues: called back on the calling thread, failure told apart from an empty list
        { "rooms", nothing, rooms, "calls=1 ids=1042,1077 thread=caller result=true", { "GET /rooms -" } },
        { "rooms 500", replying ("GET", "/rooms", failure()), rooms, "calls=1 ids= thread=caller result=false", { "GET /rooms -" } },
        { "rooms empty", replying ("GET", "/rooms", json ("[]")), rooms, "calls=1 ids= thread=caller result=true", { "GET /rooms -" } },
        { "rooms not JSON", replying ("GET", "/rooms", Reply::text (200, "", "application/json", "<html>")), rooms, "calls=1 ids= thread=caller result=false", { "GET /rooms -" } },
        { "headphones", signedIn ("T1"), headphones, "calls=1 ids=2001,2002 thread=caller result=true", { "GET /headphoneEmulations Bearer T1" } },
        { "headphones 500", replying ("GET", "/headphoneEmulations", failure()), headphones, "calls=1 ids= thread=caller result=false", { "GET /headphoneEmulations -" } },

        // Items called back on the worker thread
        { "profiles", nothing, profiles, "calls=1 ids=501,8800123456789 md5=d41d8cd98f00b204e9800998ecf8427e,0cc175b9c0f1b6a831c399e269772661 thread=worker", { "GET /binauralprofiles -" } },
        { "profiles neither default nor the user's", replying ("GET", "/binauralprofiles", json (R"([{"id":1,"isDefaultProfile":false,"isUserProfile":false},{"id":2}])")), profiles, "calls=1 ids= md5= thread=worker", { "GET /binauralprofiles -" } },
        { "profiles 500", replying ("GET", "/binauralprofiles", failure()), profiles, "calls=0", { "GET /binauralprofiles -" } },
        { "two bundles deliver the first", replying ("GET", "/compensationsbundle", json (R"([{"id":1,"zipFileMD5":"m1"},{"id":2,"zipFileMD5":"m2"}])")), bundle, "calls=1 id=1 md5=m1 thread=worker", { "GET /compensationsbundle -" } },
        { "no bundle delivers nothing", replying ("GET", "/compensationsbundle", json ("[]")), bundle, "calls=0", { "GET /compensationsbundle -" } },
        { "news", nothing, latestNews, "calls=1 id=77 read=true thread=worker", { "GET /news -" } },
        { "news 500", replying ("GET", "/news", failure()), latestNews, "calls=0", { "GET /news -" } },
        { "update", nothing, softwareUpdate, "calls=1 version=1.0.2 link=https://www.example.test/downloads/aurelith-1.0.2-linux.zip thread=worker", { "GET /update/software -" } },
        { "update 404", replying ("GET", "/update/software", Reply::text (404, "Not Found", "application/json", "{}")), softwareUpdate, "calls=0", { "GET /update/software -" } },

        // Download links
        { "binaural-profile link: no request", signedIn ("T1"), [] (AKAPIWrapper& f) { return link (f, 501, eDCBinauralProfile); }, "url= md5=", {} },
        { "news link: no request", nothing, [] (AKAPIWrapper& f) { return link (f, 77, eDCNews); }, "url= md5=", {} },
        { "space link with its checksum", replying ("GET", "/rooms/id/1042/download", json (R"({"id":1042,"version":3,"zipFileLink":"https://cdn.example.test/rooms/1042.zip","zipFileMD5":"6f5902ac237024bdd0c176cb93063dc4"})"), "T1"), [] (AKAPIWrapper& f) { return link (f, 1042, eDCSpace); }, "url=https://cdn.example.test/rooms/1042.zip md5=6f5902ac237024bdd0c176cb93063dc4", { "GET /rooms/id/1042/download Bearer T1" } },
        { "headphones link with its checksum", replying ("GET", "/headphoneEmulations/id/2001/download", json (R"({"id":2001,"zipFileLink":"https://cdn.example.test/hp/2001.zip","zipFileMD5":"0cc175b9c0f1b6a831c399e269772661"})")), [] (AKAPIWrapper& f) { return link (f, 2001, eDCHeadphones); }, "url=https://cdn.example.test/hp/2001.zip md5=0cc175b9c0f1b6a831c399e269772661", { "GET /headphoneEmulations/id/2001/download -" } },
        { "failed link", replying ("GET", "/rooms/id/1042/download", Reply::text (404, "Not Found", "application/json", "{}")), [] (AKAPIWrapper& f) { return link (f, 1042, eDCSpace); }, "url= md5=", { "GET /rooms/id/1042/download -" } },
    };

    // One service serves all cases, and its replies are reset for each case, so an override from
    // one case cannot leak into the next.
    StandInContentService service;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        service.clearReplies();
        const auto facade = facadeFor (service);
        c.arrange (service, *facade);
        // Clearing after arrange keeps the arrange step's own requests out of the compared log.
        service.clearRequests();

        // Compares the result text, then the exact requests in order; an empty list means act sent
        // nothing.
        EXPECT_EQ (c.act (*facade), c.result);
        EXPECT_EQ (requestLog (service), c.requests);
    }
}

TEST (AKAPIWrapper, UsageEventsSendTheTrackedFieldsOnly)
{
    SpaceContentDescription space;
    space.ID = 1042;
    space.Name = "Studio North";
    SpaceContentDescription farSpace;
    // 2^32 + 5: the event carries only the low 32 bits, 5.
    farSpace.ID = (1LL << 32) + 5;
    farSpace.Name = "Far";
    PlaybackSystemDescription speakers;
    speakers.ID = 3;
    speakers.Name = "Stereo pair";
    HeadphonesContentDescription phones;
    phones.ID = 2001;
    phones.Name = "Reference Open-Back";
    HeadphoneCompensationDescription compensation;
    compensation.ID = 7;
    compensation.Name = "Studio Cans";
    BinauralProfileDescription profile;
    // This ID does not fit in 32 bits, but the event reports binauralId 48213 instead of the ID.
    profile.ID = 8800123456789;
    profile.binauralId = 48213;
    profile.Name = "Personal profile";

    struct Case
    {
        const char* name;
        std::function<void (AKAPIWrapper&)> send;
        const char* body; ///< null: no request
        bool serviceFails = false;
    };
    // Every select-content case goes through sendSelectContentTrackEventSync with user 42; only
    // the item in the variant changes.
    const auto selecting = [] (ContentDescriptionVariant item) { return [item] (AKAPIWrapper& f) { f.sendSelectContentTrackEventSync (item, 42); }; };
    const Case cases[] = {
        { "log-in", [] (AKAPIWrapper& f) { f.sendLogInTrackEventSync (42); }, R"({"event_type":"login","user_id":42})" },
        { "log-out", [] (AKAPIWrapper& f) { f.sendLogOutTrackEventSync (42); }, R"({"event_type":"logout","user_id":42})" },
        { "space", selecting (space), R"({"event_type":"select_content","content_type":"room","content_name":"Studio North","content_id":1042,"user_id":42})" },
        { "space id beyond 32 bits", selecting (farSpace), R"({"event_type":"select_content","content_type":"room","content_name":"Far","content_id":5,"user_id":42})" },
        { "playback system", selecting (speakers), R"({"event_type":"select_content","content_type":"speaker","content_name":"Stereo pair","content_id":3,"user_id":42})" },
        { "headphones", selecting (phones), R"({"event_type":"select_content","content_type":"headphone","content_name":"Reference Open-Back","content_id":2001,"user_id":42})" },
        { "compensation", selecting (compensation), R"({"event_type":"select_content","content_type":"compensation","content_name":"Studio Cans","content_id":7,"user_id":42})" },
        { "binaural profile reports its binauralId", selecting (profile), R"({"event_type":"select_content","content_type":"binauralprofile","content_name":"Personal profile","content_id":48213,"user_id":42})" },
        { "news sends nothing", selecting (NewsDescription()), nullptr },
        { "bundle sends nothing", selecting (HeadphoneCompensationBundleDescription()), nullptr },
        { "no item sends nothing", selecting (ContentDescriptionVariant()), nullptr },
        { "session length", [] (AKAPIWrapper& f) { f.sendSessionLegnthEventSync (42, 125, -3); },
          R"({"event_type":"timer","content_type":"application","event_attributes":[{"name":"session_duration","value":"125"},{"name":"bypass_duration","value":"-3"}],"user_id":42})" },
        { "a failing service loses the event quietly", [] (AKAPIWrapper& f) { f.sendLogInTrackEventSync (7); }, R"({"event_type":"login","user_id":7})", true },
    };

    // One facade serves all cases, and each case clears the request log first.
    StandInContentService service;
    const auto facade = facadeFor (service);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        service.clearRequests();
        // No case comes after this one, so the failing /track reply set here affects no other
        // event.
        if (c.serviceFails)
            service.setReply ("POST", "/track", failure());
        // The event methods are synchronous, so their request is in the log as soon as they
        // return.
        c.send (*facade);

        const auto requests = service.requests();
        if (c.body == nullptr)
        {
            EXPECT_TRUE (requests.empty());
            continue;
        }
        ASSERT_EQ (requests.size(), 1u);
        EXPECT_EQ (requests[0].method, "POST");
        EXPECT_EQ (requests[0].route(), "/track");
        // Bodies are compared as parsed JSON: key order and spacing do not matter, but every field
        // and value must match, including the session values sent as the strings "125" and "-3".
        EXPECT_EQ (web::json::value::parse (requests[0].body), web::json::value::parse (c.body)) << requests[0].body;
    }
}

TEST (AKAPIWrapper, UserAgentIsTheExactTextFromItsParts)
{
    struct Case
    {
        ClientDescription parts;
        const char* expected;
    };
    // An empty CPU model stays empty between its separators, while an empty language becomes "en".
    const Case cases[] = {
        { fixedClient(), kUserAgent },
        { { "Test Host 2.1", "Linux", "", "de" }, "com.arnvek.aurelith/1.0.1 (VST3; Test Host 2.1; Linux; ; de)" },
        { { "Test Host 2.1", "Linux", "Test CPU @ 3.00GHz", "" }, "com.arnvek.aurelith/1.0.1 (VST3; Test Host 2.1; Linux; Test CPU @ 3.00GHz; en)" },
        { { "", "", "", "" }, "com.arnvek.aurelith/1.0.1 (VST3; ; ; ; en)" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (AKAPIWrapper::buildUserAgent ("com.arnvek.aurelith", "VST3", c.parts), c.expected);

    // Sent as is, by the operations that take it as an argument and by the one that does not.
    StandInContentService service;
    const auto facade = facadeFor (service);
    // The room call with an empty callback and the link call with no checksum pointer each send
    // one request.
    facade->getRoomPreviews ({});
    facade->getFullFileDownloadLink (2001, eDCHeadphones);
    const auto requests = service.requests();
    ASSERT_EQ (requests.size(), 2u);
    for (const auto& request : requests)
    {
        // Both requests carry the full User-Agent and ask for JSON.
        EXPECT_EQ (request.header ("User-Agent").value_or ("-"), kUserAgent) << request.route();
        EXPECT_EQ (request.header ("Accept").value_or ("-"), "application/json") << request.route();
    }
}

TEST (AKAPIWrapper, ThisSystemsDescriptionLeavesTheLocaleAlone)
{
    // Kept as a std::string copy, because the text setlocale returns may be overwritten by later
    // setlocale calls.
    const std::string localeBefore = std::setlocale (LC_ALL, nullptr);
    const auto description = ClientDescription::ofThisSystem();
    EXPECT_EQ (std::string (std::setlocale (LC_ALL, nullptr)), localeBefore);
    // The tests run on Linux, so the operating system name is expected literally.
    EXPECT_EQ (description.operatingSystemName, "Linux");
    EXPECT_EQ (description.language, PlatformServices::userLanguageCode());
    // The CPU model comes back without leading or trailing whitespace.
    EXPECT_EQ (description.cpuModel, description.cpuModel.trim());
}

TEST (AKAPIWrapper, ReachabilityConnectsWithinTheLimit)
{
    struct Case
    {
        const char* name;
        const char* host;
        std::function<int()> port;
        std::chrono::milliseconds limit;
        bool reachable;
        // True when the time limit is the only thing that can end the probe.
        bool waitsForTheLimit;
    };
    StandInContentService service;
    // A listener that counts accepted connections, to prove the probe really connected.
    test_support::ConnectionCountingPort listening;
    // A port whose full accept queue leaves a connect attempt neither accepted nor refused until
    // the limit.
    const test_support::FullAcceptQueuePort hanging;
    // 20 seconds, far above what a refusal or an accepted connection takes, so a case that waits
    // for it shows up.
    const auto longLimit = std::chrono::milliseconds (20000);
    // "localhost" fails because the probe does not resolve names, and an empty host fails without
    // connecting.
    const Case cases[] = {
        { "a listening port", "127.0.0.1", [&] { return listening.port(); }, longLimit, true, false },
        { "the stand-in service's port", "127.0.0.1", [&] { return service.port(); }, longLimit, true, false },
        { "a closed port fails at once", "127.0.0.1", [] { return test_support::unusedLoopbackPort(); }, longLimit, false, false },
        { "a port whose accept queue is full fails at the limit", "127.0.0.1", [&] { return hanging.port(); }, std::chrono::milliseconds (700), false, true },
        { "a name is not looked up", "localhost", [&] { return listening.port(); }, longLimit, false, false },
        { "no target", "", [&] { return listening.port(); }, longLimit, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case gets its own facade, aimed at the case's port and host.
        auto configuration = configurationFor (service, c.port());
        configuration.reachabilityHost = c.host;
        configuration.reachabilityTimeLimit = c.limit;
        AKAPIWrapper facade ("VST3", configuration, fixedClient());

        // Only the listening port counts connections, so only its case checks the count.
        const bool counted = c.port() == listening.port();
        const int connectionsBefore = listening.connections();
        const auto start = Clock::now();
        EXPECT_EQ (facade.isInternetAvailable(), c.reachable);
        const auto elapsed = Clock::now() - start;
        // isOnline reports the result of the last probe.
        EXPECT_EQ (facade.isOnline(), c.reachable);
        if (c.reachable && counted)
        {
            // The accept is counted on the listener's side, which may lag behind the probe's
            // return, so the test waits for it.
            EXPECT_TRUE (listening.waitForConnections (connectionsBefore + 1));
        }

        // Bounds on what ended the wait, not speed: a refusal ends it long before the limit,
        // a dropped connection request only at the limit.
        if (c.waitsForTheLimit)
        {
            EXPECT_GE (elapsed, c.limit);
        }
        else
        {
            // limit / 2 is 10 seconds for the long limit, which leaves room for a slow machine
            // while still telling a quick answer from a wait.
            EXPECT_LT (elapsed, c.limit / 2);
        }
    }
    // The probe only opens a TCP connection, even to the service's port, so no HTTP request is
    // recorded.
    EXPECT_TRUE (service.requests().empty());
}

TEST (AKAPIWrapper, RequestSlowerThanTheTimeLimitFails)
{
    StandInContentService service;
    auto configuration = configurationFor (service);
    // A 1-second limit against an 8-second delay.
    configuration.requestTimeLimit = std::chrono::milliseconds (1000);
    AKAPIWrapper facade ("VST3", configuration, fixedClient());
    Reply slow = service.defaultReply ("GET", "/news");
    slow.delay = std::chrono::milliseconds (8000);
    service.setReply ("GET", "/news", slow);

    // A timed-out item call delivers no callback.
    EXPECT_EQ (latestNews (facade), "calls=0");
    // Not retried. On a loaded machine the limit may pass before the stand-in has read the
    // whole request, which it records only then.
    const auto log = requestLog (service);
    EXPECT_LE (log.size(), 1u);
    if (! log.empty())
    {
        EXPECT_EQ (log.front(), "GET /news -");
    }
}

TEST (AKAPIWrapper, ACallTellsASilentServiceFromARefusalOnItsOwnThread)
{
    StandInContentService service;
    service.setReply ("GET", "/update/software", Reply::text (404, "Not Found", "application/json", "{}"));
    service.setReply ("GET", "/rooms", Reply::text (200, "", "application/json", "<html>"));
    Reply slow = service.defaultReply ("GET", "/news");
    slow.delay = std::chrono::milliseconds (3000);
    service.setReply ("GET", "/news", slow);

    // closed points the base URL at a loopback port with nothing listening, so the connection is
    // refused.
    auto closed = configurationFor (service);
    closed.baseUrl = "http://127.0.0.1:" + juce::String (test_support::unusedLoopbackPort()) + StandInContentService::servicePath;
    auto impatient = configurationFor (service);
    // 300 ms against the 3-second news delay makes the news call time out.
    impatient.requestTimeLimit = std::chrono::milliseconds (300);
    AKAPIWrapper answering ("VST3", configurationFor (service), fixedClient());
    AKAPIWrapper unreachable ("VST3", closed, fixedClient());
    AKAPIWrapper timingOut ("VST3", impatient, fixedClient());

    struct Case
    {
        const char* name;
        std::function<void()> call;
        // True when the call got no reply at all, through refusal or time-out; error statuses and
        // bodies that do not parse still count as replies.
        bool noReply;
    };
    const Case cases[] = {
        { "a link given", [&] { answering.getFullFileDownloadLink (1042, eDCSpace); }, false },
        { "404", [&] { softwareUpdate (answering); }, false },
        { "a reply that does not parse", [&] { rooms (answering); }, false },
        { "refused connection", [&] { unreachable.getFullFileDownloadLink (1042, eDCSpace); }, true },
        { "time-out", [&] { latestNews (timingOut); }, true },
        { "a call after a silent one", [&] { answering.userLogin (StandInContentService::knownUser, "wrong"); }, false },
    };
    for (const auto& c : cases)
    {
        c.call();
        // lastCallGotNoReply is static but describes the last call made on the calling thread, as
        // the thread check below shows.
        EXPECT_EQ (AKAPIWrapper::lastCallGotNoReply(), c.noReply) << c.name;
    }

    // Another thread's answered call leaves this thread's silence as it was.
    unreachable.userLogout();
    // The other thread's answered call reports false there, while this thread still reports the
    // silence of its own log-out.
    std::thread other ([&] {
        answering.getFullFileDownloadLink (1042, eDCSpace);
        EXPECT_FALSE (AKAPIWrapper::lastCallGotNoReply());
    });
    other.join();
    EXPECT_TRUE (AKAPIWrapper::lastCallGotNoReply());
}

TEST (AKAPIWrapper, NoBaseUrlMeansNoRequest)
{
    StandInContentService service;
    auto configuration = configurationFor (service);
    configuration.baseUrl = "";
    AKAPIWrapper facade ("VST3", configuration, fixedClient());
    // With no base URL the catalogue call still calls back once with an empty list and false.
    EXPECT_EQ (rooms (facade), "calls=1 ids= thread=caller result=false");
    EXPECT_FALSE (facade.userLogin (StandInContentService::knownUser, StandInContentService::knownPassword).loginSuccessful);
    EXPECT_TRUE (service.requests().empty());
}

TEST (AKAPIWrapper, AServiceNamedByAHostNameIsLookedUpFirstAndAnswersAsByItsAddress)
{
    // "localhost" comes from the hosts file here, so no name server is asked.
    std::ifstream hosts ("/etc/hosts");
    bool named = false;
    for (std::string line; std::getline (hosts, line);)
        named = named || std::regex_search (line, std::regex (R"(^\s*127\.0\.0\.1\s.*\blocalhost\b)"));
    if (! named)
        GTEST_SKIP() << "the hosts file does not name localhost: its lookup would ask a name server";

    StandInContentService service;
    auto configuration = configurationFor (service);
    // Only the host changes; port and path stay those of the service.
    configuration.baseUrl = juce::String (service.baseUrl()).replace ("127.0.0.1", "localhost");
    AKAPIWrapper facade ("VST3", configuration, fixedClient());
    EXPECT_NE (rooms (facade).find ("result=true"), std::string::npos);
    // rfind at position 0 checks that the text starts with "calls=1".
    EXPECT_EQ (latestNews (facade).rfind ("calls=1", 0), 0u);
    // Both calls arrive without Authorization, in the order they were made.
    EXPECT_EQ (requestLog (service), (std::vector<std::string> { "GET /rooms -", "GET /news -" }));
}

TEST (AKAPIWrapper, ShutdownEndsHeldRequestsAndTheDestructorWaitsForRunningCalls)
{
    StandInContentService service;
    Reply held;
    held.hold = true;
    // Every route holds its reply until released, so each call blocks inside its request.
    service.setReplyForEveryRoute (held);
    const test_support::FullAcceptQueuePort hanging;

    // Both limits far beyond the wait below: only shutdown() can end the calls in time.
    auto configuration = configurationFor (service, hanging.port());
    configuration.requestTimeLimit = std::chrono::milliseconds (120000);
    configuration.reachabilityTimeLimit = std::chrono::milliseconds (120000);
    auto facade = std::make_unique<AKAPIWrapper> ("VST3", configuration, fixedClient());

    std::string roomsOutcome;
    std::atomic<bool> probeResult { true };
    std::thread roomsCaller ([&] { roomsOutcome = rooms (*facade); });
    std::thread probeCaller ([&] { probeResult = facade->isInternetAvailable(); });
    // If an assertion below returns early, the guard calls shutdown so the blocked threads can end
    // and be joined; destroying a joinable std::thread terminates the process.
    const testsupport::JoinOnExit joinCallers ({ &roomsCaller, &probeCaller }, [&] { facade->shutdown(); });
    // Returns once the rooms request is held at the service.
    ASSERT_TRUE (service.waitForHeld (1));
    std::this_thread::sleep_for (std::chrono::milliseconds (100)); // let the probe start its connect

    const auto start = Clock::now();
    // shutdown ends the held request and the hanging connect, and the joins return only after
    // that.
    facade->shutdown();
    roomsCaller.join();
    probeCaller.join();
    const auto callsEnded = Clock::now() - start;

    // The ended rooms call calls back once with nothing and false, and both the probe and isOnline
    // report unreachable.
    EXPECT_EQ (roomsOutcome, "calls=1 ids= thread=caller result=false");
    EXPECT_FALSE (probeResult);
    EXPECT_FALSE (facade->isOnline());

    // From now on every call fails at once, without a request.
    service.clearRequests();
    // After shutdown, calls fail without sending a request.
    EXPECT_EQ (rooms (*facade), "calls=1 ids= thread=caller result=false");
    EXPECT_EQ (latestNews (*facade), "calls=0");
    EXPECT_FALSE (facade->userLogin (StandInContentService::knownUser, StandInContentService::knownPassword).loginSuccessful);
    EXPECT_FALSE (facade->isInternetAvailable());
    EXPECT_TRUE (service.requests().empty());

    // Destroying the facade after shutdown; the elapsed time is printed, not checked.
    facade.reset();
    const auto destroyed = Clock::now() - start;
    // The only bound on time is 60 seconds, half the 120-second limits, so shutdown must be what
    // ended the calls.
    EXPECT_LT (callsEnded, std::chrono::seconds (60));
    std::cout << "[ measured ] calls ended " << std::chrono::duration_cast<std::chrono::milliseconds> (callsEnded).count()
              << " ms after shutdown(), the destructor returned after " << std::chrono::duration_cast<std::chrono::milliseconds> (destroyed).count() << " ms" << std::endl;

    // The destructor alone: it ends a held call and returns only once that call is over,
    // its callback on the calling thread included.
    service.clearRequests();
    facade = std::make_unique<AKAPIWrapper> ("VST3", configuration, fixedClient());
    std::atomic<bool> callbackDone { false };
    std::atomic<bool> callResult { true };
    std::thread caller ([&] {
        callResult = facade->getRoomPreviews ([&] (const std::vector<SpaceContentDescription>&) {
            std::this_thread::sleep_for (std::chrono::milliseconds (200));
            callbackDone = true;
        });
    });
    // The same guard, for the second caller thread.
    const testsupport::JoinOnExit joinCaller ({ &caller }, [&] { facade->shutdown(); });
    // 2 here because the rooms request earlier was the first one held.
    ASSERT_TRUE (service.waitForHeld (2));
    const auto destroying = Clock::now();
    // reset runs the destructor without an earlier shutdown. callbackDone is checked right after,
    // so the destructor returned only once the 200 ms callback had finished.
    facade.reset();
    EXPECT_TRUE (callbackDone);
    caller.join();
    // The call that the destructor ended reports failure.
    EXPECT_FALSE (callResult);
    std::cout << "[ measured ] the destructor with a held call returned after "
              << std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - destroying).count() << " ms (the call's callback sleeps 200 ms)" << std::endl;
}

TEST (AKAPIWrapper, NoSecretReachesTheLogList)
{
    // Distinctive texts, so searching the log for each cannot match by chance.
    const std::string accessToken = "acc-5b1e77d0c2f4";
    const std::string refreshedToken = "ref-91aa03fe66b8";
    const std::string wrongPassword = "wrong-pass-4471-x";

    StandInContentService service;
    const auto facade = facadeFor (service);
    // Cleared after the facade is made, so only messages from the calls below are checked.
    LogList::clear();

    service.setReply ("POST", "/user/login", json (R"({"current_user":{"uid":42},"token":")" + accessToken + R"(","logout_token":"lo-77aa"})"));
    EXPECT_TRUE (facade->userLogin (StandInContentService::knownUser, StandInContentService::knownPassword).loginSuccessful);
    service.setReply ("POST", "/user/refresh", json (R"({"token":")" + refreshedToken + R"("})"));
    EXPECT_TRUE (facade->refreshTokens());

    // Failures whose replies carry the secrets back.
    service.setReply ("POST", "/user/login", Reply::text (401, "Unauthorized", "application/json", R"({"message":"bad password )" + wrongPassword + R"(","token":")" + accessToken + R"("})"));
    EXPECT_FALSE (facade->userLogin (StandInContentService::knownUser, wrongPassword).loginSuccessful);
    facade->setAuthorizationHeader (sessionWith (refreshedToken));
    service.setReply ("GET", "/news", Reply::text (401, "Unauthorized", "application/json", R"({"message":"token )" + refreshedToken + R"( expired"})"));
    EXPECT_EQ (latestNews (*facade), "calls=0");

    const auto messages = LogList::getMessages();
    // Checks each secret against each message, then that no message was logged at all.
    for (const auto& secret : { std::string (StandInContentService::knownPassword), wrongPassword, accessToken, refreshedToken })
        for (const auto& message : messages)
            EXPECT_FALSE (message.contains (secret)) << message;
    EXPECT_EQ (messages.size(), 0);
}

TEST (AKAPIWrapper, AReplyTooLargeFailsItsCallAndIsLogged)
{
    // A reply body of 2^30 bytes, far above the 8 MiB reply limit.
    test_support::EndlessReplyPort endlessBody (std::uint64_t (1) << 30, false);
    test_support::EndlessHeaderPort endlessHeader;
    const std::pair<std::string, juce::String> cases[] {
        { endlessBody.baseUrl(), "Content service: The reply to GET /rooms is larger than the 8 MiB a reply may have" },
        { endlessHeader.baseUrl(), "Content service: The reply to GET /rooms has a header larger than the 64 KiB a reply's header may have" },
    };
    for (const auto& [baseUrl, logged] : cases)
    {
        SCOPED_TRACE (baseUrl);
        ServiceConfiguration configuration;
        configuration.baseUrl = baseUrl;
        configuration.reachabilityHost = "127.0.0.1";
        configuration.reachabilityPort = test_support::unusedLoopbackPort();
        AKAPIWrapper facade ("VST3", configuration, fixedClient());
        LogList::clear();

        int callbacks = 0;
        // The callback still runs once, with an empty list, when the reply is refused.
        EXPECT_FALSE (facade.getRoomPreviews ([&callbacks] (const std::vector<SpaceContentDescription>& previews) {
            ++callbacks;
            EXPECT_TRUE (previews.empty());
        }));
        EXPECT_EQ (callbacks, 1);
        EXPECT_FALSE (AKAPIWrapper::lastCallGotNoReply()) << "a reply came, and was refused";
        // Exactly one log message per case, naming the method, the route and the limit that was
        // exceeded.
        EXPECT_EQ (LogList::getMessages(), juce::StringArray ({ logged }));
    }
}

TEST (AKAPIWrapper, RefreshAnsweredAfterALogOutDoesNotSignTheUserBackIn)
{
    StandInContentService service;
    const auto facade = facadeFor (service);
    facade->setAuthorizationHeader (sessionWith ("T1"));
    // Holds the refresh reply, so the session can be cleared while the refresh is in flight.
    Reply held = service.defaultReply ("POST", "/user/refresh");
    held.hold = true;
    service.setReply ("POST", "/user/refresh", held);

    std::atomic<bool> refreshed { true };
    std::thread refresher ([&] { refreshed = facade->refreshTokens(); });
    const testsupport::JoinOnExit joinRefresher ({ &refresher }, [&] { facade->shutdown(); });
    ASSERT_TRUE (service.waitForHeld (1));
    // clearTokens runs while the refresh waits; releasing the reply afterwards delivers the new
    // token too late.
    facade->clearTokens();
    service.releaseHeld();
    refresher.join();

    // The late reply is not applied: refresh reports false and no token is installed.
    EXPECT_FALSE (refreshed);
    EXPECT_FALSE (facade->hasAccessToken());
    service.clearRequests();
    nextRequest (*facade);
    // The following request goes out without Authorization.
    EXPECT_EQ (requestLog (service), (std::vector<std::string> { "GET /news -" }));
}

TEST (AKAPIWrapper, RefreshRacingFourRequestersKeepsSessionAndHeaderWhole)
{
    StandInContentService service;
    const auto facade = facadeFor (service);
    facade->setAuthorizationHeader (sessionWith ("T1"));

    // 4 threads of 12 calls each. (t + i) % 4 cycles each thread through the four operations from
    // a different starting point, so the operations overlap.
    constexpr int requesters = 4;
    constexpr int callsEach = 12;
    std::atomic<int> failures { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < requesters; ++t)
    {
        threads.emplace_back ([&, t] {
            for (int i = 0; i < callsEach; ++i)
            {
                switch ((t + i) % 4)
                {
                    case 0: facade->checkLoginStatus(); break;
                    case 1:
                        if (rooms (*facade) != "calls=1 ids=1042,1077 thread=caller result=true")
                            ++failures;
                        break;
                    case 2:
                    {
                        const auto session = facade->getTokens();
                        // A session read must be whole: user 42, a token of T1 or T2, and
                        // hasFreshTokens agreeing with the copy's isFresh.
                        if (session.user_id != 42 || (session.token != "T1" && session.token != "T2") || facade->hasFreshTokens() != session.isFresh())
                            ++failures;
                        break;
                    }
                    default:
                        if (latestNews (*facade) != "calls=1 id=77 read=true thread=worker")
                            ++failures;
                        break;
                }
            }
        });
    }
    // 8 rounds of refreshing to T2 and resetting to T1 while the requesters run.
    for (int round = 0; round < 8; ++round)
    {
        if (! facade->refreshTokens())
            ++failures;
        facade->setAuthorizationHeader (sessionWith ("T1"));
    }
    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ (failures.load(), 0);
    // Every request carried one whole Authorization value, "Bearer T1" or "Bearer T2", never a mix
    // or none.
    for (const auto& request : service.requests())
        EXPECT_TRUE (request.header ("Authorization") == std::optional<std::string> ("Bearer T1") || request.header ("Authorization") == std::optional<std::string> ("Bearer T2"))
            << request.route() << " " << request.header ("Authorization").value_or ("-");
}
