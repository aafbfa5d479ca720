#pragma once

#include <cerrno>
#include <csignal>
#include <functional>
#include <seccomp.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>

/** Runs `work` as in a host that reaps every child it has (waitpid(-1) in its SIGCHLD handler)
    on a kernel that keeps no record of how a reaped child ended (before Linux 6.15): whoever
    started a child cannot learn how it ended. The handler is the process's while the work runs;
    the kernel's part is played on a thread of its own, confined for that (seccomp, that thread
    only): its waits for a child find it reaped, and the pidfd's PIDFD_GET_INFO fails with
    ENOTTY, as before Linux 6.13. False, with nothing run, where the confinement cannot be made.
    Thread contract: one at a time; no other thread of the process starts a child meanwhile. */
namespace testsupport
{
inline bool whereNoEndIsKnown (const std::function<void()>& work)
{
    struct sigaction reaping
    {
    }, before {};
    reaping.sa_handler = [] (int) {
        const auto saved = errno;
        while (::waitpid (-1, nullptr, WNOHANG) > 0)
        {
        }
        errno = saved;
    };
    sigemptyset (&reaping.sa_mask);
    reaping.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    if (::sigaction (SIGCHLD, &reaping, &before) != 0)
        return false;

    bool confined = false;
    std::thread host ([&confined, &work] {
        // Any size and direction of the pidfd's ioctl number 11 of type 0xff: PIDFD_GET_INFO.
        constexpr scmp_datum_t typeAndNumber = 0xffff, pidfdGetInfo = (0xff << 8) | 11;
        scmp_filter_ctx filter = seccomp_init (SCMP_ACT_ALLOW);
        confined = filter != nullptr && ::prctl (PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0
                   && seccomp_rule_add (filter, SCMP_ACT_ERRNO (ECHILD), SCMP_SYS (waitid), 0) == 0
                   && seccomp_rule_add (filter, SCMP_ACT_ERRNO (ENOTTY), SCMP_SYS (ioctl), 1,
                                        SCMP_A1 (SCMP_CMP_MASKED_EQ, typeAndNumber, pidfdGetInfo))
                          == 0
                   && seccomp_load (filter) == 0;
        if (filter != nullptr)
            seccomp_release (filter);
        if (confined)
            work();
    });
    host.join();
    ::sigaction (SIGCHLD, &before, nullptr);
    return confined;
}
} // namespace testsupport
