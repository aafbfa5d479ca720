#include "testhost/ChildReaping.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/wait.h>

namespace
{
void reapEveryChild (int)
{
    const auto savedError = errno;
    while (::waitpid (-1, nullptr, WNOHANG) > 0)
    {
    }
    errno = savedError;
}
} // namespace

namespace ChildReaping
{
bool applyOptions (juce::StringArray& arguments, juce::String& error)
{
    const bool ignore = arguments.contains ("--ignore-sigchld"), reap = arguments.contains ("--reap-every-child");
    arguments.removeString ("--ignore-sigchld");
    arguments.removeString ("--reap-every-child");
    if (ignore && reap)
    {
        error = "--ignore-sigchld and --reap-every-child exclude each other";
        return false;
    }
    if (! ignore && ! reap)
        return true;

    struct sigaction action
    {
    };
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    action.sa_handler = ignore ? SIG_IGN : reapEveryChild;
    if (::sigaction (SIGCHLD, &action, nullptr) != 0)
    {
        error = "SIGCHLD's handling could not be set: " + juce::String (::strerror (errno));
        return false;
    }
    return true;
}
} // namespace ChildReaping
