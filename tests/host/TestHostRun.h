#pragma once

#include "support/VirtualDisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

/** Runs our test host on the built bundle and reads what it prints: "key=value" lines and
    tab-separated rows. AURELITH_TESTHOST and AURELITH_BUNDLE come from the build.

    Host tests are independent of each other, also when several test commands run at once in
    one build tree: each test process works in a folder of its own, and a host run that is given
    no documents folder gets that process's own rather than the build tree's shared one. */
namespace testhost
{
/** <AURELITH_TEST_OUTPUT_DIR>/<suite>.<test>/run-<pid>: this test process's own folder, made
    empty at its first use. The folders of earlier runs of the test whose process has ended are
    removed then, except that the newest stays for a person to look at. */
inline std::filesystem::path testFolder()
{
    namespace fs = std::filesystem;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const auto testName = info != nullptr ? std::string (info->test_suite_name()) + "." + info->name() : std::string ("outside-tests");
    static std::map<std::string, fs::path> made;
    static std::mutex madeLock;
    const std::lock_guard<std::mutex> guard (madeLock);
    if (const auto found = made.find (testName); found != made.end())
        return found->second;

    return made[testName] = [&testName] {
        const fs::path testRoot = fs::path (AURELITH_TEST_OUTPUT_DIR) / testName;
        const auto own = testRoot / ("run-" + std::to_string (::getpid()));
        std::error_code ignored;
        fs::create_directories (testRoot, ignored);
        std::vector<fs::directory_entry> ended;
        for (const auto& entry : fs::directory_iterator (testRoot, ignored))
        {
            const auto name = entry.path().filename().string();
            if (name.rfind ("run-", 0) != 0 || entry.path() == own)
                continue;
            const auto pid = std::atoi (name.c_str() + 4);
            if (pid > 0 && ::kill (pid, 0) != 0 && errno == ESRCH)
                ended.push_back (entry);
        }
        std::sort (ended.begin(), ended.end(), [] (const auto& a, const auto& b) { return a.last_write_time() < b.last_write_time(); });
        if (! ended.empty())
            ended.pop_back();
        for (const auto& entry : ended)
            fs::remove_all (entry.path(), ignored);
        fs::remove_all (own, ignored);
        fs::create_directories (own, ignored);
        return own;
    }();
}

inline std::string quotedPath (const std::filesystem::path& path) { return "'" + path.string() + "'"; }
struct Run
{
    int exitCode = -1;
    std::string output;
    std::map<std::string, std::string> values; // "key=value" lines
    std::vector<std::vector<std::string>> rows; // tab-separated lines

    std::string operator[] (const std::string& key) const
    {
        auto it = values.find (key);
        return it == values.end() ? std::string ("<missing " + key + ">") : it->second;
    }
};

inline std::vector<std::string> split (const std::string& line, char separator)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in (line);
    while (std::getline (in, part, separator))
        parts.push_back (part);
    if (! line.empty() && line.back() == separator)
        parts.push_back ({});
    return parts;
}

/** A run read from what the host printed: its "key=value" lines and tab-separated rows. */
inline Run parsed (std::string output, int exitCode)
{
    Run run;
    run.output = std::move (output);
    run.exitCode = exitCode;
    std::istringstream lines (run.output);
    for (std::string line; std::getline (lines, line);)
    {
        if (line.find ('\t') != std::string::npos)
            run.rows.push_back (split (line, '\t'));
        else if (auto eq = line.find ('='); eq != std::string::npos)
            run.values[line.substr (0, eq)] = line.substr (eq + 1);
    }
    return run;
}

/** `environment` is put before the command as "NAME='value' ..." (for env(1)), so a run can
    see a content library of its own. A whole command (such as the host in a mount namespace of
    its own) is run as given instead, its output read the same way; its status is the run's. */
inline Run host (const std::string& arguments, const std::string& environment = {}, const std::string& wholeCommand = {})
{
    auto fullEnvironment = environment;
    if (fullEnvironment.find ("AURELITH_DOCUMENTS_DIR=") == std::string::npos)
        fullEnvironment += " AURELITH_DOCUMENTS_DIR=" + quotedPath (testFolder() / "Documents");
    const std::string command = wholeCommand.empty()
        ? "env " + fullEnvironment + " '" + AURELITH_TESTHOST + "' " + arguments + " 2>&1"
        : "env " + fullEnvironment + " " + wholeCommand + " 2>&1";
    std::string output;
    int exitCode = -1;
    if (FILE* pipe = popen (command.c_str(), "r"))
    {
        std::array<char, 4096> buffer {};
        while (fgets (buffer.data(), (int) buffer.size(), pipe) != nullptr)
            output += buffer.data();
        const int status = pclose (pipe);
        exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    }
    return parsed (std::move (output), exitCode);
}

/** A run as host() makes it, on an X server of its own (testsupport::VirtualDisplay) that ends
    with the run, for the commands that open windows. The status is the command's own; a display
    that did not start is a failed run that says why. */
inline Run hostOnADisplay (const std::string& arguments, const std::string& environment = {}, const std::string& wholeCommand = {})
{
    const testsupport::VirtualDisplay display;
    if (! display.isRunning())
        return parsed ("error: no virtual display: " + display.getFailure(), -1);
    return host (arguments, environment + " " + display.environment(), wholeCommand);
}

/** Arguments and environment of one run. */
struct Command
{
    std::string arguments, environment;
};

/** Runs the commands six at a time and returns their runs in order: a run that lets the
    plug-in's loads finish in real time mostly waits, so waiting for a few at once keeps a table
    of cases quick without starving the loads of each. The next command starts as soon as any
    run ends, not when the slowest of a group of six has. */
inline std::vector<Run> hostAll (const std::vector<Command>& commands)
{
    constexpr size_t atOnce = 6;
    std::vector<Run> runs (commands.size());
    std::atomic<size_t> next { 0 };
    std::vector<std::future<void>> workers;
    for (size_t w = 0; w < std::min (atOnce, commands.size()); ++w)
        workers.push_back (std::async (std::launch::async, [&] {
            for (size_t i = next++; i < commands.size(); i = next++)
                runs[i] = host (commands[i].arguments, commands[i].environment);
        }));
    for (auto& w : workers)
        w.get();
    return runs;
}

inline std::string bundle() { return std::string ("'") + AURELITH_BUNDLE + "'"; }

/** `file` copied to `shown` for people to look at, replacing the one before in one step (a copy
    beside it, then a rename): runs side by side never leave a half-written file there. */
inline bool publish (const std::filesystem::path& file, const std::filesystem::path& shown)
{
    namespace fs = std::filesystem;
    static std::atomic<int> copies { 0 };
    const auto copy = shown.parent_path()
                      / ("." + shown.filename().string() + "." + std::to_string (::getpid()) + "-" + std::to_string (++copies) + ".tmp");
    std::error_code error;
    fs::copy_file (file, copy, fs::copy_options::overwrite_existing, error);
    if (! error)
        fs::rename (copy, shown, error);
    if (error)
    {
        std::error_code ignored;
        fs::remove (copy, ignored);
    }
    return ! error;
}
} // namespace testhost
