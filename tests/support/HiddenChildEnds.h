#pragma once

#include <cerrno>
#include <seccomp.h>
#include <sys/wait.h>

/** How a host can keep a plug-in from learning how its child processes ended, shared by the
    in-process tests and the test host's options: a SIGCHLD handler that reaps every child, as
    some hosts have, and the seccomp rule that plays a kernel before 6.13, whose pidfds answer no
    PIDFD_GET_INFO. Thread contract: the handler runs in any thread a signal finds; the rule is
    added by whoever builds the filter. */
namespace testsupport
{
inline void reapEveryChild (int)
{
    const auto saved = errno;
    while (::waitpid (-1, nullptr, WNOHANG) > 0)
    {
    }
    errno = saved;
}

/** PIDFD_GET_INFO (ioctl type 0xff, number 11, of any size and direction) fails with ENOTTY. */
inline bool refusePidfdInfo (scmp_filter_ctx filter)
{
    constexpr scmp_datum_t typeAndNumber = 0xffff, pidfdGetInfo = (0xff << 8) | 11;
    return seccomp_rule_add (filter, SCMP_ACT_ERRNO (ENOTTY), SCMP_SYS (ioctl), 1, SCMP_A1 (SCMP_CMP_MASKED_EQ, typeAndNumber, pidfdGetInfo)) == 0;
}
} // namespace testsupport
