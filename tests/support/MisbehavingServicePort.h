#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test_support
{

/// A content service on 127.0.0.1 that never gives a client a usable answer in time, for tests
/// of what waits on it. It reads each request's head and then, by its behaviour:
/// - silent: answers nothing, reading whatever else comes, until the client goes;
/// - trickle: sends a reply's head one byte a second;
/// - stream: sends a reply's head and a chunked JSON body of 64 kB chunks as fast as the client
///   reads, for the stream's duration, then ends the body.
/// Counts the request heads it has read. Plain sockets, so that nothing of an HTTP library
/// decides how it behaves.
///
/// Thread contract: made and dropped by one thread; port, baseUrl and requests may be called
/// from any. Destruction closes every connection and joins its threads.
class MisbehavingServicePort
{
public:
    enum class Behaviour
    {
        silent,
        trickle,
        stream
    };

    /// Throws std::runtime_error when no port could be opened.
    explicit MisbehavingServicePort (Behaviour behaviour, std::chrono::milliseconds streamDuration = std::chrono::seconds (5));
    ~MisbehavingServicePort();
    MisbehavingServicePort (const MisbehavingServicePort&) = delete;
    MisbehavingServicePort& operator= (const MisbehavingServicePort&) = delete;

    int port() const { return m_Port; }
    /// "http://127.0.0.1:<port>/api/v3/aurelith"
    std::string baseUrl() const;
    int requests() const { return m_Requests.load(); }

private:
    void acceptConnections();
    void serve (int connection);
    bool sendAll (int connection, const std::string& bytes);
    /// Sleeps that long, or less when the port is being closed; false then.
    bool pause (std::chrono::milliseconds duration) const;

    const Behaviour m_Behaviour;
    const std::chrono::milliseconds m_StreamDuration;
    int m_Listener = -1;
    int m_Port = 0;
    std::atomic<bool> m_Closing { false };
    std::atomic<int> m_Requests { 0 };
    std::mutex m_Lock;
    std::vector<std::thread> m_Connections;
    std::thread m_Acceptor;
};

} // namespace test_support
