// The X server the window tests run their programs on: what a test reads is the command's own
// status, and no server outlives the test's use of it, however that use ends.
#include "support/VirtualDisplay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
using testsupport::VirtualDisplay;

/** The exit status of a shell command run with the display's environment, -1 if it did not exit. */
int statusOn (const VirtualDisplay& display, const std::string& command)
{
    const auto status = std::system ((display.environment() + " " + command + " >/dev/null 2>&1").c_str());
    return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
}

/** Whether an X client is let in on the display of that name. */
bool takesClients (const std::string& name)
{
    return std::system (("xprop -display '" + name + "' -root -len 0 >/dev/null 2>&1").c_str()) == 0;
}

/** The processes that `parent` started and that run a program of that name (at most 15
    characters) now; a process that has ended and waits to be reaped does not count. */
std::vector<int> childrenNamed (const std::string& name, int parent = (int) ::getpid())
{
    std::vector<int> found;
    std::error_code error;
    for (std::filesystem::directory_iterator entry ("/proc", error), end; ! error && entry != end; entry.increment (error))
    {
        const auto pid = std::atoi (entry->path().filename().c_str());
        std::ifstream status (entry->path() / "status");
        if (pid <= 0 || ! status)
            continue;
        bool named = false, ours = false, ended = false;
        for (std::string line; std::getline (status, line);)
        {
            named = named || line == "Name:\t" + name;
            ours = ours || line == "PPid:\t" + std::to_string (parent);
            ended = ended || line.rfind ("State:\tZ", 0) == 0;
        }
        if (named && ours && ! ended)
            found.push_back (pid);
    }
    return found;
}

/** Whether the process runs: neither gone nor ended and waiting to be reaped. */
bool isRunning (int pid)
{
    std::ifstream status ("/proc/" + std::to_string (pid) + "/status");
    for (std::string line; std::getline (status, line);)
        if (line.rfind ("State:", 0) == 0)
            return line.find ('Z') == std::string::npos && line.find ('X') == std::string::npos;
    return false;
}

bool canRun()
{
    return VirtualDisplay::isInstalled() && std::system ("command -v xprop >/dev/null 2>&1") == 0;
}
} // namespace

TEST (VirtualDisplay, ACommandOnItSeesItAndItsOwnStatusIsReturned)
{
    if (! canRun())
        GTEST_SKIP() << "Xvfb or xprop is not installed";

    const VirtualDisplay display;
    ASSERT_TRUE (display.isRunning()) << display.getFailure();
    // Never :0, where a program that finds no DISPLAY set (a test host without a window) looks.
    ASSERT_EQ (display.getName().rfind (":", 0), 0u) << display.getName();
    EXPECT_GE (std::atoi (display.getName().c_str() + 1), 100) << display.getName();
    for (const int status : { 0, 1, 5, 42 })
        EXPECT_EQ (statusOn (display, "sh -c 'xprop -root -len 0 && exit " + std::to_string (status) + "'"), status);
    // A command that finds no display fails: the display it saw was this one.
    EXPECT_NE (std::system ("env -u DISPLAY xprop -root -len 0 >/dev/null 2>&1"), 0);
}

TEST (VirtualDisplay, TwoAtOnceHaveDisplaysOfTheirOwnAndEachServerEndsWithItsObject)
{
    if (! canRun())
        GTEST_SKIP() << "Xvfb or xprop is not installed";

    std::vector<int> servers;
    {
        const VirtualDisplay one, two;
        ASSERT_TRUE (one.isRunning() && two.isRunning()) << one.getFailure() << two.getFailure();
        EXPECT_NE (one.getName(), two.getName());
        EXPECT_TRUE (takesClients (one.getName()) && takesClients (two.getName()));
        servers = childrenNamed ("Xvfb");
        EXPECT_EQ (servers.size(), 2u);
    }
    // Ended and reaped: no longer a child of this process in any state.
    for (const auto pid : servers)
        EXPECT_FALSE (std::filesystem::exists ("/proc/" + std::to_string (pid))) << "server " << pid << " outlived its object";
}

TEST (VirtualDisplay, AUseThatThrowsOrWhoseProcessIsKilledLeavesNoServer)
{
    if (! canRun())
        GTEST_SKIP() << "Xvfb or xprop is not installed";

    std::vector<int> servers;
    try
    {
        const VirtualDisplay display;
        servers = childrenNamed ("Xvfb");
        throw std::runtime_error ("a failing test");
    }
    catch (const std::runtime_error&)
    {
    }
    ASSERT_EQ (servers.size(), 1u);
    EXPECT_FALSE (std::filesystem::exists ("/proc/" + std::to_string (servers[0]))) << "a server outlived a use that threw";

    // A test process killed mid-use (a time limit, a crash) takes its server along.
    int pipeEnds[2];
    ASSERT_EQ (::pipe (pipeEnds), 0);
    const pid_t test = ::fork();
    ASSERT_GE (test, 0);
    if (test == 0)
    {
        const VirtualDisplay display;
        const auto line = display.getName() + "\n";
        if (::write (pipeEnds[1], line.data(), line.size()) != (ssize_t) line.size())
            ::_exit (1);
        ::pause();
        ::_exit (0);
    }
    ::close (pipeEnds[1]);
    std::string killedName;
    char c = 0;
    while (::read (pipeEnds[0], &c, 1) == 1 && c != '\n')
        killedName += c;
    ::close (pipeEnds[0]);
    const bool tookClients = ! killedName.empty() && takesClients (killedName);
    const auto killedServers = childrenNamed ("Xvfb", test);
    ::kill (test, SIGKILL);
    ASSERT_EQ (::waitpid (test, nullptr, 0), test);
    ASSERT_FALSE (killedName.empty()) << "the display did not start in the child";
    EXPECT_TRUE (tookClients);
    ASSERT_EQ (killedServers.size(), 1u);
    const auto giveUpAt = std::chrono::steady_clock::now() + std::chrono::seconds (20);
    while (isRunning (killedServers[0]) && std::chrono::steady_clock::now() < giveUpAt)
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    EXPECT_FALSE (isRunning (killedServers[0])) << "the server of a killed test still runs";
}
