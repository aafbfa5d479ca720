// Every operation against the stand-in content service: what goes on the wire, and what each
// kind of reply becomes.

#include "ClientTestSupport.h"

#include <gtest/gtest.h>

#include <optional>

using namespace client_test;
using test_support::StandInContentService;
using Reply = StandInContentService::Reply;

namespace
{

using Call = std::function<pplx::task<std::string> (ServiceClient&)>;

std::shared_ptr<model::TrackEvent> loginEvent()
{
    auto attribute = std::make_shared<model::TrackEvent_event_attributes_inner>();
    attribute->setName ("session_duration");
    attribute->setValue ("12");
    auto event = std::make_shared<model::TrackEvent>();
    event->setEventType ("login");
    event->setUserId (42);
    event->setEventAttributes ({ attribute });
    return event;
}

// A contentType with no value means the request must carry no Content-Type header at all.
struct WireCase
{
    const char* operation;
    Call call;
    const char* method;
    std::string route;
    std::string userAgent;
    std::string body;
    std::optional<std::string> contentType;
};

} // namespace

TEST (ApiOperations, EachOperationSendsItsRequest)
{
    const std::string argumentAgent = "Agent/2 (argument)";
    const std::string configured = ServiceClient::configuredUserAgent;
    const std::string json = "application/json";

    // Bodies are compared as exact text, so JSON keys must arrive in the order shown; userRefresh
    // posts the literal "null" with a JSON type, while the other bodiless operations send no body
    // and no Content-Type.
    const std::vector<WireCase> cases {
        { "userLogin", [&] (ServiceClient& c) { return summarised (c.user.userLogin (argumentAgent, knownLogin())); }, "POST", "/user/login", argumentAgent, "{\"password\":\"correct-horse-battery\",\"username\":\"listener@example.test\"}", json },
        { "userLogout", [&] (ServiceClient& c) { return summarised (c.user.userLogout (argumentAgent)); }, "POST", "/user/logout", argumentAgent, "", std::nullopt },
        { "userLoginstatus", [&] (ServiceClient& c) { return summarised (c.user.userLoginstatus (argumentAgent)); }, "GET", "/user/loginstatus", argumentAgent, "", std::nullopt },
        { "userRefresh", [&] (ServiceClient& c) { return summarised (c.user.userRefresh (argumentAgent)); }, "POST", "/user/refresh", argumentAgent, "null", json },
        { "findCompensationsBundle", [&] (ServiceClient& c) { return summarised (c.bundles.findCompensationsBundle (argumentAgent)); }, "GET", "/compensationsbundle", argumentAgent, "", std::nullopt },
        { "findAllBinauralProfiles", [&] (ServiceClient& c) { return summarised (c.profiles.findAllBinauralProfiles (argumentAgent)); }, "GET", "/binauralprofiles", argumentAgent, "", std::nullopt },
        { "getUpdate", [&] (ServiceClient& c) { return summarised (c.update.getUpdate (argumentAgent)); }, "GET", "/update/software", argumentAgent, "", std::nullopt },
        // An empty argument is sent empty; the configuration's text does not stand in for it.
        { "findAllHeadphoneEmulations", [&] (ServiceClient& c) { return summarised (c.headphones.findAllHeadphoneEmulations ("")); }, "GET", "/headphoneEmulations", "", "", std::nullopt },
        // The one operation without a user-agent argument sends the configuration's.
        { "downloadHeadphoneEmulationData", [&] (ServiceClient& c) { return summarised (c.headphones.downloadHeadphoneEmulationData (7)); }, "GET", "/headphoneEmulations/id/7/download", configured, "", std::nullopt },
        { "findAllRooms", [&] (ServiceClient& c) { return summarised (c.rooms.findAllRooms (argumentAgent)); }, "GET", "/rooms", argumentAgent, "", std::nullopt },
        { "getRoomById", [&] (ServiceClient& c) { return summarised (c.rooms.getRoomById (5, argumentAgent)); }, "GET", "/rooms/id/5", argumentAgent, "", std::nullopt },
        { "downloadRoomData", [&] (ServiceClient& c) { return summarised (c.rooms.downloadRoomData (42, argumentAgent)); }, "GET", "/rooms/id/42/download", argumentAgent, "", std::nullopt },
        { "downloadRoomData", [&] (ServiceClient& c) { return summarised (c.rooms.downloadRoomData (-5, argumentAgent)); }, "GET", "/rooms/id/-5/download", argumentAgent, "", std::nullopt },
        { "getNews", [&] (ServiceClient& c) { return summarised (c.news.getNews (argumentAgent)); }, "GET", "/news", argumentAgent, "", std::nullopt },
        { "trackEvent", [&] (ServiceClient& c) { return summarised (c.track.trackEvent (argumentAgent, loginEvent())); }, "POST", "/track", argumentAgent, "{\"event_attributes\":[{\"name\":\"session_duration\",\"value\":\"12\"}],\"event_type\":\"login\",\"user_id\":42}", json },
    };

    for (const auto& wire : cases)
    {
        SCOPED_TRACE (std::string (wire.operation) + " " + wire.route);
        // A new service per row keeps the request log at exactly one entry.
        StandInContentService service;
        ServiceClient client (service);
        // The defaults include a conflicting Accept, so the checks below show the operation's own
        // values win.
        client.configuration->setDefaultHeader ("Authorization", "Bearer T1");
        // A default "Accept" never reaches the wire: the operation's value replaces it.
        client.configuration->setDefaultHeader ("Accept", "text/html");

        const Outcome outcome = outcomeOf ([&] { return wire.call (client); });
        EXPECT_EQ (outcome.kind, "ok") << outcome.message;

        const auto requests = service.requests();
        ASSERT_EQ (requests.size(), 1u);
        const auto& request = requests.front();
        EXPECT_EQ (request.method, wire.method);
        EXPECT_EQ (request.path, std::string (StandInContentService::servicePath) + wire.route);
        EXPECT_EQ (request.query, "");
        EXPECT_EQ (request.header ("Accept"), std::optional<std::string> ("application/json"));
        EXPECT_EQ (request.header ("User-Agent"), std::optional<std::string> (wire.userAgent));
        EXPECT_EQ (request.header ("Authorization"), std::optional<std::string> ("Bearer T1"));
        EXPECT_EQ (request.body, wire.body);
        EXPECT_EQ (request.header ("Content-Type"), wire.contentType);
    }
}

