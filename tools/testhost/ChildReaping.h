#pragma once

#include <juce_core/juce_core.h>

/**
    How the test host treats the ends of its children, as some hosts do: one that ignores
    SIGCHLD (the kernel then reaps every child at once, and nobody can wait for it), or one whose
    SIGCHLD handler reaps every child it has with waitpid(-1), before whoever started the child
    could. A plug-in that starts helper processes must still learn how each ended.

    Thread contract: message thread, at start-up, before the plug-in is loaded; the handler it
    installs runs on whichever thread the signal finds.
*/
namespace ChildReaping
{
/** Takes "--ignore-sigchld" or "--reap-every-child" out of the arguments and applies it; false,
    with a message, for both at once or when the system refuses. */
bool applyOptions (juce::StringArray& arguments, juce::String& error);
}
