// The stand-in content service's own behaviours that the client's tests do not reach: its
// file routes, delayed, held and stopped replies, and the reachability targets.

#include "support/StandInContentService.h"
#include "support/ConnectionCountingPort.h"
#include "support/FullAcceptQueuePort.h"
#include "support/LoopbackPort.h"

#include <cpprest/http_client.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <gtest/gtest.h>

#include <optional>

using test_support::StandInContentService;
using FileMode = StandInContentService::FileMode;

namespace
{

// Outcome of one GET. `status` stays 0 and `failure` holds the exception text when the request
// cannot be made. `contentLength` is empty when the reply carries no such header.
struct Fetched
{
    int status = 0;
    std::string body;
    std::string contentLength;
    std::string failure;
};

// Uses a fresh client for each URL and turns any std::exception into `failure`. Because `status`
// and the header are stored before the body is read, a reply that is cut short keeps them. For
// cut.zip that gives status 200, the announced "10000" and an empty body, with a non-empty
// failure.
Fetched fetch (const std::string& url)
{
    Fetched fetched;
    try
    {
        web::http::client::http_client client (url);
        auto response = client.request (web::http::methods::GET).get();
        fetched.status = response.status_code();
        fetched.contentLength = response.headers().has ("Content-Length") ? response.headers()["Content-Length"] : "";
        const auto bytes = response.extract_vector().get();
        fetched.body.assign (bytes.begin(), bytes.end());
    }
    catch (const std::exception& e)
    {
        fetched.failure = e.what();
    }
    return fetched;
}

// A fixed pattern of i * 7 + 3, kept to its low byte: i = 0 gives 3 and i = 37 gives 262, stored
// as 6. At i = 219 it gives 1536, stored as 0, so the data holds a zero byte as well as non-text
// ones.
std::string bytes (std::size_t size)
{
    std::string data (size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        data[i] = static_cast<char> (i * 7 + 3);
    return data;
}

// The error_code overload reports a refused connection as false instead of throwing. The socket
// closes when the function returns.
bool connects (int port)
{
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket socket (io);
    boost::system::error_code error;
    socket.connect ({ boost::asio::ip::make_address ("127.0.0.1"), static_cast<unsigned short> (port) }, error);
    return ! error;
}

} // namespace

TEST (StandInContentService, ServesFilesInEachMode)
{
    StandInContentService service;
    const std::string data = bytes (10000);
    service.setFile ("rooms/1042/Studio_North_v3.zip", data);
    service.setFile ("slow.zip", data, FileMode::slow);
    service.setFile ("cut.zip", data, FileMode::truncated);
    service.setFile ("gone.zip", data, FileMode::notFound);

    struct Case
    {
        std::string name;
        int status;
        std::string body;
        std::string contentLength;
        bool fails;
    };
    // The expected `body` and `contentLength` come from the client's side. For cut.zip the body
    // stays empty because the failed read never assigns it.
    const std::vector<Case> cases {
        { "rooms/1042/Studio_North_v3.zip", 200, data, "10000", false },
        { "slow.zip", 200, data, "10000", false },
        { "cut.zip", 200, "", "10000", true }, // announced 10000 bytes, sent 5000, closed
        { "gone.zip", 404, "no such file", "12", false },
        { "never-handed.zip", 404, "no such file", "12", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const Fetched fetched = fetch (service.fileUrl (c.name));
        EXPECT_EQ (fetched.status, c.status);
        // Compared with EXPECT_TRUE so that a mismatch does not print both 10000-byte bodies.
        EXPECT_TRUE (fetched.body == c.body);
        EXPECT_EQ (fetched.contentLength, c.contentLength);
        EXPECT_EQ (! fetched.failure.empty(), c.fails) << fetched.failure;
    }

    // The fixtures' links point at these routes.
    const auto link = service.fixture ("downloadLink.json").at ("zipFileLink").as_string();
    // The link carries a query, yet fetching it yields the whole file, so the file route is
    // expected to match on the path alone.
    EXPECT_EQ (link, service.fileUrl ("rooms/1042/Studio_North_v3.zip?sig=a1b2c3"));
    EXPECT_EQ (fetch (link).body.size(), data.size());
}

// `waiting` is declared outside the block so that it outlives the service. Leaving the block
// destroys the service while the request is still stalled.
TEST (StandInContentService, StalledFileIsAnsweredWhenTheServiceGoes)
{
    pplx::task<web::http::http_response> waiting;
    {
        StandInContentService service;
        service.setFile ("stuck.zip", bytes (10), FileMode::stall);
        waiting = web::http::client::http_client (service.fileUrl ("stuck.zip")).request (web::http::methods::GET);
        // Without this wait, `is_done` being false could only mean the request had not arrived
        // yet.
        ASSERT_TRUE (service.waitForRequests (1));
        EXPECT_FALSE (waiting.is_done());
    }
    // The stalled request is expected to be answered with 503 when the service is destroyed, not
    // left hanging.
    EXPECT_EQ (waiting.get().status_code(), 503);
}

TEST (StandInContentService, DelayedHeldAndStoppedReplies)
{
    StandInContentService service;
    StandInContentService::Reply delayed = StandInContentService::Reply::text (201, "Made", "application/json", "{}");
    delayed.delay = std::chrono::milliseconds (100);
    service.setReply ("GET", "/delayed", delayed);
    StandInContentService::Reply held = StandInContentService::Reply::text (202, "Later", "application/json", "{}");
    held.hold = true;
    service.setReply ("GET", "/held", held);

    EXPECT_EQ (fetch (service.baseUrl() + "/delayed").status, 201);

    auto first = web::http::client::http_client (service.baseUrl() + "/held").request (web::http::methods::GET);
    auto second = web::http::client::http_client (service.baseUrl() + "/held").request (web::http::methods::GET);
    // Both requests must be held before the release, or the release could miss the second one.
    ASSERT_TRUE (service.waitForHeld (2));
    EXPECT_FALSE (first.is_done());
    service.releaseHeld();
    EXPECT_EQ (first.get().status_code(), 202);
    EXPECT_EQ (second.get().reason_phrase(), "Later");
    EXPECT_EQ (service.heldCount(), 0u);

    auto third = web::http::client::http_client (service.baseUrl() + "/held").request (web::http::methods::GET);
    ASSERT_TRUE (service.waitForHeld (1));
    // With one request still held, the service stops. The held request is expected to be answered,
    // new requests to fail, and the port to refuse connections.
    service.stop();
    EXPECT_EQ (third.get().status_code(), 202); // what was held is answered first
    EXPECT_FALSE (fetch (service.baseUrl() + "/rooms").failure.empty());
    EXPECT_FALSE (connects (service.port()));
}

TEST (StandInContentService, RecordsOutsideRoutesAndUnknownRoutesAsNotFound)
{
    StandInContentService service;
    EXPECT_EQ (fetch (service.rootUrl() + "/elsewhere?x=1").status, 404);
    EXPECT_EQ (fetch (service.baseUrl() + "/no/such/route").status, 404);
    EXPECT_EQ (fetch (service.baseUrl() + "/headphoneEmulations/id/3").status, 404);

    // Every request is recorded, including those outside the base path and those answered with
    // 404. Each keeps its path without the query and the query on its own; `route()` drops the
    // base path, as requests[1] shows.
    const auto requests = service.requests();
    ASSERT_EQ (requests.size(), 3u);
    EXPECT_EQ (requests[0].path, "/elsewhere");
    EXPECT_EQ (requests[0].route(), "/elsewhere");
    EXPECT_EQ (requests[0].query, "x=1");
    EXPECT_EQ (requests[1].route(), "/no/such/route");
}

TEST (ReachabilityTargets, CountingPortCountsAndUnusedPortRefuses)
{
    test_support::ConnectionCountingPort target;
    EXPECT_TRUE (connects (target.port()));
    EXPECT_TRUE (connects (target.port()));
    // Waits instead of reading the count at once, since the port may count a connection after the
    // client's connect has already returned.
    EXPECT_TRUE (target.waitForConnections (2));
    EXPECT_EQ (target.connections(), 2);

    EXPECT_FALSE (connects (test_support::unusedLoopbackPort()));
}

// Only asynchronous connection attempts with a 500 ms bound can show a connection that neither
// succeeds nor fails.
TEST (ReachabilityTargets, FullAcceptQueueLeavesAConnectionHanging)
{
    const test_support::FullAcceptQueuePort port;
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket socket (io);
    std::optional<boost::system::error_code> outcome;
    socket.async_connect ({ boost::asio::ip::make_address ("127.0.0.1"), static_cast<unsigned short> (port.port()) },
                          [&outcome] (const boost::system::error_code& error) { outcome = error; });
    io.run_for (std::chrono::milliseconds (500));
    // The streamed message is evaluated only when the expectation fails, which is exactly when
    // `outcome` holds a value.
    EXPECT_FALSE (outcome.has_value()) << outcome->message();
}
