/*
 * Each accepted loopback connection bumps an atomic counter in the acceptor's callback and is
 * closed at once; tests on their own thread read or poll that counter.
 */
#include "support/ConnectionCountingPort.h"

#include <thread>

namespace test_support
{

ConnectionCountingPort::ConnectionCountingPort()
{
    m_Acceptor.start ([this] (boost::asio::ip::tcp::socket socket) {
        ++m_Connections;
        boost::system::error_code ignored;
        socket.close (ignored);
    });
}

ConnectionCountingPort::~ConnectionCountingPort() = default;

int ConnectionCountingPort::port() const { return m_Acceptor.port(); }

int ConnectionCountingPort::connections() const { return m_Connections.load(); }

bool ConnectionCountingPort::waitForConnections (int count, std::chrono::milliseconds timeout) const
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    // Polls every 5 ms and checks the count before the clock, so a count already reached returns
    // true even with a zero time-out.
    while (m_Connections.load() < count)
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    return true;
}

} // namespace test_support
