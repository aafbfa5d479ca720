#pragma once

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <mutex>
#include <set>
#include <string>

/**
    Tells whether a TCP connection to an address can be made within a time limit: the test of
    whether the internet can be reached. One connection is opened and closed again at once;
    nothing is sent.

    Thread contract: any thread may call connect, also several at once; stop may be called from
    any thread and ends every running connect at once, and every later one fails without
    trying.
*/
class ReachabilityProbe
{
public:
    ReachabilityProbe() = default;
    ReachabilityProbe (const ReachabilityProbe&) = delete;
    ReachabilityProbe& operator= (const ReachabilityProbe&) = delete;

    /** True when the connection was made before the limit. The host is a numeric IPv4 or
        IPv6 address (no name is looked up); anything else fails at once. */
    bool connect (const std::string& numericHost, int port, std::chrono::milliseconds limit);

    void stop();

private:
    std::mutex m_Lock;
    bool m_Stopped = false;
    std::set<boost::asio::io_context*> m_Running;
};
