/*
 * Runs an in-process HTTP server on loopback whose shared State records each request and then
 * answers it in one of three ways: a file below "/files/", a programmed or default reply below the
 * service path, or a plain 404 for anything else. The listener's threads enter through
 * State::receive, which counts a request as in flight until handle has answered it, parked it in
 * held or stalled, or scheduled it. Delayed replies and slow files run on a timer thread that
 * takes actions from a time-ordered multimap. One mutex guards all of this state, and the
 * condition variable changed wakes the waitFor methods, stop and flushTimers. stop has to run in a
 * fixed order: mark closing, wait for in-flight requests, answer parked ones, flush timers, wait
 * for sends, close the listener.
 */
#include "support/StandInContentService.h"

#include "support/LoopbackPort.h"

#include "service/model/ContentDownloadLink.h"
#include "service/model/RefreshResponse.h"
#include "service/model/User.h"
#include "service/model/UserLoginStatus.h"
#include "service/model/User_current_user.h"

#include <cpprest/producerconsumerstream.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace test_support
{

namespace http = web::http;
namespace model = org::openapitools::client::model;
using Clock = std::chrono::steady_clock;

namespace
{

const std::string kFilesPrefix = "/files/";
const std::string kFixtureHost = "https://cdn.example.test/";

// compare clamps the count at the end of text, so a text shorter than the prefix compares unequal
// instead of throwing.
bool startsWith (const std::string& text, const std::string& prefix) { return text.compare (0, prefix.size(), prefix) == 0; }

// Throws a runtime_error naming the path when the file cannot be opened, so a missing fixture
// fails the test instead of serving an empty body.
std::string readFile (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    if (! in)
        throw std::runtime_error ("missing fixture " + path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Walks the whole JSON tree in place. Only string values that start with the fixture host change;
// object keys, numbers and other strings are left as they are.
void rewriteLinks (web::json::value& value, const std::string& rootUrl)
{
    if (value.is_string())
    {
        const std::string& text = value.as_string();
        if (startsWith (text, kFixtureHost))
            value = web::json::value::string (rootUrl + kFilesPrefix + text.substr (kFixtureHost.size()));
    }
    else if (value.is_array())
    {
        for (auto& element : value.as_array())
            rewriteLinks (element, rootUrl);
    }
    else if (value.is_object())
    {
        for (auto& member : value.as_object())
            rewriteLinks (member.second, rootUrl);
    }
}

// Returns the first quoted value parameter="..." found anywhere in the header; an unquoted or
// absent parameter gives an empty string.
std::string headerParameter (const std::string& header, const std::string& parameter)
{
    const std::regex pattern (parameter + "=\"([^\"]*)\"");
    std::smatch match;
    return std::regex_search (header, match, pattern) ? match[1].str() : std::string();
}

/// The parts of a multipart/form-data body; empty when the body does not follow the form.
std::vector<StandInContentService::Part> parseMultipart (const std::string& contentType, const std::string& body)
{
    std::vector<StandInContentService::Part> parts;
    const auto boundaryAt = contentType.find ("boundary=");
    if (! startsWith (contentType, "multipart/form-data") || boundaryAt == std::string::npos)
        return parts;
    // The 9 skips "boundary=", and everything after it is taken as the boundary. For
    // "multipart/form-data; boundary=XY" the delimiter is "\r\n--XY".
    const std::string delimiter = "\r\n--" + contentType.substr (boundaryAt + 9);
    // The first boundary normally opens the body with no CRLF before it, so one is prepended and
    // every boundary then matches the same delimiter.
    const std::string text = startsWith (body, "\r\n") ? body : "\r\n" + body;

    auto at = text.find (delimiter);
    while (at != std::string::npos)
    {
        at += delimiter.size();
        // A delimiter followed by "--" is the closing boundary.
        if (text.compare (at, 2, "--") == 0)
            break;
        // Skips the CRLF that ends the boundary line.
        const auto headersStart = at + 2;
        const auto headersEnd = text.find ("\r\n\r\n", headersStart);
        const auto next = text.find (delimiter, headersStart);
        // Parsing stops, keeping the parts found so far, when a part lacks the blank line after
        // its headers, lacks a following delimiter, or its blank line lies past that delimiter.
        if (headersEnd == std::string::npos || next == std::string::npos || headersEnd > next)
            break;

        StandInContentService::Part part;
        std::istringstream headers (text.substr (headersStart, headersEnd - headersStart));
        // Lines are split on LF with a trailing CR dropped, and header names are matched by exact,
        // case-sensitive prefix.
        for (std::string line; std::getline (headers, line, '\n');)
        {
            if (! line.empty() && line.back() == '\r')
                line.pop_back();
            if (startsWith (line, "Content-Disposition:"))
            {
                part.name = headerParameter (line, "name");
                part.fileName = headerParameter (line, "filename");
            }
            else if (startsWith (line, "Content-Type: "))
                part.contentType = line.substr (14);
        }
        // The data runs from just after "\r\n\r\n" up to the CRLF that starts the next delimiter.
        // With headers ending at 40 and the next delimiter at 50, data is text[44, 50).
        part.data = text.substr (headersEnd + 4, next - headersEnd - 4);
        parts.push_back (std::move (part));
        at = next;
    }
    return parts;
}

// Chooses by the suffix from the last dot, case-sensitively: "a.tar.zip" gives application/zip,
// while "x.ZIP" or a name with no dot gives application/octet-stream.
std::string fileContentType (const std::string& name)
{
    const std::map<std::string, std::string> types { { ".zip", "application/zip" }, { ".jpg", "image/jpeg" }, { ".png", "image/png" }, { ".json", "application/json" } };
    const auto dot = name.rfind ('.');
    const auto type = dot == std::string::npos ? types.end() : types.find (name.substr (dot));
    return type == types.end() ? "application/octet-stream" : type->second;
}

concurrency::streams::istream bytesStream (const std::string& bytes)
{
    // A byte vector: the library's char-string streams are read through unsigned-char ones,
    // which the undefined-behaviour sanitiser rejects.
    return concurrency::streams::bytestream::open_istream (std::vector<uint8_t> (bytes.begin(), bytes.end()));
}

} // namespace

// ---- Reply and Request ----

StandInContentService::Reply StandInContentService::Reply::json (const web::json::value& value, int status)
{
    // Only status and body are set, so the reply keeps the default application/json content type,
    // no delay and no hold.
    Reply reply;
    reply.status = status;
    reply.body = value.serialize();
    return reply;
}

StandInContentService::Reply StandInContentService::Reply::text (int status, const std::string& reason, const std::string& contentType, const std::string& body)
{
    Reply reply;
    reply.status = status;
    reply.reason = reason;
    reply.contentType = contentType;
    reply.body = body;
    return reply;
}

std::optional<std::string> StandInContentService::Request::header (const std::string& name) const
{
    const auto found = headers.find (name);
    if (found == headers.end())
        return std::nullopt;
    return found->second;
}

// For example "/api/v3/aurelith/rooms" gives "/rooms". A path outside servicePath comes back
// unchanged, and handle relies on that to tell service routes apart.
std::string StandInContentService::Request::route() const
{
    const std::string root = servicePath;
    return startsWith (path, root) ? path.substr (root.size()) : path;
}

// ---- State shared with the listener's threads ----

struct StandInContentService::State
{
    // Stored behind shared_ptr<const File>, so a serveFile already running keeps its bytes and
    // mode even if setFile replaces the entry.
    struct File
    {
        std::string bytes;
        FileMode mode;
    };

    explicit State (int portNumber);

    /// Records the request once its body is in, then answers it.
    static void receive (const std::shared_ptr<State>& state, http::http_request request);
    std::string fixtureText (const std::string& name) const;
    Reply defaultReply (const std::string& method, const std::string& route, const std::string& body, const std::string& authorization) const;
    void handle (http::http_request request, Request record);
    Reply replyFor (const Request& record) const;
    void send (http::http_request request, const Reply& reply);
    void answer (http::http_request request, const Reply& reply);
    /// Keeps the send until it is done, so that closing the port waits for it.
    void track (pplx::task<void> sent);
    void waitForReplies();
    void serveFile (http::http_request request, const std::string& name);
    void schedule (Clock::duration delay, std::function<void()> action);
    void runTimers();
    void flushTimers();

    const int port;
    const std::string rootUrl;

    // Guards every mutable field below, including the timer fields.
    mutable std::mutex lock;
    // Notified when requests, held, stalled or handling change, and after each timer action.
    mutable std::condition_variable changed;
    std::vector<Request> requests;
    // Keyed by exact method and route (query excluded); consulted only when everyRoute is empty.
    std::map<std::pair<std::string, std::string>, Reply> replies;
    std::optional<Reply> everyRoute;
    std::map<std::string, std::shared_ptr<const File>> files;
    std::vector<std::pair<http::http_request, Reply>> held;
    std::vector<http::http_request> stalled;
    // Once set, hold and stall are ignored, so nothing is parked after stop has collected the
    // parked requests.
    bool closing = false;
    /// Requests between arrival and their answer (or parking).
    int handling = 0;
    // Reply tasks that may still be sending, so waitForReplies can wait for them.
    std::vector<pplx::task<void>> sending;

    std::condition_variable timersChanged;
    // Ordered by due time; actions due at the same time run in the order they were scheduled.
    std::multimap<Clock::time_point, std::function<void()>> timers;
    // Actions executing outside the lock; flushTimers waits for this to reach zero as well as for
    // an empty queue.
    int timersRunning = 0;
    // Set once, by stop, and never cleared: from then on existing and new timers are due at once.
    bool flushing = false;
    bool stopping = false;
    std::thread timerThread;
};

StandInContentService::State::State (int portNumber)
    : port (portNumber), rootUrl ("http://127.0.0.1:" + std::to_string (portNumber))
{
}

// Static, taking a shared_ptr that the continuation copies, so State stays alive until the body
// has been read and handled.
void StandInContentService::State::receive (const std::shared_ptr<State>& state, http::http_request request)
{
    {
        const std::lock_guard<std::mutex> guard (state->lock);
        // Counted before the body is read, so stop also waits for a request whose body is still
        // arriving.
        ++state->handling;
    }
    request.extract_vector().then ([state, request] (pplx::task<std::vector<unsigned char>> body) {
        Request record;
        record.method = request.method();
        record.path = request.relative_uri().path();
        record.query = request.relative_uri().query();
        record.headers = request.headers();
        // A body that fails to read is recorded as empty, and the request is still recorded and
        // answered.
        try
        {
            const auto bytes = body.get();
            record.body.assign (bytes.begin(), bytes.end());
        }
        catch (...)
        {
        }
        record.parts = parseMultipart (record.header ("Content-Type").value_or (""), record.body);
        state->handle (request, std::move (record));
        {
            const std::lock_guard<std::mutex> guard (state->lock);
            --state->handling;
        }
        // Notified after the decrement so that stop's wait for handling == 0 sees it.
        state->changed.notify_all();
    });
}

// Rereads and reparses the file on each call from the folder named by AURELITH_MODEL_FIXTURES. A
// missing file or invalid JSON throws.
std::string StandInContentService::State::fixtureText (const std::string& name) const
{
    auto json = web::json::value::parse (readFile (std::string (AURELITH_MODEL_FIXTURES) + "/" + name));
    rewriteLinks (json, rootUrl);
    return json.serialize();
}

// Checks the account routes first, then the fixed fixture table, then the GET item routes matched
// by regex; anything else gets a JSON 404.
StandInContentService::Reply StandInContentService::State::defaultReply (const std::string& method, const std::string& route, const std::string& body, const std::string& authorization) const
{
    const auto notFound = [] { return Reply::text (404, "Not Found", "application/json", "{\"message\":\"No route\"}"); };
    const auto fromFixture = [this] (const std::string& name) {
        Reply reply;
        reply.body = fixtureText (name);
        return reply;
    };
    // The model's id field takes the id cast to int32_t, while the zip URL is built from the full
    // 64-bit id.
    const auto downloadLink = [this] (int64_t id, const std::string& folder) {
        model::ContentDownloadLink link;
        link.setId (static_cast<int32_t> (id));
        link.setVersion (1);
        link.setZipFileLink (rootUrl + kFilesPrefix + folder + "/" + std::to_string (id) + ".zip");
        return Reply::json (link.toJson());
    };

    if (method == "POST" && route == "/user/login")
    {
        web::json::value credentials;
        try
        {
            // A body that is not JSON leaves credentials null, so both fields read as empty and
            // the login is refused.
            credentials = web::json::value::parse (body);
        }
        catch (const web::json::json_exception&)
        {
        }
        const auto text = [&credentials] (const char* key) {
            return credentials.is_object() && credentials.has_string_field (key) ? credentials.at (key).as_string() : std::string();
        };
        if (text ("username") != knownUser || text ("password") != knownPassword)
            return Reply::text (401, "Unauthorized", "application/json", "{\"message\":\"Wrong username or password.\"}");
        auto currentUser = std::make_shared<model::User_current_user>();
        currentUser->setUid (knownUid);
        currentUser->setName ("listener");
        model::User user;
        user.setCurrentUser (currentUser);
        user.setToken (loginToken);
        user.setLogoutToken ("L1");
        user.setExpiresIn (3600);
        user.setHrtfTrainingLink ("https://www.example.test/hrtf/training");
        return Reply::json (user.toJson());
    }
    if (method == "POST" && route == "/user/logout")
        return Reply::json (web::json::value::object());
    if (method == "GET" && route == "/user/loginstatus")
    {
        model::UserLoginStatus status;
        // Status is 1 only when the Authorization header equals "Bearer T1" exactly; a missing
        // header gives 0.
        status.setStatus (authorization == std::string ("Bearer ") + loginToken ? 1 : 0);
        return Reply::json (status.toJson());
    }
    if (method == "POST" && route == "/user/refresh")
    {
        model::RefreshResponse refreshed;
        refreshed.setToken (refreshedToken);
        refreshed.setExpiresIn (3600);
        return Reply::json (refreshed.toJson());
    }
    const std::map<std::pair<std::string, std::string>, std::string> fixtures { { { "GET", "/compensationsbundle" }, "compensationsBundle.json" },
                                                                                { { "GET", "/binauralprofiles" }, "binauralProfiles.json" },
                                                                                { { "GET", "/update/software" }, "softwareUpdate.json" },
                                                                                { { "GET", "/headphoneEmulations" }, "headphoneEmulations.json" },
                                                                                { { "GET", "/rooms" }, "rooms.json" },
                                                                                { { "GET", "/news" }, "news.json" },
                                                                                { { "POST", "/track" }, "trackResponse.json" } };
    const auto fixture = fixtures.find ({ method, route });
    if (fixture != fixtures.end())
        return fromFixture (fixture->second);
    // Every fixture route other than GET is already handled above, so other methods end here with
    // 404.
    if (method != "GET")
        return notFound();

    // At most 18 digits keeps stoll within int64_t. "/rooms/id/7" gives the room fixture with id
    // 7, "/rooms/id/7/download" links "/files/rooms/7.zip", "/headphoneEmulations/id/3/download"
    // links "/files/headphones/3.zip", and "/headphoneEmulations/id/3" gives 404.
    static const std::regex itemRoute ("^/(rooms|headphoneEmulations)/id/(-?[0-9]{1,18})(/download)?$");
    std::smatch match;
    if (! std::regex_match (route, match, itemRoute))
        return notFound();
    const int64_t id = std::stoll (match[2].str());
    const bool rooms = match[1] == "rooms";
    if (match[3].matched)
        return downloadLink (id, rooms ? "rooms" : "headphones");
    if (! rooms)
        return notFound();
    // The single room fixture is reused for every id, with only its "id" field overwritten.
    auto room = web::json::value::parse (fixtureText ("room.json"));
    room["id"] = web::json::value::number (id);
    return Reply::json (room);
}

// The request is stored and waiters woken before the answer, so waitForRequests succeeds even when
// the reply is then held, delayed or stalled.
void StandInContentService::State::handle (http::http_request request, Request record)
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        requests.push_back (record);
    }
    changed.notify_all();

    // A route that differs from the path means the path lies below servicePath. A path equal to
    // servicePath gives the empty route, which still goes through replyFor.
    if (startsWith (record.path, kFilesPrefix))
        serveFile (request, record.path.substr (kFilesPrefix.size()));
    else if (record.route() != record.path)
        send (request, replyFor (record));
    else
        answer (request, Reply::text (404, "Not Found", "text/plain", "no such route"));
}

// everyRoute takes precedence over setReply entries, which take precedence over the defaults. The
// reply is copied under the lock, and defaultReply runs after the lock is released because it
// reads fixture files.
StandInContentService::Reply StandInContentService::State::replyFor (const Request& record) const
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        if (everyRoute)
            return *everyRoute;
        const auto programmed = replies.find ({ record.method, record.route() });
        if (programmed != replies.end())
            return programmed->second;
    }
    return defaultReply (record.method, record.route(), record.body, record.header ("Authorization").value_or (""));
}

