#include "support/FullAcceptQueuePort.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace test_support
{

namespace
{

sockaddr_in loopback (int port)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons (static_cast<uint16_t> (port));
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    return address;
}

/// Starts a connection without waiting; true when it was made within the wait.
bool connectsWithin (int socketHandle, int port, int milliseconds)
{
    const int flags = fcntl (socketHandle, F_GETFL, 0);
    fcntl (socketHandle, F_SETFL, flags | O_NONBLOCK);
    const sockaddr_in address = loopback (port);
    if (connect (socketHandle, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0)
        return true;
    if (errno != EINPROGRESS)
        throw std::runtime_error ("connect to the listening port failed");
    pollfd waiting { socketHandle, POLLOUT, 0 };
    return poll (&waiting, 1, milliseconds) == 1;
}

} // namespace

FullAcceptQueuePort::FullAcceptQueuePort()
{
    m_Listener = socket (AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = loopback (0);
    socklen_t length = sizeof (address);
    if (m_Listener < 0 || bind (m_Listener, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0
        || listen (m_Listener, 0) != 0 || getsockname (m_Listener, reinterpret_cast<sockaddr*> (&address), &length) != 0)
    {
        if (m_Listener >= 0)
            close (m_Listener);
        throw std::runtime_error ("no listening port on 127.0.0.1");
    }
    m_Port = ntohs (address.sin_port);

    // With a backlog of 0 the queue takes one connection or two; the first that is not
    // answered shows that the system now drops connection requests to this port.
    for (int attempt = 0; attempt < 16; ++attempt)
    {
        const int filler = socket (AF_INET, SOCK_STREAM, 0);
        m_Fillers.push_back (filler);
        if (! connectsWithin (filler, m_Port, 300))
            return;
    }
    for (const int filler : m_Fillers)
        close (filler);
    close (m_Listener);
    throw std::runtime_error ("the accept queue did not fill");
}

FullAcceptQueuePort::~FullAcceptQueuePort()
{
    for (const int filler : m_Fillers)
        close (filler);
    close (m_Listener);
}

int FullAcceptQueuePort::port() const { return m_Port; }

} // namespace test_support
