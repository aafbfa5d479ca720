#include "platform/BoundedChildProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/prctl.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

/** Closes a descriptor once, whatever path leaves the function. */
struct Descriptor
{
    int fd = -1;
    ~Descriptor() { reset(); }
    void reset()
    {
        if (fd >= 0)
            ::close (fd);
        fd = -1;
    }
};

/** The child's stack, unmapped on every path. */
struct Stack
{
    static constexpr size_t bytes = 64 * 1024;
    void* memory = ::mmap (nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    ~Stack()
    {
        if (memory != MAP_FAILED)
            ::munmap (memory, bytes);
    }
    bool made() const noexcept { return memory != MAP_FAILED; }
    void* top() const noexcept { return static_cast<char*> (memory) + bytes; }
};

/** Moves a descriptor above 0, 1 and 2 (a host may have closed its own), so that placing the
    child's standard descriptors never overwrites another it still has to place. */
int aboveStandard (int fd)
{
    if (fd < 0 || fd > 2)
        return fd;
    const int moved = ::fcntl (fd, F_DUPFD_CLOEXEC, 3);
    ::close (fd);
    return moved;
}

//==============================================================================
// The child, between clone and execve. It runs on a stack of its own in the host's memory while
// the calling thread waits, with the calling thread's thread pointer: a libc call could take a
// lock another host thread holds, touch that thread's errno, or run a sanitizer's interceptor
// on state that is not its own. So it makes system calls directly, writes nothing of the host's
// but the two fields it reports a failure in, and is never instrumented.

#if defined(__x86_64__)
__attribute__ ((always_inline)) inline long systemCall (long number, long a = 0, long b = 0, long c = 0, long d = 0, long e = 0)
{
    register long r10 __asm__("r10") = d;
    register long r8 __asm__("r8") = e;
    long result;
    __asm__ volatile("syscall"
                     : "=a"(result)
                     : "a"(number), "D"(a), "S"(b), "d"(c), "r"(r10), "r"(r8)
                     : "rcx", "r11", "memory");
    return result;
}
#elif defined(__aarch64__)
__attribute__ ((always_inline)) inline long systemCall (long number, long a = 0, long b = 0, long c = 0, long d = 0, long e = 0)
{
    register long x8 __asm__("x8") = number;
    register long x0 __asm__("x0") = a;
    register long x1 __asm__("x1") = b;
    register long x2 __asm__("x2") = c;
    register long x3 __asm__("x3") = d;
    register long x4 __asm__("x4") = e;
    __asm__ volatile("svc 0"
                     : "+r"(x0)
                     : "r"(x8), "r"(x1), "r"(x2), "r"(x3), "r"(x4)
                     : "memory");
    return x0;
}
#else
#error "BoundedChildProcess makes its child's system calls directly: add them for this processor"
#endif

/** The kernel's struct sigaction with every field zero: SIG_DFL, no flags, nothing blocked. The
    fields lie in this order on every architecture with SA_RESTORER, and zero needs no layout. */
struct KernelSignalAction
{
    unsigned long handler, flags, restorer, mask;
};
const KernelSignalAction defaultAction {};
const unsigned long noSignals = 0;
constexpr long kernelSignalSetBytes = sizeof (unsigned long);
constexpr int kernelSignalCount = 64;

/** Made by the parent before clone; the child only reads it, but for the failure it reports. */
struct Launch
{
    const char* path = nullptr;
    char* const* argv = nullptr;
    char* const* envp = nullptr;
    int input = -1, output = -1, nullDevice = -1;
    long descriptorLimit = 1024;
    pid_t host = 0;
    // Written by the child when it ends without running the program.
    const char* failedStep = nullptr;
    int error = 0;
};

__attribute__ ((noinline, no_sanitize ("address", "thread", "undefined"))) int startChild (void* argument)
{
    auto* launch = static_cast<Launch*> (argument);
    long result = 0;
    const char* step = nullptr;

    // Every signal is blocked here (the parent blocked them around clone), so no host handler
    // runs in this copy of the host before its actions are the default ones again.
    for (int signal = 1; signal <= kernelSignalCount; ++signal)
        if (signal != SIGKILL && signal != SIGSTOP)
            systemCall (SYS_rt_sigaction, signal, (long) &defaultAction, 0, kernelSignalSetBytes);

    // A group of its own, so that a kill reaches whatever it starts; and it ends with the
    // thread that started it, which waits for it to the end.
    if ((result = systemCall (SYS_setpgid, 0, 0)) < 0)
    {
        step = "its process group could not be made";
        goto failed;
    }
    if ((result = systemCall (SYS_prctl, PR_SET_PDEATHSIG, SIGKILL)) < 0)
    {
        step = "it could not be bound to the host";
        goto failed;
    }
    if (systemCall (SYS_getppid) != launch->host)
    {
        result = -ESRCH;
        step = "the host ended while it started";
        goto failed;
    }

    if ((result = systemCall (SYS_dup3, launch->input, 0, 0)) < 0 || (result = systemCall (SYS_dup3, launch->output, 1, 0)) < 0
        || (result = systemCall (SYS_dup3, launch->nullDevice, 2, 0)) < 0)
    {
        step = "its standard descriptors could not be placed";
        goto failed;
    }
    // Nothing else of the host's: its sockets, files and other children's pipes.
    if (systemCall (SYS_close_range, 3, ~0U, 0) < 0)
        for (long fd = 3; fd < launch->descriptorLimit; ++fd)
            systemCall (SYS_close, fd);

    systemCall (SYS_rt_sigprocmask, SIG_SETMASK, (long) &noSignals, 0, kernelSignalSetBytes);
    result = systemCall (SYS_execve, (long) launch->path, (long) launch->argv, (long) launch->envp);
    step = "it could not be run";

failed:
    launch->failedStep = step;
    launch->error = (int) -result;
    systemCall (SYS_exit, 127);
    return 127;
}

//==============================================================================
using CloneFunction = int (*) (int (*) (void*), void*, int, void*, ...);

/** glibc's own clone. ThreadSanitizer puts one of its own in front of it that takes every call
    for a fork: in a child that shares the host's memory, the bookkeeping it does for the new
    process would be done on the host's, and ruin it. */
CloneFunction libcClone()
{
    static const CloneFunction found = [] {
        CloneFunction function = &::clone;
        if (void* libc = ::dlopen ("libc.so.6", RTLD_LAZY | RTLD_NOLOAD))
        {
            if (void* symbol = ::dlsym (libc, "clone"))
                function = reinterpret_cast<CloneFunction> (symbol);
            ::dlclose (libc);
        }
        return function;
    }();
    return found;
}

//==============================================================================
// What this system's headers may not name yet.
constexpr unsigned int pidfdSignalProcessGroup = 1u << 2; // pidfd_send_signal to the group the process leads (Linux 6.9)

/** The first fields of the kernel's struct pidfd_info; the kernel fills as many as the size says. */
struct PidfdInfo
{
    uint64_t mask, cgroupId;
    uint32_t pid, tgid, ppid, ruid, rgid, euid, egid, suid, sgid, fsuid, fsgid;
    int32_t exitStatus; ///< a wait status, like waitpid's
};
const unsigned long pidfdGetInfo = _IOWR (0xFF, 11, PidfdInfo); // Linux 6.13
constexpr uint64_t pidfdInfoExit = 1u << 3; // the status of a reaped process (Linux 6.15)

void killChild (int pidfd)
{
    // By its pidfd only: a pid alone may name another process once the child is reaped.
    ::syscall (SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0);
}

/** Kills whatever is left in the group the child led. */
void killGroup (int pidfd, pid_t child)
{
    // By the pidfd: the group of the very process it holds, even once that has been reaped, and
    // never a group that took its number later.
    if (::syscall (SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, pidfdSignalProcessGroup) == 0 || errno != EINVAL)
        return;
    // A kernel without that: by number, only while the child is an unreaped zombie, which holds its pid
    // and group id. (A host that reaps every child could still take it between the look and the kill.)
    siginfo_t info {};
    int looked;
    while ((looked = ::waitid (P_PIDFD, (id_t) pidfd, &info, WEXITED | WNOWAIT | __WALL)) < 0 && errno == EINTR)
    {
    }
    if (looked == 0)
        ::kill (-child, SIGKILL);
}

/** How the child ended, by waitid's codes (CLD_EXITED with its status, CLD_KILLED or CLD_DUMPED
    with the signal); `known` false when the system cannot tell. */
struct Ending
{
    bool known = false;
    int code = 0, status = 0;
};

/** The status of a child something else reaped: the kernel keeps it with the pidfd. */
Ending recordedEnding (int pidfd)
{
    // The other reaper may be between taking it and releasing it; that takes microseconds.
    const auto giveUp = Clock::now() + std::chrono::seconds (1);
    for (;;)
    {
        pollfd state { pidfd, POLLIN, 0 };
        const bool released = ::poll (&state, 1, 0) == 1 && (state.revents & POLLHUP) != 0;
        PidfdInfo info {};
        info.mask = pidfdInfoExit;
        if (::ioctl (pidfd, pidfdGetInfo, &info) == 0 && (info.mask & pidfdInfoExit) != 0)
        {
            if (WIFEXITED (info.exitStatus))
                return { true, CLD_EXITED, WEXITSTATUS (info.exitStatus) };
            if (WIFSIGNALED (info.exitStatus))
                return { true, WCOREDUMP (info.exitStatus) ? CLD_DUMPED : CLD_KILLED, WTERMSIG (info.exitStatus) };
            return {};
        }
        if (released || Clock::now() > giveUp)
            return {}; // a kernel that keeps no status of a reaped process (before 6.15)
        ::usleep (1000);
    }
}

/** Waits for the child to end and reaps it, after killing what it left in its group. */
Ending reap (int pidfd, pid_t child)
{
    killGroup (pidfd, child);
    siginfo_t info {};
    int waited;
    while ((waited = ::waitid (P_PIDFD, (id_t) pidfd, &info, WEXITED | __WALL)) < 0 && errno == EINTR)
    {
    }
    if (waited == 0)
        return { true, info.si_code, info.si_status };
    return recordedEnding (pidfd); // ECHILD: something else reaped it
}

juce::String systemError (int error) { return juce::String (::strerror (error)); }
} // namespace

