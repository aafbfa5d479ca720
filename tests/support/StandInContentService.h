#pragma once

#include <cpprest/http_headers.h>
#include <cpprest/http_listener.h>
#include <cpprest/json.h>

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace test_support
{

/// The content service, inside the test process: an HTTP server on 127.0.0.1 that answers
/// every route below "/api/v3/aurelith" and serves files below "/files/".
///
/// By default it is a small working service: the known user logs in and gets the token "T1"
/// and the uid 42 (any other log-in gets 401), the login status is 1 only for "Bearer T1",
/// a refresh gives "T2", and the catalogues, the room, the news, the update and the track
/// reply come from the model fixtures, with every "https://cdn.example.test/..." link turned
/// into this server's "/files/..." route. Download links point at "/files/rooms/<id>.zip" and
/// "/files/headphones/<id>.zip". Any route can be given a programmed reply instead.
///
/// Files are the bytes a test hands in; each is served whole, not found, stalled until the
/// server goes, slowly in steps, or truncated (a Content-Length above what is sent, then the
/// connection closes). A name without bytes is not found.
///
/// Every request is recorded before it is answered: method, path, query, headers, body and,
/// for a multipart body, its parts.
///
/// Thread contract: every member may be called from any thread while the listener's threads
/// answer requests. Destruction answers what is still held or stalled, then closes the port.
class StandInContentService
{
public:
    static constexpr const char* servicePath = "/api/v3/aurelith";
    static constexpr const char* knownUser = "listener@example.test";
    static constexpr const char* knownPassword = "correct-horse-battery";
    static constexpr int knownUid = 42;
    static constexpr const char* loginToken = "T1";
    static constexpr const char* refreshedToken = "T2";

    struct Reply
    {
        int status = 200;
        /// Empty: the status's usual phrase.
        std::string reason;
        /// No value: the reply carries no Content-Type header.
        std::optional<std::string> contentType = std::string ("application/json");
        std::string body;
        std::vector<std::pair<std::string, std::string>> headers;
        /// Time between receiving the request and answering it.
        std::chrono::milliseconds delay { 0 };
        /// Parked until releaseHeld() (or destruction), then answered with this reply.
        bool hold = false;

        static Reply json (const web::json::value& value, int status = 200);
        static Reply text (int status, const std::string& reason, const std::string& contentType, const std::string& body);
    };

    struct Part
    {
        std::string name;
        std::string fileName;
        std::string contentType;
        std::string data;
    };

    struct Request
    {
        std::string method;
        /// As sent, from the server's root (percent-encoding kept).
        std::string path;
        std::string query;
        web::http::http_headers headers;
        std::string body;
        /// Filled for a multipart/form-data body.
        std::vector<Part> parts;

        /// The header's value (names compare without case), or no value when it was not sent.
        std::optional<std::string> header (const std::string& name) const;
        /// The path below servicePath, or the whole path for a request outside it.
        std::string route() const;
    };

    enum class FileMode
    {
        whole,
        notFound,
        stall, ///< no answer until the server goes, then 503
        slow, ///< ten steps, 50 ms apart
        truncated, ///< announces every byte, sends the first half, closes
    };

    /// Opens on a free port of 127.0.0.1.
    StandInContentService();
    ~StandInContentService();
    StandInContentService (const StandInContentService&) = delete;
    StandInContentService& operator= (const StandInContentService&) = delete;

    int port() const;
    /// "http://127.0.0.1:<port>"
    std::string rootUrl() const;
    /// rootUrl() followed by servicePath: what a client takes as its base URL.
    std::string baseUrl() const;

    /// Answers method and route (below servicePath, query excluded) with the reply from now
    /// on, in place of the default.
    void setReply (const std::string& method, const std::string& route, const Reply& reply);
    /// Answers every request below servicePath with the reply (routes given by setReply too).
    void setReplyForEveryRoute (const Reply& reply);
    /// Back to the default service.
    void clearReplies();
    /// The default service's reply to a request, programmed replies left aside.
    Reply defaultReply (const std::string& method, const std::string& route, const std::string& body = {}, const std::string& authorization = {}) const;

    /// Answers every parked request with its reply.
    void releaseHeld();
    std::size_t heldCount() const;
    bool waitForHeld (std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds (10)) const;

    /// Answers what is parked and closes the port: connections are refused from now on.
    void stop();

    /// rootUrl() + "/files/" + name
    std::string fileUrl (const std::string& name) const;
    void setFile (const std::string& name, std::string bytes, FileMode mode = FileMode::whole);

    /// Every request so far, in order of arrival.
    std::vector<Request> requests() const;
    bool waitForRequests (std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds (10)) const;
    void clearRequests();

    /// A fixture of the model tests as this service serves it: links rewritten to its files.
    web::json::value fixture (const std::string& name) const;

private:
    struct State;

    std::shared_ptr<State> m_State;
    std::unique_ptr<web::http::experimental::listener::http_listener> m_Listener;
};

} // namespace test_support
