#include "picturereader/ReaderConfinement.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <initializer_list>
#include <linux/futex.h>
#include <seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif

constexpr rlim_t addressSpaceBytes = rlim_t (1) << 30;
/** The stack most systems give a program. */
constexpr rlim_t stackBytes = rlim_t (8) << 20;

/** What of the stack is left for the program when it is taken (its arguments and environment,
    and the frames already on it, lie above). */
constexpr size_t stackKeptAside = size_t (1) << 20;

/** Takes the whole stack the reader may use while its address space is not yet limited: a stack
    that grows later, once a picture has taken the address space up to its limit, would end the
    reader with SIGSEGV, a crash the host keeps as the picture's, where the memory limit was
    met. */
__attribute__ ((noinline)) void takeTheStack()
{
    constexpr size_t bytes = (size_t) stackBytes - stackKeptAside;
    auto* const low = static_cast<volatile char*> (__builtin_alloca (bytes));
    for (size_t at = bytes; at > 0; at -= 4096)
        low[at - 1] = 0;
}

/** The futex operations of the C library's and the sanitizers' locks, with or without their
    private and clock flags; requeues, priority inheritance and the rest are not needed. */
constexpr scmp_datum_t futexCommandMask = 0xffffffffu & ~(scmp_datum_t) (FUTEX_PRIVATE_FLAG | FUTEX_CLOCK_REALTIME);
constexpr int futexCommands[] = { FUTEX_WAIT, FUTEX_WAKE, FUTEX_WAIT_BITSET, FUTEX_WAKE_BITSET };

bool setLimit (int resource, rlim_t soft, rlim_t hard)
{
    const rlimit limit { soft, hard };
    return ::setrlimit (resource, &limit) == 0;
}

/** Asks the kernel to end this process first when memory runs out: four readers of half a
    gigabyte or more each must not make it end the host instead. Any user may raise its own
    score, but only while the process is dumpable: the file is root's after that. */
bool comeFirstWhenMemoryRunsOut()
{
    const int fd = ::open ("/proc/self/oom_score_adj", O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const char most[] = "1000";
    const bool written = ::write (fd, most, sizeof (most) - 1) == (ssize_t) sizeof (most) - 1;
    return ::close (fd) == 0 && written;
}

/** A confirming read waits behind the host's own work: a nice value of at least
    confirmingNiceness (never higher in priority than the host runs, which only root may do). */
bool yieldToTheHost()
{
    errno = 0;
    const int now = ::getpriority (PRIO_PROCESS, 0);
    if (now == -1 && errno != 0)
        return false;
    return ::setpriority (PRIO_PROCESS, 0, std::max (now, SvgPictureReader::confirmingNiceness)) == 0;
}

struct Filter
{
    scmp_filter_ctx context = seccomp_init (SCMP_ACT_KILL_PROCESS);
    // A call of another architecture (int 0x80's 32-bit calls, x32's) ends the process too, not
    // only its thread: a sanitizer's thread of its own would otherwise live on.
    bool ok = context != nullptr && seccomp_attr_set (context, SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_KILL_PROCESS) == 0;

    ~Filter()
    {
        if (context != nullptr)
            seccomp_release (context);
    }

    void allow (int call) { ok = ok && seccomp_rule_add (context, SCMP_ACT_ALLOW, call, 0) == 0; }

    void allow (int call, scmp_arg_cmp condition) { ok = ok && seccomp_rule_add (context, SCMP_ACT_ALLOW, call, 1, condition) == 0; }
};
} // namespace

