#pragma once

#include "support/LoopbackAcceptor.h"

#include <atomic>
#include <string>

namespace test_support
{

/// What the tests' plain-HTTP stand-ins for a misbehaving content service share: a port on
/// 127.0.0.1 with its acceptor's thread, the base URL a client takes for it, and the reading and
/// counting of each connection's request head, after which the derived port answers as it will.
/// A connection that closes before a whole head (a reachability test) is dropped unanswered.
///
/// The connections' handlers run on the acceptor's thread and reach into the derived port, whose
/// members go before this base's: each derived port's destructor calls stopAccepting() first.
///
/// Thread contract: made, started and dropped by one thread; port, baseUrl and requests from any.
class LoopbackHttpPort
{
public:
    LoopbackHttpPort (const LoopbackHttpPort&) = delete;
    LoopbackHttpPort& operator= (const LoopbackHttpPort&) = delete;

    int port() const;
    /// "http://127.0.0.1:<port>/api/v3/aurelith", what a client takes as its base URL.
    std::string baseUrl() const;
    /// Requests read so far, over all connections.
    int requests() const;

protected:
    LoopbackHttpPort() = default;
    ~LoopbackHttpPort() = default;

    /// Accepts from now on; each connection whose request head has been read and counted goes
    /// to onRequest, on the acceptor's thread. What follows the head is ignored.
    void startAnswering (LoopbackAcceptor::Handler onRequest);
    /// Stops the acceptor's thread: no handler runs after it returns.
    void stopAccepting();

private:
    void readRequest (boost::asio::ip::tcp::socket socket);

    LoopbackAcceptor::Handler m_OnRequest;
    std::atomic<int> m_Requests { 0 };
    LoopbackAcceptor m_Acceptor;
};

} // namespace test_support
