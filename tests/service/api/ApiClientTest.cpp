// The shared configuration and the request dispatch, against the stand-in content service.

#include "ClientTestSupport.h"
#include "service/model/JsonBody.h"
#include "support/EndlessHeaderPort.h"
#include "support/EndlessReplyPort.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <optional>

using namespace client_test;
using test_support::StandInContentService;
using Reply = StandInContentService::Reply;

namespace
{

using StringMap = std::map<utility::string_t, utility::string_t>;
using FileMap = std::map<utility::string_t, std::shared_ptr<model::HttpContent>>;

// Checks the shared ApiConfiguration and the request dispatch of ApiClient::callApi against a
// StandInContentService, which records each request it receives and answers with replies a test
// sets per route or for every route. Each test builds a ServiceClient over the service, calls
// through it, and then checks either the recorded requests or the Outcome that outcomeOf makes of
// the call, compared by kind, status, message, content and result. Two port helpers play servers
// that send an endless body or an endless header, so the reply and header bounds are tested over a
// real socket. filePart and jsonBody build the request pieces the dispatch cases need.
std::shared_ptr<model::HttpContent> filePart (const std::string& name, const std::string& fileName, const std::string& type, const std::string& data)
{
    auto part = std::make_shared<model::HttpContent>();
    // The part is always a form-data part; the name given here is not the one sent, since the
    // multipart case below shows the file map's key is used instead.
    part->setContentDisposition ("form-data");
    part->setName (name);
    part->setFileName (fileName);
    part->setContentType (type);
    // The stream is built from the whole std::string, so embedded NUL bytes, like those in the
    // multipart case, are kept.
    part->setData (std::make_shared<std::stringstream> (data));
    return part;
}

// An empty JSON object is enough to make a request carry a body, which the dispatch checks set
// against form and file parameters.
std::shared_ptr<model::IHttpBody> jsonBody() { return std::make_shared<model::JsonBody> (web::json::value::object()); }

} // namespace

// Pins the settings every client starts from; the zero redirect count is what
// RedirectsAreNotFollowed relies on.
TEST (ApiConfiguration, StartsEmptyWithSafeHttpSettings)
{
    const api::ApiConfiguration configuration;
    EXPECT_EQ (configuration.getBaseUrl(), "");
    EXPECT_EQ (configuration.getUserAgent(), "");
    EXPECT_TRUE (configuration.getDefaultHeaders().empty());
    EXPECT_TRUE (configuration.getApiKeys().empty());
    EXPECT_FALSE (configuration.getCancellationToken().is_cancelable());

    const auto& http = configuration.getHttpConfig();
    EXPECT_EQ (http.timeout<std::chrono::seconds>(), std::chrono::seconds (30));
    EXPECT_TRUE (http.validate_certificates());
    EXPECT_EQ (http.max_redirects(), 0u);

    // setRequestTimeout must change only the timeout: 2500 ms reads back as 2500 ms, while the
    // certificate check and the zero redirect count stay as they were.
    api::ApiConfiguration shortened;
    shortened.setRequestTimeout (std::chrono::milliseconds (2500));
    EXPECT_EQ (shortened.getHttpConfig().timeout<std::chrono::milliseconds>(), std::chrono::milliseconds (2500));
    EXPECT_TRUE (shortened.getHttpConfig().validate_certificates());
    EXPECT_EQ (shortened.getHttpConfig().max_redirects(), 0u);
}

TEST (ApiConfiguration, DefaultHeadersChangeOnlyThroughTheSettersAndAreReadAsCopies)
{
    api::ApiConfiguration configuration;
    configuration.setDefaultHeader ("Authorization", "Bearer T1");
    // This copy must not change when the setters run afterwards, which shows the getter hands back
    // a value and not a view of the stored map.
    const StringMap before = configuration.getDefaultHeaders();

    configuration.setDefaultHeader ("Authorization", "Bearer T2");
    // Names are compared exactly, so the lower-case name becomes a second entry beside
    // "Authorization" instead of replacing it.
    configuration.setDefaultHeader ("authorization", "exact names: a second header");
    EXPECT_EQ (before, (StringMap { { "Authorization", "Bearer T1" } }));
    EXPECT_EQ (configuration.getDefaultHeaders(), (StringMap { { "Authorization", "Bearer T2" }, { "authorization", "exact names: a second header" } }));

    configuration.removeDefaultHeader ("authorization");
    // Removing a name that was never set is accepted and changes nothing.
    configuration.removeDefaultHeader ("X-Never-Set");
    EXPECT_EQ (configuration.getDefaultHeaders(), (StringMap { { "Authorization", "Bearer T2" } }));
}

