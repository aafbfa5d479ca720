/*
 * Turns three test-host options into process-wide settings. applyOptions strips them from the
 * argument list, may install a seccomp filter that refuses PIDFD_GET_INFO in all threads, and then
 * sets SIGCHLD to be either ignored or handled by a reaping handler.
 */
#include "testhost/ChildReaping.h"

#include "support/HiddenChildEnds.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <seccomp.h>
#include <sys/prctl.h>
#include <sys/wait.h>

namespace
{
/** PIDFD_GET_INFO (ioctl type 0xff, number 11, of any size) fails in every thread as on a
    kernel before 6.13. */
bool withoutPidfdInfo (juce::String& error)
{
    // The default action is allow, so only what refusePidfdInfo adds is refused; no-new-privs lets
    // an unprivileged process load the filter, and TSYNC applies it to every thread.
    scmp_filter_ctx filter = seccomp_init (SCMP_ACT_ALLOW);
    const bool made = filter != nullptr && ::prctl (PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0
                      && seccomp_attr_set (filter, SCMP_FLTATR_CTL_TSYNC, 1) == 0
                      && testsupport::refusePidfdInfo (filter)
                      && seccomp_load (filter) == 0;
    // A loaded filter stays in the kernel, so the context is released whether or not loading
    // worked.
    if (filter != nullptr)
        seccomp_release (filter);
    if (! made)
        error = "PIDFD_GET_INFO could not be taken away: " + juce::String (::strerror (errno));
    return made;
}
} // namespace

namespace ChildReaping
{
bool applyOptions (juce::StringArray& arguments, juce::String& error)
{
    const bool ignore = arguments.contains ("--ignore-sigchld"), reap = arguments.contains ("--reap-every-child"),
               noPidfdInfo = arguments.contains ("--no-pidfd-info");
    // The options are removed even when an error follows, so later argument parsing never sees
    // them.
    arguments.removeString ("--ignore-sigchld");
    arguments.removeString ("--reap-every-child");
    arguments.removeString ("--no-pidfd-info");
    if (ignore && reap)
    {
        error = "--ignore-sigchld and --reap-every-child exclude each other";
        return false;
    }
    // The filter goes in before any SIGCHLD change, and also when neither SIGCHLD option is given.
    if (noPidfdInfo && ! withoutPidfdInfo (error))
        return false;
    if (! ignore && ! reap)
        return true;

    struct sigaction action
    {
    };
    sigemptyset (&action.sa_mask);
    // SA_NOCLDSTOP suppresses the signal for stopped children, and SA_RESTART restarts system
    // calls the signal interrupts; with SIG_IGN the kernel reaps exited children itself.
    action.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    action.sa_handler = ignore ? SIG_IGN : testsupport::reapEveryChild;
    if (::sigaction (SIGCHLD, &action, nullptr) != 0)
    {
        error = "SIGCHLD's handling could not be set: " + juce::String (::strerror (errno));
        return false;
    }
    return true;
}
} // namespace ChildReaping
