#pragma once

#include <vector>

namespace test_support
{

/// A reachability target that hangs: a port on 127.0.0.1 that listens but never accepts, with
/// its accept queue filled by connections of its own, so that the system drops every further
/// connection request and a client's connect waits until it gives up.
/// Thread contract: made, used and dropped by one thread; port() may be read from any.
class FullAcceptQueuePort
{
public:
    /// Throws std::runtime_error when the queue could not be filled.
    FullAcceptQueuePort();
    ~FullAcceptQueuePort();
    FullAcceptQueuePort (const FullAcceptQueuePort&) = delete;
    FullAcceptQueuePort& operator= (const FullAcceptQueuePort&) = delete;

    int port() const;

private:
    int m_Listener = -1;
    int m_Port = 0;
    std::vector<int> m_Fillers;
};

} // namespace test_support