namespace ReaderConfinement
{
bool limitResources (SvgPictureReader::Read read)
{
    bool ok = comeFirstWhenMemoryRunsOut();
    // Not dumpable: no core file even where the system pipes cores to a handler, and no other
    // process of the user may attach to it. (A sanitizer's leak check attaches to the process's
    // own threads at its end, which that would forbid.)
    ok = (sanitized || ::prctl (PR_SET_DUMPABLE, 0, 0, 0, 0) == 0) && ok;
    ok = ::prctl (PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ok;
    ok = ::prctl (PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) == 0 && ok;
    const auto seconds = (rlim_t) SvgPictureReader::processorSeconds * (read == SvgPictureReader::Read::confirming ? (rlim_t) SvgPictureReader::confirmingProcessorFactor : 1);
    ok = setLimit (RLIMIT_CPU, seconds, seconds + 1) && ok;
    if (read == SvgPictureReader::Read::confirming)
        ok = yieldToTheHost() && ok;
    ok = setLimit (RLIMIT_CORE, 0, 0) && ok;
    ok = setLimit (RLIMIT_FSIZE, 0, 0) && ok;
    // Its stack and heap are the same in every host, or it reads nothing: a host that runs with
    // a small stack or data limit would otherwise make a sound picture crash or run out of memory
    // here, and that end would be kept as the picture's.
    ok = setLimit (RLIMIT_STACK, stackBytes, stackBytes) && ok;
    if (ok)
        takeTheStack();
    // A sanitizer reserves terabytes of address space for its shadow.
    if (! sanitized)
    {
        ok = setLimit (RLIMIT_AS, addressSpaceBytes, addressSpaceBytes) && ok;
        ok = setLimit (RLIMIT_DATA, addressSpaceBytes, addressSpaceBytes) && ok;
    }
    return ok;
}

bool allowOnlyDrawing()
{
    Filter filter;

    // Its input, its reply, and a line on its standard error (which the host points at
    // /dev/null): no other descriptor is read or written.
    filter.allow (SCMP_SYS (read), SCMP_A0 (SCMP_CMP_EQ, STDIN_FILENO));
    for (const int output : { STDOUT_FILENO, STDERR_FILENO })
        filter.allow (SCMP_SYS (write), SCMP_A0 (SCMP_CMP_EQ, (scmp_datum_t) output));
    filter.allow (SCMP_SYS (close));

    // Memory, never executable: nothing it writes can be run.
    filter.allow (SCMP_SYS (mmap), SCMP_A2 (SCMP_CMP_MASKED_EQ, PROT_EXEC, 0));
    filter.allow (SCMP_SYS (mprotect), SCMP_A2 (SCMP_CMP_MASKED_EQ, PROT_EXEC, 0));
    for (const int call : { SCMP_SYS (munmap), SCMP_SYS (mremap), SCMP_SYS (brk), SCMP_SYS (madvise) })
        filter.allow (call);

    // Locks and clocks the framework and the C library use, and its own end: an exit, or an
    // abort, which signals this process and no other.
    for (const int command : futexCommands)
        filter.allow (SCMP_SYS (futex), SCMP_A1 (SCMP_CMP_MASKED_EQ, futexCommandMask, (scmp_datum_t) command));
    for (const int call : { SCMP_SYS (sched_yield), SCMP_SYS (clock_gettime), SCMP_SYS (clock_getres), SCMP_SYS (gettimeofday),
                            SCMP_SYS (getpid), SCMP_SYS (gettid), SCMP_SYS (rt_sigprocmask), SCMP_SYS (rt_sigaction),
                            SCMP_SYS (rt_sigreturn), SCMP_SYS (restart_syscall), SCMP_SYS (exit), SCMP_SYS (exit_group) })
        filter.allow (call);
    filter.allow (SCMP_SYS (tgkill), SCMP_A0 (SCMP_CMP_EQ, (scmp_datum_t) ::getpid()));

    // What the sanitizers' run-time does in the test trees, and only there: its check of an
    // object's dynamic type probes memory through a pipe of its own, and before every exception
    // and call that does not return it looks at the signal stack.
    if (sanitized)
    {
        for (const int call : { SCMP_SYS (pipe2), SCMP_SYS (sigaltstack) })
            filter.allow (call);
        filter.allow (SCMP_SYS (write), SCMP_A0 (SCMP_CMP_GT, (scmp_datum_t) STDERR_FILENO));
        filter.allow (SCMP_SYS (read), SCMP_A0 (SCMP_CMP_GT, (scmp_datum_t) STDERR_FILENO));
    }

    return filter.ok && seccomp_load (filter.context) == 0;
}
} // namespace ReaderConfinement
