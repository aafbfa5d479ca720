#pragma once

#include "support/LoopbackAcceptor.h"

#include <atomic>
#include <chrono>

namespace test_support
{

/// A reachability target: a port on 127.0.0.1 that accepts every connection, counts it and
/// closes it at once.
/// Thread contract: any thread may read the count; the object is made and dropped by one.
class ConnectionCountingPort
{
public:
    ConnectionCountingPort();
    ~ConnectionCountingPort();
    ConnectionCountingPort (const ConnectionCountingPort&) = delete;
    ConnectionCountingPort& operator= (const ConnectionCountingPort&) = delete;

    int port() const;
    int connections() const;
    /// True once at least count connections were accepted, false after the time-out.
    bool waitForConnections (int count, std::chrono::milliseconds timeout = std::chrono::seconds (10)) const;

private:
    std::atomic<int> m_Connections { 0 };
    LoopbackAcceptor m_Acceptor;
};

} // namespace test_support