void StandInContentService::State::send (http::http_request request, const Reply& reply)
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        // After stop has set closing, a hold reply is not parked and goes out at once, or after
        // its delay.
        if (reply.hold && ! closing)
        {
            held.emplace_back (request, reply);
            changed.notify_all();
            return;
        }
    }
    // A delayed answer runs on the timer thread, so the listener thread is not blocked.
    if (reply.delay.count() > 0)
        schedule (reply.delay, [this, request, reply] { answer (request, reply); });
    else
        answer (request, reply);
}

void StandInContentService::State::answer (http::http_request request, const Reply& reply)
{
    // set_body sets a Content-Type, so a reply without one has the header removed afterwards. The
    // reply's own headers are added last.
    http::http_response response (static_cast<http::status_code> (reply.status));
    if (! reply.reason.empty())
        response.set_reason_phrase (reply.reason);
    response.set_body (bytesStream (reply.body), reply.body.size(), reply.contentType.value_or ("application/octet-stream"));
    if (! reply.contentType)
        response.headers().remove (http::header_names::content_type);
    for (const auto& [name, value] : reply.headers)
        response.headers().add (name, value);
    track (request.reply (response));
}

// The file entry is copied under the lock; mode and bytes are then read without it.
void StandInContentService::State::serveFile (http::http_request request, const std::string& name)
{
    std::shared_ptr<const File> file;
    {
        const std::lock_guard<std::mutex> guard (lock);
        const auto found = files.find (name);
        if (found != files.end())
            file = found->second;
        if (file && file->mode == FileMode::stall && ! closing)
        {
            stalled.push_back (request);
            changed.notify_all();
            return;
        }
    }

    if (! file || file->mode == FileMode::notFound)
        return answer (request, Reply::text (404, "Not Found", "text/plain", "no such file"));
    // Reached only after closing, when a stall file is no longer parked.
    if (file->mode == FileMode::stall)
        return answer (request, Reply::text (503, "Service Unavailable", "text/plain", ""));
    if (file->mode == FileMode::whole)
        return answer (request, Reply::text (200, "", fileContentType (name), file->bytes));

    // Slow and truncated bodies go through a buffer that is filled after the headers left.
    concurrency::streams::producer_consumer_buffer<uint8_t> buffer;
    http::http_response response (http::status_codes::OK);
    // The Content-Length announces every byte before any is written, which lets truncated and slow
    // bodies fall short of it or trickle in.
    response.set_body (concurrency::streams::istream (buffer), file->bytes.size(), fileContentType (name));
    track (request.reply (response));

    // The lambda holds the File's shared_ptr, and wait() blocks until the put completes, so the
    // bytes given to putn_nocopy stay alive while they are in use.
    auto write = [buffer, file] (std::size_t from, std::size_t to) mutable {
        if (to > from)
            buffer.putn_nocopy (reinterpret_cast<const uint8_t*> (file->bytes.data() + from), to - from).wait();
    };
    auto close = [buffer]() mutable { buffer.close (std::ios_base::out).wait(); };

    const std::size_t size = file->bytes.size();
    if (file->mode == FileMode::truncated)
    {
        // For 10 bytes, 10 are announced, 5 are sent, and then the output side closes.
        write (0, size / 2);
        close();
        return;
    }
    constexpr std::size_t steps = 10;
    for (std::size_t step = 0; step < steps; ++step)
    {
        // Writes go out at 50, 100, ..., 500 ms. The slice bounds size*step/10 leave no gaps or
        // overlaps despite rounding: for 25 bytes the slices are 0-2, 2-5, 5-7, and so on up to
        // 25. The last step also closes the buffer.
        schedule (std::chrono::milliseconds (50) * (step + 1), [write, close, step, size]() mutable {
            write (size * step / steps, size * (step + 1) / steps);
            if (step + 1 == steps)
                close();
        });
    }
}

