#include "platform/BoundedChildProcess.h"

#include "support/JoinOnExit.h"
#include "support/ChildProcesses.h"
#include "support/TemporaryFolder.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <random>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
using End = BoundedChildProcess::End;
using Clock = std::chrono::steady_clock;

const juce::File shell ("/bin/sh");

BoundedChildProcess::Request shellRequest (const char* script, size_t maximumOutput = 1024, int wallMilliseconds = 5000)
{
    BoundedChildProcess::Request request;
    request.program = shell;
    request.arguments = { "-c", script };
    request.maximumOutputBytes = maximumOutput;
    request.wallMilliseconds = wallMilliseconds;
    return request;
}

/** Whether a process no longer runs: gone from /proc, or a zombie its new parent has yet to reap. */
bool hasEnded (pid_t pid)
{
    const auto line = testsupport::procFileOf ((int) pid, "stat");
    if (line.empty())
        return true;
    const auto nameEnd = line.rfind (')');
    return nameEnd == std::string::npos || nameEnd + 2 >= line.size() || line[nameEnd + 2] == 'Z' || line[nameEnd + 2] == 'X';
}

struct Case
{
    const char* name;
    const char* script;
    size_t maximumOutput;
    int wallMilliseconds;
    End end;
    int exitCode;
    int signal;
    const char* output; ///< nullptr: not compared
    bool leavesAProcess; ///< its output is the pid of a process it left running, which must not outlive run
};

// The child's environment is empty: every program it runs is named by its path.
const Case cases[] = {
    { "WritesAndEnds", "printf 'bitmap'", 1024, 5000, End::exited, 0, 0, "bitmap", false },
    { "EndsWithItsOwnStatus", "printf 'half'; exit 2", 1024, 5000, End::exited, 2, 0, "half", false },
    { "Crashes", "kill -SEGV $$", 1024, 5000, End::signalled, -1, SIGSEGV, "", false },
    { "RunsPastItsTime", "exec /bin/sleep 30", 1024, 300, End::timedOut, -1, 0, "", false },
    { "HoldsItsOutputOpenPastItsTime", "/bin/sleep 30 & echo $!; wait", 1024, 300, End::timedOut, -1, 0, nullptr, true },
    { "LeavesAProcessHoldingItsOutput", "/bin/sleep 30 & echo $!", 1024, 5000, End::exited, 0, 0, nullptr, true },
    { "FloodsItsOutput", "exec /usr/bin/yes", 100000, 5000, End::tooMuchOutput, -1, 0, nullptr, false },
    { "HasNoInputToWaitFor", "exec /bin/cat", 1024, 5000, End::exited, 0, 0, "", false },
    { "SeesNoEnvironmentOfTheHost", "printf '%s' \"${HOME-none}${DISPLAY-}\"", 1024, 5000, End::exited, 0, 0, "none", false },
};

void PrintTo (const Case& c, std::ostream* stream) { *stream << c.name; }

class BoundedChildProcessCases : public ::testing::TestWithParam<Case>
{
};

TEST_P (BoundedChildProcessCases, EndsAsItShould)
{
    const auto& c = GetParam();
    const auto started = Clock::now();
    const auto result = BoundedChildProcess::run (shellRequest (c.script, c.maximumOutput, c.wallMilliseconds));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - started).count();

    EXPECT_EQ ((int) result.end, (int) c.end) << result.describe();
    if (c.end == End::exited)
    {
        EXPECT_EQ (result.exitCode, c.exitCode);
    }
    if (c.end == End::signalled)
    {
        EXPECT_EQ (result.signal, c.signal);
    }
    if (c.output != nullptr)
    {
        EXPECT_EQ (result.output, std::string (c.output));
    }
    EXPECT_TRUE (result.inputWhole); // it had none
    EXPECT_LE (result.output.size(), c.maximumOutput);
    // Killed at its limit, not later: the wall time plus what a kill and a reap take.
    EXPECT_LT (took, c.wallMilliseconds + 2000);

    if (c.leavesAProcess)
    {
        const auto left = (pid_t) juce::String (result.output).getIntValue();
        ASSERT_GT (left, 1) << result.output;
        // Killed with the group; its new parent reaps it.
        const bool ended = testsupport::waitUntil ([left] { return hasEnded (left); }, std::chrono::seconds (2));
        EXPECT_TRUE (ended) << "process " << left << " outlived run";
        if (! ended)
            ::kill (left, SIGKILL);
    }
}

