#include "support/ConnectionCountingPort.h"

#include <boost/asio/ip/address.hpp>

#include <memory>

namespace test_support
{

ConnectionCountingPort::ConnectionCountingPort()
    : m_Acceptor (m_Io, { boost::asio::ip::make_address ("127.0.0.1"), 0 })
{
    acceptNext();
    m_Thread = std::thread ([this] { m_Io.run(); });
}

ConnectionCountingPort::~ConnectionCountingPort()
{
    m_Io.stop();
    m_Thread.join();
}

int ConnectionCountingPort::port() const { return m_Acceptor.local_endpoint().port(); }

int ConnectionCountingPort::connections() const { return m_Connections.load(); }

bool ConnectionCountingPort::waitForConnections (int count, std::chrono::milliseconds timeout) const
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (m_Connections.load() < count)
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    return true;
}

void ConnectionCountingPort::acceptNext()
{
    auto socket = std::make_shared<boost::asio::ip::tcp::socket> (m_Io);
    m_Acceptor.async_accept (*socket, [this, socket] (const boost::system::error_code& error) {
        if (error)
            return;
        ++m_Connections;
        boost::system::error_code ignored;
        socket->close (ignored);
        acceptNext();
    });
}

} // namespace test_support