void StandInContentService::State::track (pplx::task<void> sent)
{
    const std::lock_guard<std::mutex> guard (lock);
    // Finished tasks are dropped on every call so the vector does not grow with every reply.
    sending.erase (std::remove_if (sending.begin(), sending.end(), [] (const pplx::task<void>& task) { return task.is_done(); }), sending.end());
    sending.push_back (std::move (sent));
}

void StandInContentService::State::waitForReplies()
{
    std::vector<pplx::task<void>> pending;
    {
        const std::lock_guard<std::mutex> guard (lock);
        // Swapped out under the lock and waited on outside it, because sends finishing meanwhile
        // may call track, which takes the lock.
        pending.swap (sending);
    }
    for (auto& task : pending)
    {
        // A client that went away (a cancelled request) cannot be answered; no failure here.
        try
        {
            task.wait();
        }
        catch (...)
        {
        }
    }
}

void StandInContentService::State::schedule (Clock::duration delay, std::function<void()> action)
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        // While flushing, the delay is ignored and the action is due now. The notify wakes the
        // timer thread so it can recompute the earliest due time.
        timers.emplace (flushing ? Clock::now() : Clock::now() + delay, std::move (action));
    }
    timersChanged.notify_all();
}

// Returns only when stopping is set and the queue is empty, so every queued action runs before the
// destructor's join.
void StandInContentService::State::runTimers()
{
    std::unique_lock<std::mutex> guard (lock);
    for (;;)
    {
        if (timers.empty())
        {
            if (stopping)
                return;
            timersChanged.wait (guard);
            continue;
        }
        const auto next = timers.begin();
        if (! flushing && next->first > Clock::now())
        {
            // Waits with a recheck because an earlier timer may be added, or flushing set, in the
            // meantime.
            timersChanged.wait_until (guard, next->first);
            continue;
        }
        auto action = std::move (next->second);
        timers.erase (next);
        ++timersRunning;
        // The action runs unlocked because answer, track and schedule take the lock themselves.
        guard.unlock();
        action();
        guard.lock();
        --timersRunning;
        changed.notify_all();
    }
}

