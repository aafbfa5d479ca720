#include "support/LoopbackAcceptor.h"

#include <boost/asio/ip/address.hpp>

namespace test_support
{

LoopbackAcceptor::LoopbackAcceptor()
    : m_Acceptor (m_Io, { boost::asio::ip::make_address ("127.0.0.1"), 0 })
{
}

LoopbackAcceptor::~LoopbackAcceptor() { stop(); }

int LoopbackAcceptor::port() const { return m_Acceptor.local_endpoint().port(); }

void LoopbackAcceptor::start (Handler onAccept)
{
    m_OnAccept = std::move (onAccept);
    // Queued before the thread starts, since io_context::run returns at once when it has no work.
    acceptNext();
    m_Thread = std::thread ([this] { m_Io.run(); });
}

void LoopbackAcceptor::stop()
{
    m_Io.stop();
    if (m_Thread.joinable())
        m_Thread.join();
}

void LoopbackAcceptor::acceptNext()
{
    m_Acceptor.async_accept ([this] (const boost::system::error_code& error, boost::asio::ip::tcp::socket socket) {
        if (error)
            return;
        m_OnAccept (std::move (socket));
        acceptNext();
    });
}

} // namespace test_support
