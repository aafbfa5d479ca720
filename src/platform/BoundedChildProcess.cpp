#include "platform/BoundedChildProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

/** Closes a descriptor once, whatever path leaves the function. */
struct Descriptor
{
    int fd = -1;
    ~Descriptor() { reset(); }
    void reset()
    {
        if (fd >= 0)
            ::close (fd);
        fd = -1;
    }
};

struct SpawnSettings
{
    posix_spawn_file_actions_t actions {};
    posix_spawnattr_t attributes {};
    bool actionsMade = false, attributesMade = false;
    ~SpawnSettings()
    {
        if (actionsMade)
            posix_spawn_file_actions_destroy (&actions);
        if (attributesMade)
            posix_spawnattr_destroy (&attributes);
    }
};

/** Waits for the child to end by itself until the deadline; true once reaped. */
bool reapBy (pid_t child, Clock::time_point deadline, const std::atomic<bool>* stop, int& status)
{
    for (;;)
    {
        const auto reaped = ::waitpid (child, &status, WNOHANG);
        if (reaped == child)
            return true;
        if (reaped < 0 && errno != EINTR)
            return true; // nothing left to wait for
        if (Clock::now() >= deadline || (stop != nullptr && stop->load()))
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
}

void killAndReap (pid_t child, int& status)
{
    // The whole group: whatever the child started goes with it, and no orphan keeps running.
    ::kill (-child, SIGKILL);
    ::kill (child, SIGKILL);
    while (::waitpid (child, &status, 0) < 0 && errno == EINTR)
    {
    }
}
} // namespace

juce::String BoundedChildProcess::Result::describe() const
{
    switch (end)
    {
        case End::exited:
            return "it ended with status " + juce::String (exitCode);
        case End::signalled:
            return juce::String ("it was ended by signal ") + juce::String (signal) + " ("
                   + juce::String (::strsignal (signal)).trim() + ")";
        case End::timedOut:
            return "it took longer than its time and was stopped";
        case End::tooMuchOutput:
            return "it wrote more than it may and was stopped";
        case End::stopped:
            return "it was stopped before it ended";
        case End::notStarted:
            return "it could not be started: " + whyNotStarted;
    }
    return {};
}

BoundedChildProcess::Result BoundedChildProcess::run (const juce::File& program, const juce::StringArray& arguments,
                                                      const juce::StringArray& environment, size_t maximumOutputBytes,
                                                      int wallMilliseconds, const std::atomic<bool>* stop)
{
    Result result;
    const auto path = program.getFullPathName();
    if (path.isEmpty() || ! program.existsAsFile())
    {
        result.whyNotStarted = path.isEmpty() ? juce::String ("no program is known") : path + " does not exist";
        return result;
    }
    if (::access (path.toRawUTF8(), X_OK) != 0)
    {
        result.whyNotStarted = path + " is not executable";
        return result;
    }

    int pipeEnds[2] = { -1, -1 };
    if (::pipe2 (pipeEnds, O_CLOEXEC) != 0)
    {
        result.whyNotStarted = "no pipe: " + juce::String (::strerror (errno));
        return result;
    }
    Descriptor readEnd { pipeEnds[0] }, writeEnd { pipeEnds[1] };

    SpawnSettings settings;
    settings.actionsMade = posix_spawn_file_actions_init (&settings.actions) == 0;
    settings.attributesMade = posix_spawnattr_init (&settings.attributes) == 0;
    if (! settings.actionsMade || ! settings.attributesMade)
    {
        result.whyNotStarted = "no spawn settings";
        return result;
    }
    // Only its output reaches us; nothing else of the host's (sockets, files, other pipes).
    posix_spawn_file_actions_addopen (&settings.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2 (&settings.actions, writeEnd.fd, 1);
    posix_spawn_file_actions_addopen (&settings.actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np (&settings.actions, 3);

    // A host may block or ignore signals (SIGPIPE, SIGCHLD, SIGXCPU); the child starts clean, so
    // that the limits it sets itself end it as they should.
    sigset_t noSignals, allSignals;
    sigemptyset (&noSignals);
    sigfillset (&allSignals);
    posix_spawnattr_setsigmask (&settings.attributes, &noSignals);
    posix_spawnattr_setsigdefault (&settings.attributes, &allSignals);
    // A group of its own, so that a kill reaches whatever it started too.
    posix_spawnattr_setpgroup (&settings.attributes, 0);
    posix_spawnattr_setflags (&settings.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    std::vector<std::string> argumentTexts { path.toStdString() };
    for (const auto& argument : arguments)
        argumentTexts.push_back (argument.toStdString());
    std::vector<std::string> environmentTexts;
    for (const auto& entry : environment)
        environmentTexts.push_back (entry.toStdString());
    std::vector<char*> argv, envp;
    for (auto& text : argumentTexts)
        argv.push_back (text.data());
    argv.push_back (nullptr);
    for (auto& text : environmentTexts)
        envp.push_back (text.data());
    envp.push_back (nullptr);

    pid_t child = -1;
    if (const int error = ::posix_spawn (&child, path.toRawUTF8(), &settings.actions, &settings.attributes, argv.data(), envp.data());
        error != 0)
    {
        result.whyNotStarted = juce::String (::strerror (error));
        return result;
    }
    writeEnd.reset();

    const auto deadline = Clock::now() + std::chrono::milliseconds (juce::jmax (0, wallMilliseconds));
    int status = 0;
    const auto killed = [&] (End why) {
        killAndReap (child, status);
        result.end = why;
        return result;
    };

    char buffer[65536];
    for (;;)
    {
        if (stop != nullptr && stop->load())
            return killed (End::stopped);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - Clock::now()).count();
        if (left <= 0)
            return killed (End::timedOut);
        pollfd ready { readEnd.fd, POLLIN, 0 };
        // Short slices, so that a stop request is seen soon.
        const int polled = ::poll (&ready, 1, (int) juce::jmin<long long> (left, 50));
        if (polled < 0 && errno != EINTR)
            return killed (End::timedOut);
        if (polled <= 0)
            continue;
        const auto count = ::read (readEnd.fd, buffer, sizeof (buffer));
        if (count < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (count <= 0)
            break; // the child closed its output (or ended)
        if (result.output.size() + (size_t) count > maximumOutputBytes)
            return killed (End::tooMuchOutput);
        result.output.append (buffer, (size_t) count);
    }

    if (! reapBy (child, deadline, stop, status))
        return killed (stop != nullptr && stop->load() ? End::stopped : End::timedOut);

    if (WIFSIGNALED (status))
    {
        result.end = End::signalled;
        result.signal = WTERMSIG (status);
    }
    else
    {
        result.end = End::exited;
        result.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    }
    return result;
}