void StandInContentService::State::flushTimers()
{
    std::unique_lock<std::mutex> guard (lock);
    // Every pending timer becomes due at once, so slow file writes and delayed replies go out now
    // instead of at their times.
    flushing = true;
    timersChanged.notify_all();
    changed.wait (guard, [this] { return timers.empty() && timersRunning == 0; });
}

// ---- The service ----

StandInContentService::StandInContentService()
{
    // The port is free when chosen but another process may take it before the listener binds.
    for (int attempt = 1;; ++attempt)
    {
        // Each attempt takes a fresh port and a fresh State. After the fifth failed open, the
        // error is rethrown.
        m_State = std::make_shared<State> (unusedLoopbackPort());
        m_Listener = std::make_unique<http::experimental::listener::http_listener> (m_State->rootUrl + "/");
        m_Listener->support ([state = m_State] (http::http_request request) { State::receive (state, request); });
        try
        {
            m_Listener->open().wait();
            break;
        }
        catch (const std::exception&)
        {
            if (attempt == 5)
                throw;
        }
    }
    // The thread gets a raw pointer. State stays alive because m_State is held until the
    // destructor has joined this thread.
    m_State->timerThread = std::thread ([state = m_State.get()] { state->runTimers(); });
}

StandInContentService::~StandInContentService()
{
    // stop comes first so that parked requests and timers are emptied while the timer thread still
    // runs.
    stop();
    {
        const std::lock_guard<std::mutex> guard (m_State->lock);
        m_State->stopping = true;
    }
    m_State->timersChanged.notify_all();
    m_State->timerThread.join();
}

