/*
 * Answers each request whose head was read with a 200 JSON reply. Connection::start builds the
 * head, which announces either Content-Length or chunked framing. Each finished async write then
 * calls sendNextPiece for the next piece of at most 64 KiB, until left reaches zero. Every
 * completion handler holds a shared pointer to its Connection, so the connection and its socket
 * live while a write is pending and go once the chain ends or a write fails.
 */
#include "support/EndlessReplyPort.h"

#include <boost/asio/write.hpp>

#include <algorithm>
#include <memory>
#include <sstream>
#include <vector>

namespace test_support
{

/// One client whose request was read: send the reply piece by piece, each write started when the
/// one before has gone out.
struct EndlessReplyPort::Connection : std::enable_shared_from_this<EndlessReplyPort::Connection>
{
    Connection (EndlessReplyPort& owner, boost::asio::ip::tcp::socket s) : port (owner), socket (std::move (s)) {}

    void start()
    {
        std::ostringstream head;
        head << "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
        if (port.m_AnnounceLength)
            head << "Content-Length: " << port.m_BodyBytes << "\r\n";
        else
            head << "Transfer-Encoding: chunked\r\n";
        head << "Connection: close\r\n\r\n";
        pending = head.str();
        sendPending (false);
    }

    void sendPending (bool countsAsBody)
    {
        auto self = shared_from_this();
        // Only body bytes count toward m_Sent and left; the head and the chunk framing do not, so
        // the head's write passes 0.
        const auto bodyBytes = countsAsBody ? (std::uint64_t) piece : 0;
        // pending is a member that is replaced only after this write completes, so the buffer
        // outlives the write.
        boost::asio::async_write (socket, boost::asio::buffer (pending), [self, bodyBytes] (const boost::system::error_code& error, std::size_t) {
            if (error)
                return; // the client went
            self->port.m_Sent += bodyBytes;
            self->left -= bodyBytes;
            self->sendNextPiece();
        });
    }

    void sendNextPiece()
    {
        if (left == 0)
        {
            if (! port.m_AnnounceLength && ! ended)
            {
                // ended keeps the terminating zero chunk to one; with an announced length nothing
                // follows the last piece.
                ended = true;
                pending = "0\r\n\r\n";
                auto self = shared_from_this();
                boost::asio::async_write (socket, boost::asio::buffer (pending), [self] (const boost::system::error_code&, std::size_t) {});
            }
            return;
        }
        // Example: 100000 body bytes go as a piece of 65536 and then one of 34464; chunked, the
        // first is framed as "10000\r\n", its size in hex.
        piece = (std::size_t) std::min<std::uint64_t> (left, 64 * 1024);
        // A JSON array's worth of spaces: "[" and then blanks, which no parser finishes.
        std::string bytes (piece, ' ');
        // left equals the full size only before the first piece, so only the body's very first
        // byte becomes "[".
        if (left == port.m_BodyBytes)
            bytes[0] = '[';
        if (port.m_AnnounceLength)
        {
            pending = std::move (bytes);
        }
        else
        {
            std::ostringstream chunk;
            chunk << std::hex << piece << "\r\n" << bytes << "\r\n";
            pending = chunk.str();
        }
        sendPending (true);
    }

    EndlessReplyPort& port;
    boost::asio::ip::tcp::socket socket;
    std::string pending;
    std::uint64_t left = port.m_BodyBytes;
    std::size_t piece = 0;
    bool ended = false;
};

EndlessReplyPort::EndlessReplyPort (std::uint64_t bodyBytes, bool announceLength)
    : m_BodyBytes (bodyBytes), m_AnnounceLength (announceLength)
{
    // Runs on the acceptor's thread for each connection whose head was read; the shared Connection
    // outlives this call through its pending write.
    startAnswering ([this] (boost::asio::ip::tcp::socket socket) { std::make_shared<Connection> (*this, std::move (socket))->start(); });
}

EndlessReplyPort::~EndlessReplyPort() { stopAccepting(); }

std::uint64_t EndlessReplyPort::bodyBytesSent() const { return m_Sent.load(); }

} // namespace test_support