// A User-Agent set among the default headers is replaced by the operation's argument, not sent
// beside it.
TEST (ApiOperations, DefaultUserAgentHeaderIsReplacedByTheArgument)
{
    StandInContentService service;
    ServiceClient client (service);
    client.configuration->setDefaultHeader ("User-Agent", "from the defaults");

    EXPECT_EQ (outcomeOf ([&] { return summarised (client.user.userLoginstatus ("from the argument")); }).kind, "ok");

    ASSERT_EQ (service.requests().size(), 1u);
    EXPECT_EQ (service.requests()[0].header ("User-Agent"), std::optional<std::string> ("from the argument"));
}

namespace
{

struct ReplyCase
{
    const char* what;
    const char* operation;
    Reply reply;
    // Only apiFailure outcomes carry a status and content; the message is not compared for
    // json_exception rows.
    Outcome expected;
};

const std::map<std::string, Call>& operationsByName()
{
    // Built on the first call as a function-local static and shared by every row; each call uses
    // the agent "ua".
    static const std::map<std::string, Call> operations {
        { "userLogin", [] (ServiceClient& c) { return summarised (c.user.userLogin ("ua", knownLogin())); } },
        { "userLogout", [] (ServiceClient& c) { return summarised (c.user.userLogout ("ua")); } },
        { "userLoginstatus", [] (ServiceClient& c) { return summarised (c.user.userLoginstatus ("ua")); } },
        { "findCompensationsBundle", [] (ServiceClient& c) { return summarised (c.bundles.findCompensationsBundle ("ua")); } },
        { "findAllBinauralProfiles", [] (ServiceClient& c) { return summarised (c.profiles.findAllBinauralProfiles ("ua")); } },
        { "getUpdate", [] (ServiceClient& c) { return summarised (c.update.getUpdate ("ua")); } },
        { "findAllHeadphoneEmulations", [] (ServiceClient& c) { return summarised (c.headphones.findAllHeadphoneEmulations ("ua")); } },
        { "findAllRooms", [] (ServiceClient& c) { return summarised (c.rooms.findAllRooms ("ua")); } },
        { "getRoomById", [] (ServiceClient& c) { return summarised (c.rooms.getRoomById (5, "ua")); } },
        { "downloadRoomData", [] (ServiceClient& c) { return summarised (c.rooms.downloadRoomData (42, "ua")); } },
        { "getNews", [] (ServiceClient& c) { return summarised (c.news.getNews ("ua")); } },
        { "trackEvent", [] (ServiceClient& c) { return summarised (c.track.trackEvent ("ua", loginEvent())); } },
    };
    return operations;
}

// Builds a Reply field by field so a row can set any status and reason, or leave the content type
// unset with nullopt.
Reply withType (int status, const std::string& reason, std::optional<std::string> contentType, const std::string& body)
{
    Reply reply;
    reply.status = status;
    reply.reason = reason;
    reply.contentType = std::move (contentType);
    reply.body = body;
    return reply;
}

// Fields go in the order kind, thrownAtCall, status, message, content, result.
Outcome ok (const std::string& result) { return { "ok", false, 0, "", "", result }; }
Outcome jsonFailure() { return { "json_exception", false, 0, "", "", "" }; }
Outcome apiFailure (int status, const std::string& message, const std::string& content) { return { "ApiException", false, status, message, content, "" }; }

// nested(3) is "[[[]]]"; nested(5000) is 10,000 characters with 5000 levels, which its row expects
// to fail with json_exception.
std::string nested (int depth) { return std::string (depth, '[') + std::string (depth, ']'); }

} // namespace

