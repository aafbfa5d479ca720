#include "service/ReachabilityProbe.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <exception>

bool ReachabilityProbe::connect (const std::string& numericHost, int port, std::chrono::milliseconds limit)
{
    using boost::asio::ip::tcp;

    // An empty host would resolve to this machine's own address.
    if (numericHost.empty())
        return false;

    boost::asio::io_context io;
    {
        const std::lock_guard<std::mutex> lock (m_Lock);
        if (m_Stopped)
            return false;
        m_Running.insert (&io);
    }

    bool connected = false;
    try
    {
        tcp::resolver resolver (io);
        const auto endpoints = resolver.resolve (numericHost, std::to_string (port), tcp::resolver::numeric_host | tcp::resolver::numeric_service);
        tcp::socket socket (io);
        boost::asio::async_connect (socket, endpoints, [&connected] (const boost::system::error_code& error, const tcp::endpoint&) {
            connected = ! error;
        });
        // The system's own connect time-out is minutes long; the probe waits no longer than
        // its limit. A stop() from another thread ends the run at once.
        io.run_for (limit);
        boost::system::error_code ignored;
        socket.close (ignored);
    }
    catch (const std::exception&)
    {
        connected = false;
    }

    const std::lock_guard<std::mutex> lock (m_Lock);
    m_Running.erase (&io);
    return connected;
}

void ReachabilityProbe::stop()
{
    const std::lock_guard<std::mutex> lock (m_Lock);
    m_Stopped = true;
    for (auto* io : m_Running)
        io->stop();
}