int StandInContentService::port() const { return m_State->port; }

std::string StandInContentService::rootUrl() const { return m_State->rootUrl; }

std::string StandInContentService::baseUrl() const { return m_State->rootUrl + servicePath; }

void StandInContentService::setReply (const std::string& method, const std::string& route, const Reply& reply)
{
    const std::lock_guard<std::mutex> guard (m_State->lock);
    // Replaces any earlier reply for the same method and route.
    m_State->replies[{ method, route }] = reply;
}

void StandInContentService::setReplyForEveryRoute (const Reply& reply)
{
    const std::lock_guard<std::mutex> guard (m_State->lock);
    m_State->everyRoute = reply;
}

void StandInContentService::clearReplies()
{
    const std::lock_guard<std::mutex> guard (m_State->lock);
    m_State->replies.clear();
    m_State->everyRoute.reset();
}

StandInContentService::Reply StandInContentService::defaultReply (const std::string& method, const std::string& route, const std::string& body, const std::string& authorization) const
{
    return m_State->defaultReply (method, route, body, authorization);
}

void StandInContentService::releaseHeld()
{
    std::vector<std::pair<http::http_request, Reply>> parked;
    {
        const std::lock_guard<std::mutex> guard (m_State->lock);
        parked.swap (m_State->held);
    }
    for (auto& [request, reply] : parked)
    {
        // Cleared so that send answers instead of parking again; a delay in the reply still
        // applies.
        reply.hold = false;
        m_State->send (request, reply);
    }
}

