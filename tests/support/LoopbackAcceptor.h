#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <functional>
#include <thread>

namespace test_support
{

/// The listening half of the tests' stand-in servers: a port on 127.0.0.1 that the system
/// chooses, and a thread of its own on which each accepted connection is handed over and all
/// its handlers run. Declared as its owner's last member it is dropped first, so the thread has
/// stopped, and what the connections still held is gone, before the rest of the owner goes.
/// Thread contract: made, started, stopped and dropped by one thread; port() from any.
class LoopbackAcceptor
{
public:
    using Handler = std::function<void (boost::asio::ip::tcp::socket)>;

    LoopbackAcceptor();
    ~LoopbackAcceptor();
    LoopbackAcceptor (const LoopbackAcceptor&) = delete;
    LoopbackAcceptor& operator= (const LoopbackAcceptor&) = delete;

    int port() const;
    /// Accepts from now on, handing each connection to onAccept on the acceptor's thread.
    void start (Handler onAccept);
    /// Stops the thread: no handler runs after it returns. What the connections still hold goes
    /// with the acceptor. The destructor stops it too.
    void stop();

private:
    void acceptNext();

    boost::asio::io_context m_Io;
    boost::asio::ip::tcp::acceptor m_Acceptor;
    Handler m_OnAccept;
    std::thread m_Thread;
};

} // namespace test_support