TEST (ApiClient, ParameterToStringIsPlainDecimal)
{
    // The extremes check that no sign or digit is lost: the minimum, whose magnitude has no
    // positive int64_t, must still print all 19 digits after the minus sign.
    const std::vector<std::pair<int64_t, std::string>> cases {
        { -5, "-5" },
        { 0, "0" },
        { 42, "42" },
        { std::numeric_limits<int64_t>::max(), "9223372036854775807" },
        { std::numeric_limits<int64_t>::min(), "-9223372036854775808" },
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ (api::ApiClient::parameterToString (value), text);
}

TEST (ApiClient, NeedsAConfiguration)
{
    // A client without a configuration is refused when it is built, with invalid_argument, not on
    // first use.
    EXPECT_THROW (api::ApiClient (nullptr), std::invalid_argument);
}

// Descriptions the client cannot turn into a request must throw from callApi itself, before any
// task exists, as an ApiException with status 400 and the content "<no content>".
TEST (ApiClient, RequestDescriptionsThatCannotBeSentFailAtTheCall)
{
    StandInContentService service;
    ServiceClient client (service);
    const FileMap file { { "upload", filePart ("upload", "a.bin", "application/octet-stream", "data") } };
    const StringMap form { { "note", "hello" } };

    struct Case
    {
        std::shared_ptr<model::IHttpBody> body;
        StringMap form;
        FileMap files;
        std::string contentType;
        std::string text;
    };
    // The rows are a body with form fields, a body with files, files with a multipart type that
    // carries a boundary suffix, and files with a JSON type; the suffixed multipart type is
    // refused as well.
    const std::vector<Case> cases {
        { jsonBody(), form, {}, "application/json", "Cannot have body and form params" },
        { jsonBody(), {}, file, "multipart/form-data", "Cannot have body and file params" },
        { nullptr, {}, file, "multipart/form-data; boundary=x", "Operations with file parameters must be called with multipart/form-data" },
        { nullptr, form, file, "application/json", "Operations with file parameters must be called with multipart/form-data" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text + " / " + c.contentType);
        // outcomeOf is given a lambda, so it can tell a throw from the call (thrownAtCall) from a
        // failure of the returned task; the continuation maps the reply to an empty string only to
        // give the task a string result.
        const Outcome outcome = outcomeOf ([&] {
            return client.client->callApi ("/echo", "POST", {}, c.body, {}, c.form, c.files, c.contentType).then ([] (web::http::http_response) { return std::string(); });
        });
        EXPECT_EQ (outcome.kind, "ApiException");
        EXPECT_TRUE (outcome.thrownAtCall);
        EXPECT_EQ (outcome.status, 400);
        EXPECT_EQ (outcome.message, c.text);
        EXPECT_EQ (outcome.content, "<no content>");
    }

    // An unclosed brace in the path makes URI building fail at the call with the library's
    // uri_exception, not an ApiException.
    const Outcome badPath = outcomeOf ([&] {
        return client.client->callApi ("/rooms/{roomId", "GET", {}, nullptr, {}, {}, {}, "application/json").then ([] (web::http::http_response) { return std::string(); });
    });
    EXPECT_EQ (badPath.kind, "uri_exception");
    EXPECT_TRUE (badPath.thrownAtCall);

    // None of the refused descriptions reached the service.
    EXPECT_TRUE (service.requests().empty());
}

// Each row sends form fields under a different content type and checks how the service received
// them.
TEST (ApiClient, BodyCasesArriveAsBuilt)
{
    StandInContentService service;
    ServiceClient client (service);

    struct Case
    {
        const char* what;
        StringMap query;
        StringMap form;
        FileMap files;
        std::string contentType;
        std::string expectedType;
        std::string expectedBody; // for the multipart case: see the parts
        std::string expectedQuery;
    };
    // JSON form fields become one JSON object of strings; URL-encoded fields are percent-encoded
    // with a space as %20, and so is the query, so "a b&c" arrives as "a%20b%26c". The multipart
    // file data starts with a NUL byte to show binary content is carried unchanged.
    const std::vector<Case> cases {
        { "JSON form", {}, { { "a", "1" }, { "b", "x y" } }, {}, "application/json", "application/json", "{\"a\":\"1\",\"b\":\"x y\"}", "" },
        { "URL-encoded form", { { "q", "a b&c" } }, { { "a", "1 2" }, { "b", "&=" } }, {}, "application/x-www-form-urlencoded", "application/x-www-form-urlencoded", "a=1%202&b=%26%3D", "q=a%20b%26c" },
        { "multipart form", {}, { { "note", "hello" } }, { { "upload", filePart ("ignored", "a.bin", "application/octet-stream", std::string ("\0\x01zip", 5)) } }, "multipart/form-data", "multipart/form-data; boundary=", "", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // One service serves all rows, so its log is cleared to keep exactly one request per row.
        service.clearRequests();
        client.client->callApi ("/echo", "POST", c.query, nullptr, {}, c.form, c.files, c.contentType).get();

        const auto requests = service.requests();
        ASSERT_EQ (requests.size(), 1u);
        const auto& request = requests.front();
        EXPECT_EQ (request.path, std::string (StandInContentService::servicePath) + "/echo");
        EXPECT_EQ (request.query, c.expectedQuery);
        // Only the prefix of Content-Type is compared, because the multipart type ends with a
        // boundary the client picks.
        EXPECT_EQ (request.header ("Content-Type").value_or ("").substr (0, c.expectedType.size()), c.expectedType);
        if (c.files.empty())
        {
            EXPECT_EQ (request.body, c.expectedBody);
            continue;
        }
        // Two parts: the form field first, then the file; the field part carries no file name.
        ASSERT_EQ (request.parts.size(), 2u);
        EXPECT_EQ (request.parts[0].name, "note");
        EXPECT_EQ (request.parts[0].fileName, "");
        EXPECT_EQ (request.parts[0].data, "hello");
        EXPECT_EQ (request.parts[1].name, "upload"); // the map's name, not the part's own
        EXPECT_EQ (request.parts[1].fileName, "a.bin");
        EXPECT_EQ (request.parts[1].contentType, "application/octet-stream");
        EXPECT_EQ (request.parts[1].data, std::string ("\0\x01zip", 5));
    }
}

// A User-Agent header parameter, even an empty one given in lower case, replaces the configured
// user agent; without one the configured value is sent.
TEST (ApiClient, ConfiguredUserAgentOnlyWhenNoHeaderParameterNamesOne)
{
    StandInContentService service;
    ServiceClient client (service);
    client.client->callApi ("/a", "GET", {}, nullptr, {}, {}, {}, "application/json").get();
    client.client->callApi ("/b", "GET", {}, nullptr, { { "user-agent", "" } }, {}, {}, "application/json").get();

    const auto requests = service.requests();
    ASSERT_EQ (requests.size(), 2u);
    EXPECT_EQ (requests[0].header ("User-Agent"), std::optional<std::string> (ServiceClient::configuredUserAgent));
    EXPECT_EQ (requests[1].header ("User-Agent"), std::optional<std::string> (""));
    // A GET without form parameters has no body and no Content-Type.
    EXPECT_EQ (requests[0].body, "");
    EXPECT_EQ (requests[0].header ("Content-Type"), std::nullopt);
}

TEST (ApiClient, RedirectsAreNotFollowed)
{
    StandInContentService service;
    StandInContentService elsewhere;
    ServiceClient client (service);
    client.configuration->setDefaultHeader ("Authorization", "Bearer T1");

    // The 302 points at a second service; with max_redirects at 0 the client must stop at this
    // reply.
    Reply redirect = Reply::json (web::json::value::object(), 302);
    redirect.reason = "Found";
    redirect.headers = { { "Location", elsewhere.baseUrl() + "/user/login" } };
    service.setReplyForEveryRoute (redirect);

    // Below 400 and typed as JSON, the 302 itself is the answer.
    EXPECT_EQ (outcomeOf ([&] { return summarised (client.user.userLogin ("ua", knownLogin())); }).result, "{}");
    // getRoomById goes the same way: the redirect's own empty JSON object is summarised as "{}".
    EXPECT_EQ (outcomeOf ([&] { return summarised (client.rooms.getRoomById (5, "ua")); }).result, "{}");

    // One request per call, all of them to the first service.
    EXPECT_EQ (service.requests().size(), 2u);
    EXPECT_TRUE (elsewhere.requests().empty());
}

// The handler set with setResponseHandler gets the status and content type of each reply,
// including the 404 that the operation then turns into an ApiException.
TEST (ApiClient, ResponseObserverSeesEveryReplyFirst)
{
    StandInContentService service;
    ServiceClient client (service);
    std::vector<std::pair<int, std::string>> seen;
    client.client->setResponseHandler ([&seen] (int status, const web::http::http_headers& headers) {
        seen.emplace_back (status, headers.content_type());
    });
    // Only /news is overridden; /rooms/id/5 keeps the service's default JSON answer, hence the 200
    // first.
    service.setReply ("GET", "/news", Reply::text (404, "Not Found", "text/plain", ""));

    client.rooms.getRoomById (5, "ua").get();
    EXPECT_THROW (client.news.getNews ("ua").get(), api::ApiException);

    EXPECT_EQ (seen, (std::vector<std::pair<int, std::string>> { { 200, "application/json" }, { 404, "text/plain" } }));
}

TEST (ApiClient, CancellingTheConfigurationsTokenEndsHeldRequests)
{
    StandInContentService service;
    ServiceClient client (service);
    pplx::cancellation_token_source source;
    // The token is set before either call is made, so both requests are made under it.
    client.configuration->setCancellationToken (source.get_token());

    Reply held = Reply::json (web::json::value::object());
    // hold keeps the service from answering, so the tasks can only end through the cancel.
    held.hold = true;
    service.setReplyForEveryRoute (held);

    auto news = summarised (client.news.getNews ("ua"));
    auto login = summarised (client.user.userLogin ("ua", knownLogin()));
    // Waiting until both requests are held makes the cancel land while they are in flight, not
    // before they are sent.
    ASSERT_TRUE (service.waitForHeld (2));

    const auto cancelled = std::chrono::steady_clock::now();
    source.cancel();
    const Outcome newsOutcome = outcomeOf ([&] { return news; });
    const Outcome loginOutcome = outcomeOf ([&] { return login; });
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - cancelled);

    // A cancelled request ends as the HTTP library's http_exception, not as an ApiException.
    EXPECT_EQ (newsOutcome.kind, "http_exception");
    EXPECT_EQ (loginOutcome.kind, "http_exception");
    // The delay is recorded and printed but not asserted on.
    RecordProperty ("cancel_to_failure_ms", std::to_string (elapsed.count()));
    std::cout << "[ measure  ] both held requests failed " << elapsed.count() << " ms after the cancel\n";
}

TEST (ApiClient, RepliesAreTakenInOnlyUpToTheirBound)
{
    // A reply of 3 GiB took a host to 2.7 GB: the library kept every byte until the body ended.
    StandInContentService service;
    ServiceClient client (service);
    // Read as size_t so it can size the test bodies; at the 8 MiB the messages name, the whole
    // body is 8388608 bytes and the failing one 8388609.
    constexpr auto bound = (size_t) api::ApiClient::maximumReplySize;
    const auto get = [&client] {
        return client.client->callApi ("/big", "GET", {}, nullptr, {}, {}, {}, "application/json").then ([] (web::http::http_response reply) {
            // The body is read inside the continuation, so a reply that fits ends up whole in the
            // outcome's result.
            return reply.extract_string().get();
        });
    };

    service.setReply ("GET", "/big", Reply::text (200, "", "application/json", std::string (bound, 'x')));
    const auto whole = outcomeOf (get);
    EXPECT_EQ (whole.kind, "ok");
    EXPECT_EQ (whole.result.size(), bound) << "a reply of just the bound arrives whole";

    service.setReply ("GET", "/big", Reply::text (200, "", "application/json", std::string (bound + 1, 'x')));
    const auto over = outcomeOf (get);
    // One byte over fails as an ApiException that keeps the reply's own 200 status, with the
    // method and path in the message.
    EXPECT_EQ (over.kind, "ApiException");
    EXPECT_EQ (over.status, 200);
    EXPECT_EQ (over.message, "The reply to GET /big is larger than the 8 MiB a reply may have");

    // The operations fail the same way. A reply without a content type still passes the
    // content-type check (the body handed back must not bring a type of its own); its empty
    // text then fails to parse, as it always did.
    service.setReply ("GET", "/rooms", Reply::text (200, "", "application/json", std::string (bound + 1, ' ')));
    // Through an operation the same oversize reply gives the same message, naming the operation's
    // path.
    EXPECT_EQ (outcomeOf ([&] { return summarised (client.rooms.findAllRooms ("agent")); }).message,
               "The reply to GET /rooms is larger than the 8 MiB a reply may have");
    auto untyped = Reply::json (web::json::value::array());
    // With the type cleared the reply is of ordinary size, so only the no-type path is exercised
    // here.
    untyped.contentType.reset();
    service.setReply ("GET", "/rooms", untyped);
    const auto untypedOutcome = outcomeOf ([&] { return summarised (client.rooms.findAllRooms ("agent")); });
    EXPECT_EQ (untypedOutcome.kind, "json_exception") << untypedOutcome.message;
}

TEST (ApiClient, AnEndlessReplyIsCutOffAtTheBound)
{
    // The bound must also hold against a server offering 1 GiB (1 << 30 bytes), once with a
    // Content-Length and once chunked without one.
    for (const bool announced : { true, false })
    {
        SCOPED_TRACE (announced ? "1 GiB announced" : "1 GiB chunked, no length");
        test_support::EndlessReplyPort endless (std::uint64_t (1) << 30, announced);
        // A fresh client per row, pointed at the port's own URL, so each row opens its own
        // connection.
        const auto configuration = ServiceClient::makeConfiguration (endless.baseUrl());
        const auto client = std::make_shared<api::ApiClient> (configuration);
        api::RoomsApi rooms (client);

        const auto started = std::chrono::steady_clock::now();
        const auto outcome = outcomeOf ([&] { return summarised (rooms.findAllRooms ("agent")); });
        EXPECT_EQ (outcome.kind, "ApiException");
        EXPECT_EQ (outcome.message, "The reply to GET /rooms is larger than the 8 MiB a reply may have");
        // Reading stops at the bound instead of draining the gigabyte, so the call ends well
        // inside 20 s.
        EXPECT_LT (std::chrono::steady_clock::now() - started, std::chrono::seconds (20));
        // The connection is dropped: what the server got out is the bound and what the sockets hold.
        EXPECT_LT (endless.bodyBytesSent(), std::uint64_t (64) << 20);
    }
}

TEST (ApiClient, AReplysHeaderIsTakenInOnlyUpToItsBound)
{
    // Headers that never ended took a host to 8.9 GB: the HTTP library read them without a limit.
    constexpr auto bound = api::ApiClient::maximumHeaderSize;
    struct Case
    {
        const char* what;
        std::optional<std::size_t> headerBytes; // no value: never ending
        bool refused;
    };
    // Three points around the bound: exactly maximumHeaderSize bytes still gives a normal answer,
    // while one byte more and a header that never ends are refused with the reply's 200 status.
    const Case cases[] {
        { "a header block of just the bound", bound, false },
        { "a header block one byte over", bound + 1, true },
        { "a header that never ends", std::nullopt, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The bound is passed so the port can note when it has sent that many bytes;
        // lastGoneAfterMark below measures from that point.
        test_support::EndlessHeaderPort service (c.headerBytes, bound);
        const auto client = std::make_shared<api::ApiClient> (ServiceClient::makeConfiguration (service.baseUrl()));
        api::RoomsApi rooms (client);

        const auto outcome = outcomeOf ([&] { return summarised (rooms.findAllRooms ("agent")); });
        if (! c.refused)
        {
            EXPECT_EQ (outcome.kind, "ok") << outcome.message;
            // At exactly the bound, the port's reply is read as an empty room list.
            EXPECT_EQ (outcome.result, "[]");
            continue;
        }
        EXPECT_EQ (outcome.kind, "ApiException");
        EXPECT_EQ (outcome.status, 200);
        EXPECT_EQ (outcome.message, "The reply to GET /rooms has a header larger than the 64 KiB a reply's header may have");
        if (! c.headerBytes)
        {
            // The client dropped the connection rather than read on.
            ASSERT_TRUE (service.waitForClientsGone (1));
            // The time from the mark to the disconnect is printed, not asserted on.
            const auto afterBound = service.lastGoneAfterMark();
            ASSERT_TRUE (afterBound.has_value());
            std::cout << "[ measure  ] the client went " << afterBound->count() << " ms after the port had sent the bound; "
                      << service.headerBytesSent() / 1024 << " KiB of header went out, most of it into the sockets' buffers\n";
        }
    }
}
