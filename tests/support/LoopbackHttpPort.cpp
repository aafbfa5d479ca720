/*
 * Reads each accepted connection's request head on the acceptor's thread, counts it and hands the
 * socket to the derived port's handler. m_OnRequest is set before the acceptor starts, so no
 * completed read finds it empty.
 */
#include "support/LoopbackHttpPort.h"

#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>

#include <memory>

namespace test_support
{

int LoopbackHttpPort::port() const { return m_Acceptor.port(); }

std::string LoopbackHttpPort::baseUrl() const { return "http://127.0.0.1:" + std::to_string (port()) + "/api/v3/aurelith"; }

int LoopbackHttpPort::requests() const { return m_Requests.load(); }

void LoopbackHttpPort::startAnswering (LoopbackAcceptor::Handler onRequest)
{
    m_OnRequest = std::move (onRequest);
    m_Acceptor.start ([this] (boost::asio::ip::tcp::socket socket) { readRequest (std::move (socket)); });
}

void LoopbackHttpPort::readRequest (boost::asio::ip::tcp::socket socket)
{
    struct Reading
    {
        explicit Reading (boost::asio::ip::tcp::socket s) : socket (std::move (s)) {}
        boost::asio::ip::tcp::socket socket;
        boost::asio::streambuf head;
    };
    // Reading keeps the socket and buffer alive across the asynchronous read; bytes past the blank
    // line stay in the buffer and are dropped with it.
    auto reading = std::make_shared<Reading> (std::move (socket));
    boost::asio::async_read_until (reading->socket, reading->head, "\r\n\r\n", [this, reading] (const boost::system::error_code& error, std::size_t) {
        // A client that closes before a whole head lands here; its socket closes when the last
        // reference to reading goes, and it is not counted.
        if (error)
            return;
        ++m_Requests;
        m_OnRequest (std::move (reading->socket));
    });
}

void LoopbackHttpPort::stopAccepting() { m_Acceptor.stop(); }

} // namespace test_support
