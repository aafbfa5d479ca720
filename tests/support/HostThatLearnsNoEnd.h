#pragma once

#include "support/HiddenChildEnds.h"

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
    reaping.sa_handler = reapEveryChild;
    sigemptyset (&reaping.sa_mask);
    reaping.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    if (::sigaction (SIGCHLD, &reaping, &before) != 0)
        return false;

    bool confined = false;
    std::thread host ([&confined, &work] {
        scmp_filter_ctx filter = seccomp_init (SCMP_ACT_ALLOW);
        confined = filter != nullptr && ::prctl (PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0
                   && seccomp_rule_add (filter, SCMP_ACT_ERRNO (ECHILD), SCMP_SYS (waitid), 0) == 0
                   && refusePidfdInfo (filter)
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
