#include "support/MisbehavingServicePort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

namespace test_support
{

namespace
{
// The step bounds how long a thread takes to notice m_Closing.
constexpr int pollStepMs = 50;

const std::string replyHead = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";

// Frames data as one HTTP chunk: its size in hex, CRLF, the data, CRLF; 65536 bytes give
// "10000\r\n".
std::string chunk (const std::string& data)
{
    char size[16];
    std::snprintf (size, sizeof (size), "%zx\r\n", data.size());
    return size + data + "\r\n";
}
} // namespace

MisbehavingServicePort::MisbehavingServicePort (Behaviour behaviour, std::chrono::milliseconds streamDuration)
    : m_Behaviour (behaviour), m_StreamDuration (streamDuration)
{
    // The zeroed address has port 0, so the system chooses one; getsockname then reads the chosen
    // port back into address.
    m_Listener = socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    socklen_t length = sizeof (address);
    if (m_Listener < 0 || bind (m_Listener, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0
        || listen (m_Listener, 64) != 0 || getsockname (m_Listener, reinterpret_cast<sockaddr*> (&address), &length) != 0)
    {
        if (m_Listener >= 0)
            close (m_Listener);
        throw std::runtime_error ("no listening port on 127.0.0.1");
    }
    m_Port = ntohs (address.sin_port);
    m_Acceptor = std::thread ([this] { acceptConnections(); });
}

MisbehavingServicePort::~MisbehavingServicePort()
{
    // The acceptor is joined before the connection threads, so no thread is added to m_Connections
    // while they are being joined.
    m_Closing = true;
    m_Acceptor.join();
    close (m_Listener);
    const std::lock_guard<std::mutex> lock (m_Lock);
    for (auto& connection : m_Connections)
        connection.join();
}

std::string MisbehavingServicePort::baseUrl() const
{
    return "http://127.0.0.1:" + std::to_string (m_Port) + "/api/v3/aurelith";
}

void MisbehavingServicePort::acceptConnections()
{
    while (! m_Closing)
    {
        pollfd waiting { m_Listener, POLLIN, 0 };
        // A timed poll rather than a blocking accept keeps the loop checking m_Closing.
        if (poll (&waiting, 1, pollStepMs) != 1)
            continue;
        const int connection = accept4 (m_Listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        const std::lock_guard<std::mutex> lock (m_Lock);
        m_Connections.emplace_back ([this, connection] {
            serve (connection);
            close (connection);
        });
    }
}

void MisbehavingServicePort::serve (int connection)
{
    // The request's head; a client that goes or a port that closes ends the connection.
    std::string received;
    while (received.find ("\r\n\r\n") == std::string::npos)
    {
        if (m_Closing)
            return;
        pollfd waiting { connection, POLLIN, 0 };
        if (poll (&waiting, 1, pollStepMs) != 1)
            continue;
        char buffer[4096];
        const auto got = recv (connection, buffer, sizeof (buffer), 0);
        // Zero means the client closed, below zero an error; either ends the connection unanswered
        // and uncounted.
        if (got <= 0)
            return;
        received.append (buffer, static_cast<size_t> (got));
    }
    // Counted only once a whole head has arrived.
    ++m_Requests;

    switch (m_Behaviour)
    {
        case Behaviour::silent:
            // Reads and discards until the client closes or the port closes, never answering.
            while (! m_Closing)
            {
                pollfd waiting { connection, POLLIN, 0 };
                char buffer[4096];
                if (poll (&waiting, 1, pollStepMs) == 1 && recv (connection, buffer, sizeof (buffer), 0) <= 0)
                    return;
            }
            return;

        case Behaviour::trickle:
            // The head is 79 bytes, so sending all of it takes about 79 seconds; a client that
            // gives up earlier makes a send fail and ends the connection.
            for (const char byte : replyHead)
                if (! sendAll (connection, std::string (1, byte)) || ! pause (std::chrono::seconds (1)))
                    return;
            return;

        case Behaviour::stream:
        {
            // The body opens with "{" and then gets chunks of 64 KiB of spaces, so no JSON parser
            // can finish it before the closing "}".
            if (! sendAll (connection, replyHead + chunk ("{")))
                return;
            const std::string spaces = chunk (std::string (65536, ' '));
            const auto end = std::chrono::steady_clock::now() + m_StreamDuration;
            while (! m_Closing && std::chrono::steady_clock::now() < end)
                if (! sendAll (connection, spaces))
                    return;
            // Reached when the time runs out or the port is closing; in the second case sendAll
            // returns false at once and nothing more is sent.
            sendAll (connection, chunk ("}") + "0\r\n\r\n");
            return;
        }
    }
}

bool MisbehavingServicePort::sendAll (int connection, const std::string& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size())
    {
        if (m_Closing)
            return false;
        pollfd waiting { connection, POLLOUT, 0 };
        if (poll (&waiting, 1, pollStepMs) != 1)
            continue;
        // MSG_NOSIGNAL turns a write to a gone client into an error return instead of a SIGPIPE; a
        // partial write continues from sent.
        const auto written = send (connection, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (written <= 0)
            return false;
        sent += static_cast<size_t> (written);
    }
    return true;
}

bool MisbehavingServicePort::pause (std::chrono::milliseconds duration) const
{
    const auto end = std::chrono::steady_clock::now() + duration;
    // Sleeps in steps, so the pause may overrun by up to one step; false tells the caller the port
    // is closing.
    while (std::chrono::steady_clock::now() < end)
    {
        if (m_Closing)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (pollStepMs));
    }
    return ! m_Closing;
}

} // namespace test_support
