#include "support/VirtualDisplay.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace testsupport
{
namespace
{
using Clock = std::chrono::steady_clock;

/** Long enough for the server to start on a machine busy with other tests. */
constexpr auto startWithin = std::chrono::seconds (60);
/** How long the server may take to end once asked, before it is killed. */
constexpr auto endWithin = std::chrono::seconds (10);
/** The server's descriptor for the display's number, written once it takes connections. */
constexpr int displayDescriptor = 3;
/** The displays searched for a free one. Not from 0: a program that finds no DISPLAY set (the
    test host of a test without a window, as a GUI application) connects to :0 where a server
    answers, and dies with that server when it ends. */
constexpr int firstDisplay = 100, displaysSearched = 20000;
/** Numbers tried before the start is given up: each taken one costs a server's start. */
constexpr int attempts = 64;

/** Xvfb's path on the PATH, or empty. Looked up before the fork: the child only calls execv. */
std::string serverProgram()
{
    const char* variable = std::getenv ("PATH");
    const std::string folders = variable != nullptr ? variable : "/usr/local/bin:/usr/bin:/bin";
    for (size_t from = 0; from <= folders.size();)
    {
        const auto to = std::min (folders.find (':', from), folders.size());
        const auto folder = to > from ? folders.substr (from, to - from) : std::string (".");
        const auto candidate = folder + "/Xvfb";
        if (::access (candidate.c_str(), X_OK) == 0)
            return candidate;
        from = to + 1;
    }
    return {};
}

/** The descriptor moved to 10 or above, closed on exec: the child's dup2 into 0 to 3 then never
    overwrites one it has still to move. */
int movedUp (int descriptor)
{
    if (descriptor < 0)
        return descriptor;
    const int moved = ::fcntl (descriptor, F_DUPFD_CLOEXEC, 10);
    ::close (descriptor);
    return moved;
}

/** What the server wrote to its standard output and error, from the start of the file. */
std::string outputIn (int file)
{
    std::string text;
    char buffer[4096];
    for (ssize_t count; (count = ::pread (file, buffer, sizeof (buffer), (off_t) text.size())) > 0;)
        text.append (buffer, (size_t) count);
    return text;
}

/** Makes the signal's handling the default one in the child (an ignored signal stays ignored
    across exec); only calls that are safe between fork and exec. */
void restoreDefault (int signal)
{
    struct sigaction action;
    std::memset (&action, 0, sizeof (action));
    action.sa_handler = SIG_DFL;
    ::sigemptyset (&action.sa_mask);
    ::sigaction (signal, &action, nullptr);
}
} // namespace

bool VirtualDisplay::isInstalled() { return ! serverProgram().empty(); }

VirtualDisplay::VirtualDisplay (const std::vector<std::string>& moreOptions)
{
    const auto program = serverProgram();
    if (program.empty())
    {
        failure = "Xvfb is not installed (not on the PATH)";
        return;
    }
    // Each display of this process starts its search elsewhere, and processes started together
    // start theirs apart; a number taken meanwhile makes the server end at once, and the next is
    // tried.
    static std::atomic<int> made { 0 };
    const int first = (int) ((::getpid() + 97 * made++) % displaysSearched);
    for (int attempt = 0; attempt < attempts; ++attempt)
        if (start (program, firstDisplay + (first + attempt) % displaysSearched, moreOptions))
            return;
    failure = "no display was free in " + std::to_string (attempts) + " tried from :" + std::to_string (firstDisplay + first)
        + "; the last: " + failure;
}

bool VirtualDisplay::start (const std::string& program, int number, const std::vector<std::string>& moreOptions)
{
    failure.clear();
    std::vector<std::string> arguments { program, ":" + std::to_string (number), "-displayfd", std::to_string (displayDescriptor),
                                         "-nolisten", "tcp", "-screen", "0", "1280x800x24" };
    arguments.insert (arguments.end(), moreOptions.begin(), moreOptions.end());
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back (argument.data());
    argv.push_back (nullptr);

    // The server's output goes to memory of its own (read only to say why it did not start),
    // never to a pipe that it could fill, nor to a file.
    int ready[2] = { -1, -1 };
    const int output = movedUp (::memfd_create ("virtual-display-output", MFD_CLOEXEC));
    const int input = movedUp (::open ("/dev/null", O_RDONLY | O_CLOEXEC));
    if (::pipe2 (ready, O_CLOEXEC) == 0)
    {
        ready[0] = movedUp (ready[0]);
        ready[1] = movedUp (ready[1]);
    }
    rlimit descriptors {};
    const int lastDescriptor = ::getrlimit (RLIMIT_NOFILE, &descriptors) == 0 && descriptors.rlim_cur != RLIM_INFINITY
                                   ? (int) std::min<rlim_t> (descriptors.rlim_cur, 1 << 20)
                                   : 1 << 16;
    const pid_t parent = ::getpid();
    if (output >= 0 && input >= 0 && ready[0] >= 0 && ready[1] >= 0)
        server = ::fork();
    if (server == 0)
    {
        // Between fork and exec in a process with threads: only calls that are safe there.
        sigset_t none;
        ::sigemptyset (&none);
        ::sigprocmask (SIG_SETMASK, &none, nullptr);
        for (const int signal : { SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGUSR1 })
            restoreDefault (signal);
        if (::prctl (PR_SET_PDEATHSIG, SIGTERM) != 0 || ::getppid() != parent)
            ::_exit (127);
        if (::dup2 (input, 0) < 0 || ::dup2 (output, 1) < 0 || ::dup2 (output, 2) < 0 || ::dup2 (ready[1], displayDescriptor) < 0)
            ::_exit (127);
        // No other descriptor of the test (a pipe a test reads to its end) stays open in the server.
        if (::syscall (SYS_close_range, displayDescriptor + 1, ~0U, 0) != 0)
            for (int descriptor = displayDescriptor + 1; descriptor < lastDescriptor; ++descriptor)
                ::close (descriptor);
        ::execv (argv[0], argv.data());
        ::_exit (127);
    }
    const int forkError = errno;
    for (const int descriptor : { input, ready[1] })
        if (descriptor >= 0)
            ::close (descriptor);

    // The number, then a line end, once the server takes connections; the end of the pipe if it
    // ends first.
    bool ended = false;
    std::string written;
    if (server < 0)
    {
        failure = std::string ("Xvfb could not be started: ") + std::strerror (forkError);
    }
    else
    {
        const auto giveUpAt = Clock::now() + startWithin;
        while (written.empty() || written.back() != '\n')
        {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (giveUpAt - Clock::now()).count();
            if (left <= 0)
            {
                failure = "Xvfb took no connections on :" + std::to_string (number) + " within " + std::to_string (startWithin.count()) + " s";
                break;
            }
            pollfd waiting { ready[0], POLLIN, 0 };
            const int polled = ::poll (&waiting, 1, (int) left);
            if (polled <= 0)
                continue;
            char buffer[32];
            const auto count = ::read (ready[0], buffer, sizeof (buffer));
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
            {
                ended = true;
                failure = "Xvfb ended on :" + std::to_string (number) + " before it took connections";
                break;
            }
            written.append (buffer, (size_t) count);
        }
    }
    if (failure.empty())
        name = ":" + std::to_string (number);
    else if (output >= 0)
        failure += ": " + outputIn (output);
    for (const int descriptor : { output, ready[0] })
        if (descriptor >= 0)
            ::close (descriptor);
    if (! failure.empty())
        end();
    return ! ended;
}

VirtualDisplay::~VirtualDisplay() { end(); }

void VirtualDisplay::end()
{
    name.clear();
    if (server <= 0)
        return;
    ::kill (server, SIGTERM);
    const auto killAt = Clock::now() + endWithin;
    bool killed = false;
    for (;;)
    {
        const pid_t ended = ::waitpid (server, nullptr, killed ? 0 : WNOHANG);
        if (ended == server || (ended < 0 && errno != EINTR))
            break;
        if (ended == 0 && Clock::now() >= killAt)
        {
            ::kill (server, SIGKILL);
            killed = true;
        }
        else if (ended == 0)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    }
    server = -1;
}
} // namespace testsupport
