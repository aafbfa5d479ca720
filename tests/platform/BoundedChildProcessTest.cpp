#include "platform/BoundedChildProcess.h"

#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace
{
using End = BoundedChildProcess::End;
using Clock = std::chrono::steady_clock;

const juce::File shell ("/bin/sh");

struct Case
{
    const char* name;
    const char* script;
    size_t maximumOutput;
    int wallMilliseconds;
    End end;
    int exitCode;
    int signal;
    const char* output;
};

// The child's environment is empty: every program it runs is named by its path.
const Case cases[] = {
    { "WritesAndEnds", "printf 'bitmap'", 1024, 5000, End::exited, 0, 0, "bitmap" },
    { "EndsWithItsOwnStatus", "printf 'half'; exit 2", 1024, 5000, End::exited, 2, 0, "half" },
    { "Crashes", "kill -SEGV $$", 1024, 5000, End::signalled, -1, SIGSEGV, "" },
    { "RunsPastItsTime", "exec /bin/sleep 30", 1024, 300, End::timedOut, -1, 0, "" },
    { "HoldsItsOutputOpenPastItsTime", "/bin/sleep 30 & wait", 1024, 300, End::timedOut, -1, 0, "" },
    { "FloodsItsOutput", "exec /usr/bin/yes", 100000, 5000, End::tooMuchOutput, -1, 0, nullptr },
    { "HasNoInputToWaitFor", "exec /bin/cat", 1024, 5000, End::exited, 0, 0, "" },
    { "SeesNoEnvironmentOfTheHost", "printf '%s' \"${HOME-none}${DISPLAY-}\"", 1024, 5000, End::exited, 0, 0, "none" },
};

class BoundedChildProcessCases : public ::testing::TestWithParam<Case>
{
};

TEST_P (BoundedChildProcessCases, EndsAsItShould)
{
    const auto& c = GetParam();
    const auto started = Clock::now();
    const auto result = BoundedChildProcess::run (shell, { "-c", c.script }, {}, c.maximumOutput, c.wallMilliseconds);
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
    EXPECT_LE (result.output.size(), c.maximumOutput);
    // Killed at its limit, not later: the wall time plus what a kill and a reap take.
    EXPECT_LT (took, c.wallMilliseconds + 2000);
}

INSTANTIATE_TEST_SUITE_P (Children, BoundedChildProcessCases, ::testing::ValuesIn (cases),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (BoundedChildProcess, AMissingOrNonExecutableProgramIsNotStarted)
{
    testsupport::TemporaryFolder folder;
    const auto plainFile = folder.child ("reader");
    ASSERT_TRUE (plainFile.replaceWithText ("#!/bin/sh\n"));

    for (const auto& program : { folder.child ("missing"), plainFile, juce::File() })
    {
        const auto result = BoundedChildProcess::run (program, {}, {}, 1024, 1000);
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
    const auto result = BoundedChildProcess::run (shell, { "-c", "for fd in /proc/self/fd/*; do printf '%s ' \"${fd##*/}\"; done" },
                                                  {}, 1024, 5000);
    ::close (open);
    ASSERT_TRUE (result.succeeded()) << result.describe();
    // 0, 1, 2 and the descriptor the listing itself holds open.
    const auto listed = juce::StringArray::fromTokens (juce::String (result.output).trim(), " ", "");
    EXPECT_FALSE (listed.contains (juce::String (open))) << result.output;
    EXPECT_LE (listed.size(), 4) << result.output;
}

TEST (BoundedChildProcess, AStopRequestKillsARunningChildSoon)
{
    std::atomic<bool> stop { false };
    std::thread asker ([&stop] {
        std::this_thread::sleep_for (std::chrono::milliseconds (200));
        stop = true;
    });
    const auto started = Clock::now();
    const auto result = BoundedChildProcess::run (shell, { "-c", "exec /bin/sleep 30" }, {}, 1024, 20000, &stop);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - started).count();
    asker.join();
    EXPECT_EQ ((int) result.end, (int) End::stopped);
    EXPECT_LT (took, 5000);
}

TEST (BoundedChildProcess, TheCallerSetsTheChildsEnvironment)
{
    const auto result = BoundedChildProcess::run (shell, { "-c", "printf '%s' \"$LANG\"" }, { "LANG=C.UTF-8" }, 1024, 5000);
    EXPECT_EQ (result.output, "C.UTF-8");
}
} // namespace
