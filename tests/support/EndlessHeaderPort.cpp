/*
 * Serves an HTTP reply whose head is either of a given size or never ends. Each accepted socket
 * gets a Connection that chains async writes, keeps itself alive through shared_from_this, and
 * adds what went out to the port's atomic byte count. A failed write means the client left:
 * noteGone counts it under the lock, keeps how long after the mark it left, and wakes
 * waitForClientsGone.
 */
#include "support/EndlessHeaderPort.h"

#include <boost/asio/write.hpp>

#include <memory>
#include <stdexcept>

namespace test_support
{

namespace
{
using Clock = std::chrono::steady_clock;

const std::string statusAndType = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
const std::string framing = "Content-Length: 2\r\nConnection: close\r\n";
constexpr std::size_t lineBytes = 1024;
constexpr std::size_t shortestLine = 13; // "X-Filler: a\r\n"

/// Header lines of exactly `bytes` bytes (none, or at least a shortest line's worth).
std::string fillerLines (std::size_t bytes)
{
    std::string lines;
    while (bytes > 0)
    {
        std::size_t line = bytes;
        // No line exceeds lineBytes and the last is never shorter than shortestLine: for 1030
        // bytes the first line takes 1017 and the second 13, not 1024 then 6.
        if (bytes > lineBytes)
            line = bytes - lineBytes < shortestLine ? bytes - shortestLine : lineBytes;
        // "X-Filler: " and CRLF make 12 bytes, so the a's bring each line to exactly `line` bytes.
        lines += "X-Filler: " + std::string (line - 12, 'a') + "\r\n";
        bytes -= line;
    }
    return lines;
}

/// The reply to one request: its whole head and body when it is finite.
std::string finiteReply (std::size_t headerBytes)
{
    // The status line, the two framing lines and the blank line that ends the head; headerBytes
    // counts these but not the two-byte body "[]" that Content-Length announces.
    const auto fixed = statusAndType.size() + framing.size() + 2;
    if (headerBytes < fixed + shortestLine)
        throw std::invalid_argument ("a header block that small cannot be made");
    return statusAndType + framing + fillerLines (headerBytes - fixed) + "\r\n[]";
}
} // namespace

/// One client whose request was read: send the head piece by piece, each write started when the
/// one before has gone out.
struct EndlessHeaderPort::Connection : std::enable_shared_from_this<EndlessHeaderPort::Connection>
{
    Connection (EndlessHeaderPort& owner, boost::asio::ip::tcp::socket s) : port (owner), socket (std::move (s)) {}

    void start()
    {
        // A sized head goes out in one write, counted without its body; an endless one starts with
        // the status line alone and never sends the blank line.
        if (port.m_HeaderBytes)
        {
            pending = finiteReply (*port.m_HeaderBytes);
            send (*port.m_HeaderBytes, true);
        }
        else
        {
            pending = statusAndType;
            send (statusAndType.size(), false);
        }
    }

    void send (std::size_t headerBytes, bool last)
    {
        auto self = shared_from_this();
        // pending is replaced only inside this handler, so the buffer it backs stays valid while
        // the write is in flight.
        boost::asio::async_write (socket, boost::asio::buffer (pending), [self, headerBytes, last] (const boost::system::error_code& error, std::size_t) {
            if (error)
            {
                std::optional<std::chrono::milliseconds> afterMark;
                // afterMark stays empty for a client that left before more than m_Mark bytes of
                // this connection had gone out.
                if (self->markPassed)
                    afterMark = std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - *self->markPassed);
                self->port.noteGone (afterMark);
                return;
            }
            self->port.m_Sent += headerBytes;
            self->sent += headerBytes;
            if (! self->markPassed && self->sent > self->port.m_Mark)
                self->markPassed = Clock::now();
            if (last)
            {
                boost::system::error_code ignored;
                // No further write follows, so a client of a sized head is never counted in
                // clientsGone.
                self->socket.shutdown (boost::asio::ip::tcp::socket::shutdown_send, ignored);
                return;
            }
            // Sixty-four lines at a time, as fast as the client takes them.
            self->pending = fillerLines (64 * lineBytes);
            self->send (self->pending.size(), false);
        });
    }

    EndlessHeaderPort& port;
    boost::asio::ip::tcp::socket socket;
    std::string pending;
    std::uint64_t sent = 0;
    std::optional<Clock::time_point> markPassed;
};

EndlessHeaderPort::EndlessHeaderPort (std::optional<std::size_t> headerBytes, std::size_t mark)
    : m_HeaderBytes (headerBytes), m_Mark (mark)
{
    if (m_HeaderBytes)
        finiteReply (*m_HeaderBytes); // refuses a size it cannot make, here rather than on its thread
    startAnswering ([this] (boost::asio::ip::tcp::socket socket) { std::make_shared<Connection> (*this, std::move (socket))->start(); });
}

EndlessHeaderPort::~EndlessHeaderPort() { stopAccepting(); }

std::uint64_t EndlessHeaderPort::headerBytesSent() const { return m_Sent.load(); }

int EndlessHeaderPort::clientsGone() const
{
    const std::lock_guard<std::mutex> lock (m_Lock);
    return m_Gone;
}

bool EndlessHeaderPort::waitForClientsGone (int count, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock (m_Lock);
    // Gives the predicate's last value: false means fewer than count clients had gone when the
    // time-out came.
    return m_Changed.wait_for (lock, timeout, [&] { return m_Gone >= count; });
}

std::optional<std::chrono::milliseconds> EndlessHeaderPort::lastGoneAfterMark() const
{
    const std::lock_guard<std::mutex> lock (m_Lock);
    return m_LastGoneAfterMark;
}

void EndlessHeaderPort::noteGone (std::optional<std::chrono::milliseconds> afterMark)
{
    const std::lock_guard<std::mutex> lock (m_Lock);
    ++m_Gone;
    m_LastGoneAfterMark = afterMark;
    m_Changed.notify_all();
}

} // namespace test_support