TEST (ApiOperations, RepliesBecomeResultsOrFailuresByKind)
{
    const std::string json = "application/json";
    // 401 and 404 fail with the reason and the body as content whatever the type, while 399 goes
    // on to the type check, where a non-JSON type (a charset suffix is allowed) fails with status
    // 500 and only then is JSON parsed. With no Content-Type the check passes but the text reads
    // empty, so parsing fails, and userLogout, which parses nothing, returns "". A non-object list
    // element becomes an empty model: [7,{"name":"x"}] summarises as [{},{"name":"x"}].
    const std::vector<ReplyCase> cases {
        { "an empty array is an empty list", "findAllRooms", withType (200, "", json, "[]"), ok ("[]") },
        { "an object where a list is expected", "findAllBinauralProfiles", withType (200, "", json, "{\"id\":1}"), jsonFailure() },
        { "list order is kept", "findCompensationsBundle", withType (200, "", json, "[{\"id\":3},{\"id\":1},{\"id\":2}]"), ok ("[{\"id\":3},{\"id\":1},{\"id\":2}]") },
        { "a non-object element is still appended", "findAllHeadphoneEmulations", withType (200, "", json, "[7,{\"name\":\"x\"}]"), ok ("[{},{\"name\":\"x\"}]") },
        { "a partial model is returned", "userLogin", withType (200, "", json, "{\"token\":\"X\",\"current_user\":null}"), ok ("{\"token\":\"X\"}") },
        { "401 carries status, reason and body", "userLoginstatus", withType (401, "Unauthorized", json, "{\"message\":\"expired\"}"), apiFailure (401, "error calling userLoginstatus: Unauthorized", "{\"message\":\"expired\"}") },
        { "404 whatever its content type", "downloadRoomData", withType (404, "Not Found", "text/html", "<p>gone</p>"), apiFailure (404, "error calling downloadRoomData: Not Found", "<p>gone</p>") },
        { "401 on the news", "getNews", withType (401, "Unauthorized", json, ""), apiFailure (401, "error calling getNews: Unauthorized", "") },
        { "HTML where JSON is expected", "findAllRooms", withType (200, "", "text/html", "<html/>"), apiFailure (500, "error calling findAllRooms: unexpected response type: text/html", "<html/>") },
        { "HTML to a posted event", "trackEvent", withType (200, "", "text/html", "<html/>"), apiFailure (500, "error calling trackEvent: unexpected response type: text/html", "<html/>") },
        { "a charset suffix passes", "getNews", withType (200, "", "application/json; charset=utf-8", "{\"id\":77}"), ok ("{\"id\":77}") },
        { "399 goes on to the content-type check", "getUpdate", withType (399, "Odd", "text/plain", "v"), apiFailure (500, "error calling getUpdate: unexpected response type: text/plain", "v") },
        { "399 with JSON passes", "getUpdate", withType (399, "Odd", json, "{\"version\":\"2.0.0\"}"), ok ("{\"version\":\"2.0.0\"}") },
        { "no Content-Type: the text reads empty", "getRoomById", withType (200, "", std::nullopt, "{\"id\":5}"), jsonFailure() },
        { "no Content-Type: log-out reads nothing", "userLogout", withType (200, "", std::nullopt, "whatever"), ok ("") },
        { "log-out checks the type too", "userLogout", withType (200, "", "text/plain", "bye"), apiFailure (500, "error calling userLogout: unexpected response type: text/plain", "bye") },
        { "an empty object is a model with nothing set", "trackEvent", withType (200, "", json, "{}"), ok ("{}") },
        { "not JSON", "getNews", withType (200, "", json, "{\"id\":"), jsonFailure() },
        { "nesting beyond the parser's limit", "findAllRooms", withType (200, "", json, nested (5000)), jsonFailure() },
    };

    StandInContentService service;
    // One service and client serve every row; the reply is replaced before each call.
    ServiceClient client (service);
    for (const auto& replyCase : cases)
    {
        SCOPED_TRACE (std::string (replyCase.operation) + ": " + replyCase.what);
        service.setReplyForEveryRoute (replyCase.reply);
        const Outcome outcome = outcomeOf ([&] { return operationsByName().at (replyCase.operation) (client); });
        EXPECT_EQ (outcome.kind, replyCase.expected.kind) << outcome.message;
        // These calls fail, if at all, inside the returned task, never at the call itself.
        EXPECT_FALSE (outcome.thrownAtCall);
        EXPECT_EQ (outcome.status, replyCase.expected.status);
        // json_exception messages come from the parser, so their text is not pinned.
        if (outcome.kind != "json_exception")
        {
            EXPECT_EQ (outcome.message, replyCase.expected.message);
        }
        EXPECT_EQ (outcome.content, replyCase.expected.content);
        EXPECT_EQ (outcome.result, replyCase.expected.result);
    }
}

