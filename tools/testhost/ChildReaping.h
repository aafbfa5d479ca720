#pragma once

#include <juce_core/juce_core.h>

/**
    How the test host treats the ends of its children, as some hosts do: one that ignores
    SIGCHLD (the kernel then reaps every child at once, and nobody can wait for it), or one whose
    SIGCHLD handler reaps every child it has with waitpid(-1), before whoever started the child
    could. A plug-in that starts helper processes must still learn how each ended, or, on a kernel
    that keeps no record of a reaped child's end, at least not take an unknown end for another.
    Such a kernel is played by a seccomp filter on the whole process (and what it starts) that
    makes a pidfd's PIDFD_GET_INFO fail with ENOTTY, as before Linux 6.13.

    Thread contract: message thread, at start-up, before the plug-in is loaded; the handler it
    installs runs on whichever thread the signal finds.
*/
namespace ChildReaping
{
/** Takes "--ignore-sigchld" or "--reap-every-child", and "--no-pidfd-info", out of the
    arguments and applies them; false, with a message, for the first two at once or when the
    system refuses. */
bool applyOptions (juce::StringArray& arguments, juce::String& error);
}