INSTANTIATE_TEST_SUITE_P (Children, BoundedChildProcessCases, ::testing::ValuesIn (cases),
                          [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
/** Whether the kernel keeps the status of a process somebody else reaped for its pidfd (Linux
    6.15); before it, such an end can only be reported as unknown. */
bool kernelKeepsTheEndsOfReapedChildren()
{
    utsname system {};
    int major = 0, minor = 0;
    return ::uname (&system) == 0 && std::sscanf (system.release, "%d.%d", &major, &minor) == 2
           && (major > 6 || (major == 6 && minor >= 15));
}

/** A crash and a status, which a host that takes its children's statuses first made read as
    "exited 0". Several runs, since the host's reaper and run's race for each child. */
void expectTheirTrueEnds (const char* host)
{
    struct Child
    {
        const char* script;
        End end;
        int exitCode, signal;
    };
    const bool kept = kernelKeepsTheEndsOfReapedChildren();
    for (int round = 0; round < 5; ++round)
        for (const auto& child : { Child { "kill -SEGV $$", End::signalled, -1, SIGSEGV }, Child { "exit 2", End::exited, 2, 0 } })
        {
            const auto result = BoundedChildProcess::run (shellRequest (child.script));
            if (! kept && result.end == End::unknown)
                continue;
            EXPECT_EQ ((int) result.end, (int) child.end) << host << ", " << child.script << ": " << result.describe();
            EXPECT_EQ (result.exitCode, child.exitCode) << host << ", " << child.script;
            EXPECT_EQ (result.signal, child.signal) << host << ", " << child.script;
        }
}

/** Sets SIGCHLD's action for a test, and puts the one before back. */
class SigchldAction
{
public:
    explicit SigchldAction (void (*handler) (int))
    {
        struct sigaction action {};
        action.sa_handler = handler;
        action.sa_flags = SA_RESTART | SA_NOCLDSTOP;
        sigemptyset (&action.sa_mask);
        ::sigaction (SIGCHLD, &action, &before);
    }
    ~SigchldAction() { ::sigaction (SIGCHLD, &before, nullptr); }

private:
    struct sigaction before {};
};

extern "C" void reapEveryChild (int)
{
    const int savedErrno = errno;
    while (::waitpid (-1, nullptr, WNOHANG) > 0)
    {
    }
    errno = savedErrno;
}

/** A thread that reaps every child the process has, with `reap` (true once it took one), until
    the object goes. */
class ReapingThread
{
public:
    explicit ReapingThread (std::function<bool()> reapOne)
        : thread ([this, reap = std::move (reapOne)] {
              while (! done)
                  if (! reap() && errno == ECHILD)
                      std::this_thread::sleep_for (std::chrono::milliseconds (1));
          })
    {
    }
    ~ReapingThread()
    {
        done = true;
        thread.join();
    }

private:
    std::atomic<bool> done { false };
    std::thread thread;
};

TEST (BoundedChildProcess, AHostThatIgnoresSIGCHLDStillLearnsHowItsChildEnded)
{
    // With SIGCHLD ignored the kernel reaps every child as it ends.
    SigchldAction ignored (SIG_IGN);
    expectTheirTrueEnds ("SIGCHLD ignored");
}

TEST (BoundedChildProcess, AHostThatReapsEveryChildStillLearnsHowItsChildEnded)
{
    SigchldAction reaping (reapEveryChild);
    ReapingThread reaper ([] { return ::waitpid (-1, nullptr, 0) > 0; });
    expectTheirTrueEnds ("every child reaped");
}

TEST (BoundedChildProcess, AHostThatWaitsForEveryKindOfChildStillLearnsHowItsChildEnded)
{
    // __WALL takes even a child that signals nobody when it ends.
    ReapingThread reaper ([] {
        siginfo_t info {};
        return ::waitid (P_ALL, 0, &info, WEXITED | __WALL) == 0;
    });
    expectTheirTrueEnds ("every kind of child reaped");
}

TEST (BoundedChildProcess, AKillFromOutsideReadsAsThatSignal)
{
    testsupport::TemporaryFolder folder;
    const auto pidFile = folder.child ("pid");
    std::atomic<bool> done { false };
    std::thread killer ([&] {
        // The child writes its pid and a line end; then it is still running, and unreaped until run returns.
        juce::String written;
        const bool seen = testsupport::waitUntil ([&] {
            written = pidFile.loadFileAsString();
            return done || written.endsWith ("\n");
        });
        if (seen && ! done)
            ::kill ((pid_t) written.getIntValue(), SIGKILL);
    });
    testsupport::JoinOnExit joined ({ &killer }, [&done] { done = true; });

    auto request = shellRequest ("printf '%s\\n' $$ > \"$PID_FILE\"; exec /bin/sleep 30", 1024, 20000);
    request.environment = { "PID_FILE=" + pidFile.getFullPathName() };
    const auto result = BoundedChildProcess::run (request);
    done = true;
    killer.join();
    EXPECT_EQ ((int) result.end, (int) End::signalled) << result.describe();
    EXPECT_EQ (result.signal, SIGKILL);
}

//==============================================================================
std::string someBytes (size_t count)
{
    std::mt19937 generator (7);
    std::string bytes (count, '\0');
    for (auto& byte : bytes)
        byte = (char) (generator() & 0xff);
    return bytes;
}

struct InputCase
{
    const char* script;
    size_t outputBytes; ///< the leading bytes of its input it writes back
    bool inputWhole;
};

TEST (BoundedChildProcess, ItsInputReachesItOnItsStandardInput)
{
    // Far more than a pipe or a socket holds: writing it and reading the echo must take turns.
    const auto input = someBytes (1 << 20);
    const InputCase inputCases[] = {
        { "exec /bin/cat", input.size(), true },
        // It stops reading and ends: the rest is never written, and the host gets no SIGPIPE.
        { "exec /usr/bin/head -c 10", 10, false },
    };
    for (const auto& c : inputCases)
    {
        auto request = shellRequest (c.script, 2 * input.size(), 20000);
        request.input = input.data();
        request.inputSize = input.size();
        const auto result = BoundedChildProcess::run (request);
        EXPECT_TRUE (result.succeeded()) << c.script << ": " << result.describe();
        EXPECT_EQ (result.inputWhole, c.inputWhole) << c.script;
        EXPECT_EQ (result.output.size(), c.outputBytes) << c.script;
        EXPECT_TRUE (result.output == input.substr (0, c.outputBytes)) << c.script;
    }
}

//==============================================================================
TEST (BoundedChildProcess, AMissingOrNonExecutableProgramIsNotStarted)
{
    testsupport::TemporaryFolder folder;
    const auto plainFile = folder.child ("reader");
    ASSERT_TRUE (plainFile.replaceWithText ("#!/bin/sh\n"));

    for (const auto& program : { folder.child ("missing"), plainFile, juce::File() })
    {
        BoundedChildProcess::Request request;
        request.program = program;
        request.maximumOutputBytes = 1024;
        request.wallMilliseconds = 1000;
        const auto result = BoundedChildProcess::run (request);
        EXPECT_EQ ((int) result.end, (int) End::notStarted) << program.getFullPathName();
        EXPECT_TRUE (result.whyNotStarted.isNotEmpty());
        EXPECT_TRUE (result.describe().contains ("could not be started"));
    }
}

TEST (BoundedChildProcess, TheChildGetsNoDescriptorOfTheHost)
{
    // A descriptor the host opened without close-on-exec, as a host's own code may.
    const int open = ::open ("/dev/null", O_RDONLY);
    ASSERT_GE (open, 3);
    const auto result = BoundedChildProcess::run (shellRequest ("for fd in /proc/self/fd/*; do printf '%s ' \"${fd##*/}\"; done"));
    ::close (open);
    ASSERT_TRUE (result.succeeded()) << result.describe();
    // 0, 1, 2 and the descriptor the listing itself holds open.
    const auto listed = juce::StringArray::fromTokens (juce::String (result.output).trim(), " ", "");
    EXPECT_FALSE (listed.contains (juce::String (open))) << result.output;
    EXPECT_LE (listed.size(), 4) << result.output;
}

TEST (BoundedChildProcess, AHostRunWithoutStandardDescriptorsGivesItsChildItsOwn)
{
    // A host started by a service or a plug-in scanner may run with 0, 1 and 2 closed; the
    // descriptors made for the child then take those numbers, and placing one must not
    // overwrite another.
    const std::string input = "picture";
    // Run in a fresh copy of this program: a fork of a process with threads is no place for it.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_EXIT (
        {
            for (int fd = 0; fd <= 2; ++fd)
                ::close (fd);
            auto request = shellRequest ("read line; printf '%s' \"$line\"; printf 'lost' >&2");
            request.input = input.data();
            request.inputSize = input.size();
            const auto result = BoundedChildProcess::run (request);
            std::_Exit (result.succeeded() && result.inputWhole && result.output == input ? 0 : 1);
        },
        ::testing::ExitedWithCode (0), "");
}

TEST (BoundedChildProcess, AStopRequestKillsARunningChildSoon)
{
    std::atomic<bool> stop { false };
    std::thread asker ([&stop] {
        std::this_thread::sleep_for (std::chrono::milliseconds (200));
        stop = true;
    });
    testsupport::JoinOnExit joined ({ &asker });
    auto request = shellRequest ("exec /bin/sleep 30", 1024, 20000);
    request.stop = &stop;
    const auto started = Clock::now();
    const auto result = BoundedChildProcess::run (request);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - started).count();
    asker.join();
    EXPECT_EQ ((int) result.end, (int) End::stopped);
    EXPECT_LT (took, 5000);
}

TEST (BoundedChildProcess, TheChildStartsWithNoSignalIgnoredOrBlocked)
{
    // A host may ignore a signal (its actions pass through execve) and run blocks every signal
    // while it starts the child: neither may keep the child's limits and kills from ending it.
    struct sigaction ignore {}, before {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset (&ignore.sa_mask);
    ::sigaction (SIGTERM, &ignore, &before);
    const auto result = BoundedChildProcess::run (shellRequest ("kill -TERM $$; exit 0"));
    ::sigaction (SIGTERM, &before, nullptr);
    EXPECT_EQ ((int) result.end, (int) End::signalled) << result.describe();
    EXPECT_EQ (result.signal, SIGTERM);
}

TEST (BoundedChildProcess, TheCallerSetsTheChildsEnvironment)
{
    auto request = shellRequest ("printf '%s' \"$LANG\"");
    request.environment = { "LANG=C.UTF-8" };
    EXPECT_EQ (BoundedChildProcess::run (request).output, "C.UTF-8");
}
} // namespace
