// aurelith-silent-name-server <command> [arguments...]
//
// Runs the command where every host name lookup waits on a name server that never answers, as
// on an offline laptop or a filtered network: in network and mount namespaces of its own, whose
// only network is the loopback and whose /etc/resolv.conf names 127.0.0.1, where a UDP socket
// on port 53 reads every query and answers none. AURELITH_REACHABILITY_TARGET points at a TCP
// port there that accepts connections, so the plug-in believes itself online. Nothing can reach
// beyond this machine from inside.
//
// After the command has ended, prints "name_server_queries=<n>" and exits with the command's
// status (128 + the signal when it was killed). Exits with 77 and "skipped: <reason>" when the
// namespaces cannot be made (neither as root nor through a user namespace), 2 on bad arguments.

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
constexpr int skipped = 77;

int skip (const std::string& reason)
{
    std::printf ("skipped: %s: %s\n", reason.c_str(), std::strerror (errno));
    return skipped;
}

bool writeFile (const char* path, const std::string& text)
{
    const int file = open (path, O_WRONLY | O_CLOEXEC);
    if (file < 0)
        return false;
    const bool written = write (file, text.data(), text.size()) == static_cast<ssize_t> (text.size());
    close (file);
    return written;
}

/** New network and mount namespaces: directly with the rights for it, otherwise inside a user
    namespace of our own in which we are root. */
bool enterNamespaces()
{
    if (unshare (CLONE_NEWNET | CLONE_NEWNS) == 0)
        return true;
    const auto uid = getuid();
    const auto gid = getgid();
    if (unshare (CLONE_NEWUSER | CLONE_NEWNET | CLONE_NEWNS) != 0)
        return false;
    return writeFile ("/proc/self/setgroups", "deny") && writeFile ("/proc/self/uid_map", "0 " + std::to_string (uid) + " 1")
        && writeFile ("/proc/self/gid_map", "0 " + std::to_string (gid) + " 1");
}

bool loopbackUp()
{
    const int handle = socket (AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request {};
    std::strncpy (request.ifr_name, "lo", IFNAMSIZ - 1);
    const bool up = handle >= 0 && ioctl (handle, SIOCGIFFLAGS, &request) == 0
        && (request.ifr_flags |= IFF_UP | IFF_RUNNING, ioctl (handle, SIOCSIFFLAGS, &request) == 0);
    if (handle >= 0)
        close (handle);
    return up;
}

int boundSocket (int type, int port)
{
    const int handle = socket (AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons (static_cast<uint16_t> (port));
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    if (handle < 0 || bind (handle, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0
        || (type == SOCK_STREAM && listen (handle, 64) != 0))
        return -1;
    return handle;
}

int portOf (int handle)
{
    sockaddr_in address {};
    socklen_t length = sizeof (address);
    getsockname (handle, reinterpret_cast<sockaddr*> (&address), &length);
    return ntohs (address.sin_port);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: aurelith-silent-name-server <command> [arguments...]\n");
        return 2;
    }

    if (! enterNamespaces())
        return skip ("cannot make network and mount namespaces");
    if (mount (nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return skip ("cannot make the mounts private");
    if (! loopbackUp())
        return skip ("cannot bring the loopback up");

    const int nameServer = boundSocket (SOCK_DGRAM, 53);
    const int reachable = boundSocket (SOCK_STREAM, 0);
    if (nameServer < 0 || reachable < 0)
        return skip ("cannot open the loopback ports");

    char resolvConf[] = "/tmp/aurelith-silent-resolv-XXXXXX";
    const int conf = mkstemp (resolvConf);
    const std::string confText = "nameserver 127.0.0.1\n";
    const bool confWritten = conf >= 0 && write (conf, confText.data(), confText.size()) == static_cast<ssize_t> (confText.size());
    if (conf >= 0)
        close (conf);
    const bool mounted = confWritten && mount (resolvConf, "/etc/resolv.conf", nullptr, MS_BIND, nullptr) == 0;
    unlink (resolvConf); // the mount keeps the file
    if (! mounted)
        return skip ("cannot put our resolv.conf in place");

    const std::string target = "127.0.0.1:" + std::to_string (portOf (reachable));
    setenv ("AURELITH_REACHABILITY_TARGET", target.c_str(), 1);

    const pid_t child = fork();
    if (child < 0)
        return skip ("cannot start the command");
    if (child == 0)
    {
        execvp (argv[1], argv + 1);
        std::fprintf (stderr, "cannot run %s: %s\n", argv[1], std::strerror (errno));
        _exit (127);
    }

    // Read every query and answer none, until the command has ended.
    int queries = 0;
    int status = 0;
    for (;;)
    {
        pollfd waiting { nameServer, POLLIN, 0 };
        if (poll (&waiting, 1, 100) == 1)
        {
            char query[4096];
            if (recv (nameServer, query, sizeof (query), 0) > 0)
                ++queries;
        }
        const pid_t ended = waitpid (child, &status, WNOHANG);
        if (ended == child)
            break;
        if (ended < 0 && errno != EINTR)
            return skip ("lost the command");
    }
    std::printf ("name_server_queries=%d\n", queries);
    std::fflush (stdout);
    if (WIFSIGNALED (status))
        return 128 + WTERMSIG (status);
    return WEXITSTATUS (status);
}