std::size_t StandInContentService::heldCount() const
{
    const std::lock_guard<std::mutex> guard (m_State->lock);
    return m_State->held.size();
}

bool StandInContentService::waitForHeld (std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> guard (m_State->lock);
    // True once at least count replies are parked; false if the timeout passes first.
    return m_State->changed.wait_for (guard, timeout, [&] { return m_State->held.size() >= count; });
}

void StandInContentService::stop()
{
    // m_Listener is reset at the end, so a second call, including the destructor's, does nothing.
    if (! m_Listener)
        return;
    std::vector<http::http_request> stalled;
    {
        std::unique_lock<std::mutex> guard (m_State->lock);
        m_State->closing = true;
        // A request that arrived is parked or answered before the parked ones are collected.
        m_State->changed.wait (guard, [this] { return m_State->handling == 0; });
        // The stalled requests are collected only after in-flight requests are done, and closing
        // keeps new ones from being parked, so none is missed.
        stalled.swap (m_State->stalled);
    }
    releaseHeld();
    for (auto& request : stalled)
        m_State->answer (request, Reply::text (503, "Service Unavailable", "text/plain", ""));
    // Timers are flushed before waiting for replies, since a slow file's reply completes only once
    // its last write and close have run.
    m_State->flushTimers();
    m_State->waitForReplies();
    try
    {
        // Errors from closing are ignored; the listener is dropped either way.
        m_Listener->close().wait();
    }
    catch (...)
    {
    }
    m_Listener.reset();
}