juce::String BoundedChildProcess::Result::describe() const
{
    switch (end)
    {
        case End::exited:
            return "it ended with status " + juce::String (exitCode);
        case End::signalled:
            return juce::String ("it was ended by signal ") + juce::String (signal) + " ("
                   + juce::String (::strsignal (signal)).trim() + ")";
        case End::timedOut:
            return "it took longer than its time and was stopped";
        case End::tooMuchOutput:
            return "it wrote more than it may and was stopped";
        case End::stopped:
            return "it was stopped before it ended";
        case End::notStarted:
            return "it could not be started: " + whyNotStarted;
        case End::unknown:
            return "how it ended is not known: " + whyNotStarted;
    }
    return {};
}

BoundedChildProcess::Result BoundedChildProcess::run (const Request& request)
{
    Result result;
    result.inputWhole = request.inputSize == 0;
    const auto& program = request.program;
    const auto path = program.getFullPathName();
    if (path.isEmpty() || ! program.existsAsFile())
    {
        result.whyNotStarted = path.isEmpty() ? juce::String ("no program is known") : path + " does not exist";
        return result;
    }
    if (::access (path.toRawUTF8(), X_OK) != 0)
    {
        result.whyNotStarted = path + " is not executable";
        return result;
    }
    if (request.inputSize > 0 && request.input == nullptr)
    {
        result.whyNotStarted = "its input has a size but no bytes";
        return result;
    }

    // Every descriptor is close-on-exec: another thread's child, started meanwhile, takes none.
    Descriptor nullDevice { aboveStandard (::open ("/dev/null", O_RDWR | O_CLOEXEC)) };
    if (nullDevice.fd < 0)
    {
        result.whyNotStarted = "/dev/null could not be opened: " + systemError (errno);
        return result;
    }
    int pipeEnds[2] = { -1, -1 };
    if (::pipe2 (pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
    {
        result.whyNotStarted = "no pipe: " + systemError (errno);
        return result;
    }
    Descriptor outputRead { aboveStandard (pipeEnds[0]) }, outputWrite { aboveStandard (pipeEnds[1]) };
    // The write end blocks as the child expects; only ours does not.
    ::fcntl (outputWrite.fd, F_SETFL, 0);

    // A socket rather than a pipe for its input: the host writes with MSG_NOSIGNAL, so a child
    // that closes its input early costs the host no SIGPIPE.
    Descriptor inputHost, inputChild;
    if (request.inputSize > 0)
    {
        int socketEnds[2] = { -1, -1 };
        if (::socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, socketEnds) != 0)
        {
            result.whyNotStarted = "no socket for its input: " + systemError (errno);
            return result;
        }
        inputHost.fd = aboveStandard (socketEnds[0]);
        inputChild.fd = aboveStandard (socketEnds[1]);
        ::fcntl (inputHost.fd, F_SETFL, O_NONBLOCK);
        ::shutdown (inputChild.fd, SHUT_WR); // its input only reads
    }
    if (outputRead.fd < 0 || outputWrite.fd < 0 || (request.inputSize > 0 && (inputHost.fd < 0 || inputChild.fd < 0)))
    {
        result.whyNotStarted = "its descriptors could not be placed: " + systemError (errno);
        return result;
    }

    std::vector<std::string> argumentTexts { path.toStdString() };
    for (const auto& argument : request.arguments)
        argumentTexts.push_back (argument.toStdString());
    std::vector<std::string> environmentTexts;
    for (const auto& entry : request.environment)
        environmentTexts.push_back (entry.toStdString());
    std::vector<char*> argv, envp;
    for (auto& text : argumentTexts)
        argv.push_back (text.data());
    argv.push_back (nullptr);
    for (auto& text : environmentTexts)
        envp.push_back (text.data());
    envp.push_back (nullptr);

    Launch launch;
    launch.path = argumentTexts.front().c_str();
    launch.argv = argv.data();
    launch.envp = envp.data();
    launch.input = request.inputSize > 0 ? inputChild.fd : nullDevice.fd;
    launch.output = outputWrite.fd;
    launch.nullDevice = nullDevice.fd;
    launch.host = ::getpid();
    if (rlimit limit {}; ::getrlimit (RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        launch.descriptorLimit = (long) juce::jmin<rlim_t> (limit.rlim_cur, 1 << 20);

    Stack stack;
    if (! stack.made())
    {
        result.whyNotStarted = "no stack for it: " + systemError (errno);
        return result;
    }

    // Every signal blocked, glibc's own among them (which pthread_sigmask and sigfillset leave
    // open): a handler run in the child would run on the host's memory.
    // The low byte of the flags, the signal the child sends when it ends, is 0: until it runs the
    // program nothing but our own wait sees it, so a child that could not run it is reaped here
    // whatever the host does with SIGCHLD. execve makes that signal SIGCHLD again (the kernel
    // resets it with the program), which is why an end somebody else reaped is read from the pidfd.
    const auto cloneProcess = libcClone();
    const unsigned long allSignals = ~0UL;
    unsigned long before = 0;
    ::syscall (SYS_rt_sigprocmask, SIG_SETMASK, &allSignals, &before, kernelSignalSetBytes);
    int pidfd = -1;
    const pid_t child = cloneProcess (startChild, stack.top(), CLONE_VM | CLONE_VFORK | CLONE_PIDFD, &launch, &pidfd);
    const int cloneError = errno;
    ::syscall (SYS_rt_sigprocmask, SIG_SETMASK, &before, nullptr, kernelSignalSetBytes);
    if (child < 0)
    {
        result.end = cloneError == EINVAL ? End::unknown : End::notStarted;
        result.whyNotStarted = cloneError == EINVAL ? juce::String ("this system cannot hold a child by a pidfd")
                                                    : "it could not be started: " + systemError (cloneError);
        return result;
    }
    // Here the child runs the program or has ended: the calling thread waited until then.
    Descriptor process { pidfd };
    outputWrite.reset();
    inputChild.reset();
    nullDevice.reset();

    if (launch.error != 0)
    {
        reap (process.fd, child);
        result.whyNotStarted = juce::String (launch.failedStep) + ": " + systemError (launch.error);
        return result;
    }

    const auto killed = [&] (End why) {
        killChild (process.fd);
        reap (process.fd, child);
        result.end = why;
        return result;
    };
    // After it ended by itself.
    const auto ended = [&] {
        const auto ending = reap (process.fd, child);
        if (! ending.known)
        {
            result.end = End::unknown;
            result.whyNotStarted = "something else in the host reaped it, and the system kept no record of its end";
        }
        else if (ending.code == CLD_EXITED)
        {
            result.end = End::exited;
            result.exitCode = ending.status;
        }
        else if (ending.code == CLD_KILLED || ending.code == CLD_DUMPED)
        {
            result.end = End::signalled;
            result.signal = ending.status;
        }
        else
        {
            result.end = End::unknown;
            result.whyNotStarted = "the system reported an end of kind " + juce::String (ending.code);
        }
        return result;
    };

    const auto* input = static_cast<const char*> (request.input);
    size_t written = 0;
    bool writing = request.inputSize > 0, outputOpen = true;
    const auto deadline = Clock::now() + std::chrono::milliseconds (juce::jmax (0, request.wallMilliseconds));
    char buffer[65536];
    // Takes what the pipe holds now; false once the output is past its bound.
    const auto readOutput = [&] (bool once) {
        for (;;)
        {
            const auto count = ::read (outputRead.fd, buffer, sizeof (buffer));
            if (count < 0 && errno == EINTR)
                continue;
            if (count == 0 || (count < 0 && errno != EAGAIN))
                outputOpen = false;
            if (count <= 0)
                return true;
            if (result.output.size() + (size_t) count > request.maximumOutputBytes)
                return false;
            result.output.append (buffer, (size_t) count);
            if (once)
                return true;
        }
    };

    for (;;)
    {
        if (request.stop != nullptr && request.stop->load())
            return killed (End::stopped);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - Clock::now()).count();
        if (left <= 0)
            return killed (End::timedOut);

        pollfd ready[3] = { { process.fd, POLLIN, 0 },
                            { outputOpen ? outputRead.fd : -1, POLLIN, 0 },
                            { writing ? inputHost.fd : -1, POLLOUT, 0 } };
        // Short slices, so that a stop request is seen soon.
        const int polled = ::poll (ready, 3, (int) juce::jmin<long long> (left, 50));
        if (polled < 0 && errno != EINTR)
        {
            result.whyNotStarted = "it could not be watched: " + systemError (errno);
            return killed (End::unknown);
        }
        if (polled <= 0)
            continue;

        if (ready[2].revents != 0)
        {
            while (written < request.inputSize)
            {
                const auto sent = ::send (inputHost.fd, input + written, request.inputSize - written, MSG_NOSIGNAL | MSG_DONTWAIT);
                if (sent < 0 && errno == EINTR)
                    continue;
                if (sent < 0 && errno == EAGAIN)
                    break;
                if (sent < 0)
                {
                    writing = false; // it closed its input (EPIPE, ECONNRESET): what it did not take stays unsent
                    break;
                }
                written += (size_t) sent;
            }
            if (writing && written == request.inputSize)
            {
                writing = false;
                result.inputWhole = ::shutdown (inputHost.fd, SHUT_WR) == 0;
            }
        }
        if (ready[1].revents != 0 && ! readOutput (true))
            return killed (End::tooMuchOutput);
        if (ready[0].revents != 0)
            break;
    }

    // It has ended. What is left in the pipe is taken without waiting: something it started may
    // still hold the pipe open, and is killed with its group when it is reaped.
    if (outputOpen && ! readOutput (false))
    {
        reap (process.fd, child);
        result.end = End::tooMuchOutput;
        return result;
    }
    return ended();
}