// A null model for a required body throws from the operation itself, with status 400 and a message
// naming the parameter and the Api class, and no request is sent.
TEST (ApiOperations, MissingRequiredBodyFailsBeforeAnythingIsSent)
{
    StandInContentService service;
    ServiceClient client (service);

    const std::vector<std::pair<Call, std::string>> cases {
        { [] (ServiceClient& c) { return summarised (c.user.userLogin ("ua", nullptr)); }, "Missing required parameter 'userLoginInfo' when calling UserApi->userLogin" },
        { [] (ServiceClient& c) { return summarised (c.track.trackEvent ("ua", nullptr)); }, "Missing required parameter 'trackEvent' when calling TrackApi->trackEvent" },
    };
    for (const auto& [call, text] : cases)
    {
        SCOPED_TRACE (text);
        // The binding is captured through the init-capture &call = call, because a structured
        // binding cannot be captured by name before C++20.
        const Outcome outcome = outcomeOf ([&, &call = call] { return call (client); });
        EXPECT_EQ (outcome.kind, "ApiException");
        EXPECT_TRUE (outcome.thrownAtCall);
        EXPECT_EQ (outcome.status, 400);
        EXPECT_EQ (outcome.message, text);
        EXPECT_EQ (outcome.content, "<no content>");
    }
    EXPECT_TRUE (service.requests().empty());
}

// The default routes behave as a small backend: the known login gives user 42 with token T1, the
// login status is 1 only for Bearer T1, refresh hands out T2, and a wrong password gets 401.
TEST (ApiOperations, DefaultServiceAnswersTheKnownUserAndItsTokens)
{
    StandInContentService service;
    ServiceClient client (service);

    const auto user = client.user.userLogin ("ua", knownLogin()).get();
    ASSERT_NE (user->getCurrentUser(), nullptr);
    EXPECT_EQ (user->getCurrentUser()->getUid(), 42);
    EXPECT_EQ (user->getToken(), "T1");

    const auto statusWith = [&] (const std::string& authorization) {
        // The default header is rewritten before each status call, so each call carries the token
        // passed in.
        client.configuration->setDefaultHeader ("Authorization", authorization);
        return client.user.userLoginstatus ("ua").get()->getStatus();
    };
    EXPECT_EQ (statusWith ("Bearer T1"), 1);
    EXPECT_EQ (statusWith ("Bearer T2"), 0);
    EXPECT_EQ (client.user.userRefresh ("ua").get()->getToken(), "T2");

    auto wrongPassword = knownLogin();
    wrongPassword->setPassword ("wrong");
    const Outcome refused = outcomeOf ([&] { return summarised (client.user.userLogin ("ua", wrongPassword)); });
    EXPECT_EQ (refused.kind, "ApiException");
    EXPECT_EQ (refused.status, 401);

    // Catalogue links lead to the stand-in's own files.
    const auto rooms = client.rooms.findAllRooms ("ua").get();
    ASSERT_EQ (rooms.size(), 2u);
    // Catalogue links are built from the service's own fileUrl, so they can be compared without
    // knowing the service's port.
    EXPECT_EQ (rooms[0]->getTileImage(), service.fileUrl ("rooms/1042/tile.png"));
    EXPECT_EQ (client.rooms.downloadRoomData (1042, "ua").get()->getZipFileLink(), service.fileUrl ("rooms/1042.zip"));
}