std::string StandInContentService::fileUrl (const std::string& name) const { return m_State->rootUrl + kFilesPrefix + name; }

void StandInContentService::setFile (const std::string& name, std::string bytes, FileMode mode)
{
    auto file = std::make_shared<const State::File> (State::File { std::move (bytes), mode });
    const std::lock_guard<std::mutex> guard (m_State->lock);
    // Replaces the entry. Requests already being served keep the old File.
    m_State->files[name] = std::move (file);
}

std::vector<StandInContentService::Request> StandInContentService::requests() const
{
    const std::lock_guard<std::mutex> guard (m_State->lock);
    // A copy taken under the lock, so later arrivals do not change it.
    return m_State->requests;
}

bool StandInContentService::waitForRequests (std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> guard (m_State->lock);
    // Counts every request recorded since the last clearRequests, not only those arriving after
    // this call.
    return m_State->changed.wait_for (guard, timeout, [&] { return m_State->requests.size() >= count; });
}

void StandInContentService::clearRequests()
{
    const std::lock_guard<std::mutex> guard (m_State->lock);
    m_State->requests.clear();
}

web::json::value StandInContentService::fixture (const std::string& name) const
{
    // Goes through the same read, rewrite and serialize as served replies, so it matches what a
    // client receives byte for byte once parsed.
    return web::json::value::parse (m_State->fixtureText (name));
}

} // namespace test_support
