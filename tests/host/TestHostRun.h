#pragma once

#include <algorithm>
#include <array>
#include <cstdio>
#include <future>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

/** Runs our test host on the built bundle and reads what it prints: "key=value" lines and
    tab-separated rows. AURELITH_TESTHOST and AURELITH_BUNDLE come from the build. */
namespace testhost
{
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

/** `environment` is put before the command as "NAME='value' ..." (for env(1)), so a run can
    see a content library of its own. A whole command (such as the host under xvfb-run) is run
    as given instead, its output read the same way. */
inline Run host (const std::string& arguments, const std::string& environment = {}, const std::string& wholeCommand = {})
{
    const std::string command = wholeCommand.empty()
        ? (environment.empty() ? std::string() : "env " + environment + " ") + "'" + AURELITH_TESTHOST + "' " + arguments + " 2>&1"
        : wholeCommand + " 2>&1";
    Run run;
    if (FILE* pipe = popen (command.c_str(), "r"))
    {
        std::array<char, 4096> buffer {};
        while (fgets (buffer.data(), (int) buffer.size(), pipe) != nullptr)
            run.output += buffer.data();
        const int status = pclose (pipe);
        run.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    }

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

/** Arguments and environment of one run. */
struct Command
{
    std::string arguments, environment;
};

/** Runs the commands six at a time and returns their runs in order: a run that lets the
    plug-in's loads finish in real time mostly waits, so waiting for a few at once keeps a table
    of cases quick without starving the loads of each. */
inline std::vector<Run> hostAll (const std::vector<Command>& commands)
{
    constexpr size_t atOnce = 6;
    std::vector<Run> runs;
    for (size_t first = 0; first < commands.size(); first += atOnce)
    {
        std::vector<std::future<Run>> pending;
        for (size_t i = first; i < std::min (commands.size(), first + atOnce); ++i)
            pending.push_back (std::async (std::launch::async, [c = commands[i]] { return host (c.arguments, c.environment); }));
        for (auto& p : pending)
            runs.push_back (p.get());
    }
    return runs;
}

inline std::string bundle() { return std::string ("'") + AURELITH_BUNDLE + "'"; }
} // namespace testhost
