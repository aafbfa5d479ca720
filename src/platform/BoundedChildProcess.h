#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <string>

/**
    Runs a program of ours as a child process with a bound on everything the caller waits for:
    the wall time it may take, and the bytes it may write to its standard output. It is made
    for helpers that read untrusted input in a process of their own, where a crash, a hang or a
    flood ends only the child.

    The child gets no descriptor of ours but its standard output (a pipe); its standard input
    and error are /dev/null, every signal has its default action and none is blocked, and its
    environment is the short list the caller gives (nothing of the host's by default: no
    display, no preload). posix_spawn starts it without copying the host's address space, so a
    host that holds gigabytes starts it as cheaply as a small one.

    Past the wall time, past the output bound or when `stop` becomes true, the child is killed
    (SIGKILL, with the process group it leads) and reaped; run never returns with a child still
    running.

    Thread contract: stateless; any thread but the audio thread, several at once. run blocks
    for at most the wall time plus the moment a kill takes.
*/
class BoundedChildProcess
{
public:
    enum class End
    {
        exited, ///< it ended by itself; `exitCode` holds its status
        signalled, ///< a signal ended it (a crash, or a limit it set itself); `signal` holds it
        timedOut, ///< still running at the wall time: killed
        tooMuchOutput, ///< wrote more than the bound: killed
        stopped, ///< the caller asked to stop: killed
        notStarted ///< the program is missing or could not be started; `whyNotStarted` says why
    };

    struct Result
    {
        End end = End::notStarted;
        int exitCode = -1;
        int signal = 0;
        std::string output;
        juce::String whyNotStarted;

        bool succeeded() const noexcept { return end == End::exited && exitCode == 0; }
        /** A short description of how it ended, for log lines. */
        juce::String describe() const;
    };

    /** Runs `program` with `arguments` (the program's own name comes first by itself) and
        `environment` ("NAME=value" entries). */
    static Result run (const juce::File& program, const juce::StringArray& arguments, const juce::StringArray& environment,
                       size_t maximumOutputBytes, int wallMilliseconds, const std::atomic<bool>* stop = nullptr);
};
