#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstddef>
#include <string>

/**
    Runs a program of ours as a child process with a bound on everything the caller waits for:
    the wall time it may take, and the bytes it may write to its standard output. It is made
    for helpers that read untrusted input in a process of their own, where a crash, a hang or a
    flood ends only the child, and where how it ended must be told truly: a crash or a refusal
    must never read as success.

    The child gets its input on its standard input (a socket the host writes and then shuts, so
    the bytes never lie in a file others could read or swap; /dev/null when there is none), its
    standard output is a pipe, its standard error /dev/null, and it gets no other descriptor of
    ours. Every signal has its default action and none is blocked; its environment is the short
    list the caller gives (nothing of the host's by default: no display, no preload). It leads a
    process group of its own, and dies with the thread that started it.

    The host holds it by a pidfd, and every kill goes through it: the child's own, and the kill of
    the group it leads (Linux 6.9), so no kill reaches a process that merely took a freed pid or
    group id. run reaps it itself. A host that ignores SIGCHLD (the kernel then reaps it) or
    reaps every child it has (waitpid(-1) in a handler or a thread) may take it first; then how
    it ended is read from the pidfd, where the kernel keeps it (Linux 6.15). Where the kernel
    keeps no such record, or cannot hold a child by a pidfd at all (before 5.2), the end is
    `unknown`: never taken for "exited 0". (Before 6.9 the group is killed by its number, and only
    while the child is seen unreaped.)

    Past the wall time, past the output bound or when `stop` becomes true, the child is killed
    (SIGKILL, with its process group) and reaped. When it ends by itself, whatever it left in its
    group is killed too (what left the group with setsid or setpgid is beyond reach). run never
    returns with the child unreaped. The child is started without copying the host's address
    space (it shares it until it runs the program), so a host that holds gigabytes starts it as
    cheaply as a small one.

    Thread contract: stateless; any thread but the audio thread, several at once. run blocks
    for at most the wall time plus the moment a kill and a reap take. The child is killed should
    the calling thread end, which run keeps from happening before it is reaped.
*/
class BoundedChildProcess
{
public:
    enum class End
    {
        exited, ///< it ended by itself; `exitCode` holds its status
        signalled, ///< a signal ended it (a crash, a limit it set itself, a kill from outside); `signal` holds it
        timedOut, ///< still running at the wall time: killed
        tooMuchOutput, ///< wrote more than the bound: killed
        stopped, ///< the caller asked to stop: killed
        notStarted, ///< the program is missing or could not be started; `whyNotStarted` says why
        unknown ///< the system could not tell how it ended (no pidfds, or someone else reaped it); `whyNotStarted` says why
    };

    struct Request
    {
        juce::File program;
        juce::StringArray arguments; ///< the program's own path comes first by itself
        juce::StringArray environment; ///< "NAME=value" entries; nothing of the host's by default
        const void* input = nullptr; ///< written to its standard input, which is then closed
        size_t inputSize = 0; ///< with no input its standard input is /dev/null
        size_t maximumOutputBytes = 0;
        int wallMilliseconds = 0;
        const std::atomic<bool>* stop = nullptr;
    };

    struct Result
    {
        End end = End::notStarted;
        int exitCode = -1;
        int signal = 0;
        /** Every input byte was written and its input closed (true when there was none). False
            when the child closed its input first, or ended or was killed before it took all. */
        bool inputWhole = false;
        std::string output;
        /** Why it was not started, or why its end is unknown. */
        juce::String whyNotStarted;

        bool succeeded() const noexcept { return end == End::exited && exitCode == 0; }
        /** A short description of how it ended, for log lines. */
        juce::String describe() const;
    };

    static Result run (const Request& request);
};
