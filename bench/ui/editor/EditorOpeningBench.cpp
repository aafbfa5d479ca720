// The editor's first opening as a host sees it: this tree's bundle beside a peer bundle (an
// earlier build, named by AURELITH_PEER_BUNDLE), in the same run, in turns.
//
// Each repetition is one run of this tree's test host, `editor-window <bundle> --seconds 3
// --time-to-content` with a stored session and the first-run tour done, in a fresh home,
// documents and cache folder (so it is a first opening: nothing kept from an earlier one), with
// the factory content and the content service on a closed loopback port, on a virtual display
// the bench starts once for the run. What a run reports:
//
// - editor_open_ms: the host's call that makes the editor (createEditorIfNeeded);
// - editor_content_ms: from before that call to the last change of the window's pixels, the
//   time until the user sees what the editor shows;
// - host_cpu_ms: the host process's processor time, user and system, for the whole run
//   (module load, instance, opening, the three seconds of watching and the end), from the
//   kernel's account of the child this process reaped.
//
// The benchmark named after a figure reports it as its manual time; the other figures ride along
// as counters. The CPU column is the bench's own waiting. Unless told otherwise on the command
// line, each benchmark runs 3 repetitions, interleaved at random with the others', and its
// aggregates include the best ("best", as the opening's acceptance counts it).

#include "support/VirtualDisplay.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
namespace fs = std::filesystem;

constexpr const char* peerVariable = "AURELITH_PEER_BUNDLE";
constexpr const char* factoryVariable = "AURELITH_FACTORY_CONTENT_DIR";
constexpr const char* windowSeconds = "3";

struct Bundle
{
    std::string name;
    std::string path;
};

struct Opening
{
    std::map<std::string, double> figures; // editor_open_ms, editor_content_ms, host_cpu_ms
    std::string failure; // empty when the run gave every figure
};

/** Runs `arguments` with `environment` and the given descriptor actions; its pid, or -1. */
pid_t spawn (const std::vector<std::string>& arguments, const std::vector<std::string>& environment, posix_spawn_file_actions_t& actions)
{
    std::vector<char*> argv, envp;
    for (const auto& argument : arguments)
        argv.push_back (const_cast<char*> (argument.c_str()));
    argv.push_back (nullptr);
    for (const auto& entry : environment)
        envp.push_back (const_cast<char*> (entry.c_str()));
    envp.push_back (nullptr);
    pid_t pid = -1;
    return posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0 ? pid : -1;
}

/** Reads the descriptor to its end and closes it. */
std::string readToEnd (int fd)
{
    std::string text;
    char buffer[4096];
    for (;;)
    {
        const auto got = ::read (fd, buffer, sizeof (buffer));
        if (got > 0)
            text.append (buffer, (size_t) got);
        else if (got == 0 || errno != EINTR)
            break;
    }
    ::close (fd);
    return text;
}

/** This process's environment without the named variables. */
std::vector<std::string> environmentWithout (const std::vector<std::string>& names)
{
    std::vector<std::string> kept;
    for (char** entry = environ; *entry != nullptr; ++entry)
    {
        const std::string text (*entry);
        const auto key = text.substr (0, text.find ('='));
        if (std::find (names.begin(), names.end(), key) == names.end())
            kept.push_back (text);
    }
    return kept;
}

struct Setting
{
    std::string testHost = AURELITH_TESTHOST;
    fs::path factory;
    std::optional<testsupport::VirtualDisplay> display;
};

Setting* setting = nullptr;

/** The figure after "key=" in the host's output. */
std::optional<double> figure (const std::string& output, const std::string& key)
{
    const auto at = output.find ("\n" + key + "=");
    if (at == std::string::npos)
        return std::nullopt;
    return std::strtod (output.c_str() + at + key.size() + 2, nullptr);
}

/** The last lines of the host's output, to say why a run gave no figures. */
std::string tail (const std::string& output)
{
    auto from = output.find_last_not_of ('\n');
    for (int lines = 0; lines < 6 && from != std::string::npos && from > 0; ++lines)
        from = output.rfind ('\n', from - 1);
    return from == std::string::npos ? output : output.substr (from + 1);
}

Opening openOnce (const Bundle& bundle)
{
    Opening opening;
    auto pattern = (fs::temp_directory_path() / "aurelith-editor-opening-XXXXXX").string();
    if (::mkdtemp (pattern.data()) == nullptr)
    {
        opening.failure = "cannot make a temporary folder";
        return opening;
    }
    const fs::path folder (pattern);
    for (const auto* child : { "home", "cache", "documents" })
        fs::create_directories (folder / child);

    auto environment = environmentWithout ({ "DISPLAY", "HOME", "XDG_CACHE_HOME", "AURELITH_DOCUMENTS_DIR", factoryVariable,
                                                             "AURELITH_SERVICE_URL", "AURELITH_REACHABILITY_TARGET" });
    environment.push_back (setting->display->environment());
    environment.push_back ("HOME=" + (folder / "home").string());
    environment.push_back ("XDG_CACHE_HOME=" + (folder / "cache").string());
    environment.push_back ("AURELITH_DOCUMENTS_DIR=" + (folder / "documents").string());
    environment.push_back (std::string (factoryVariable) + "=" + setting->factory.string());
    environment.push_back ("AURELITH_SERVICE_URL=http://127.0.0.1:1/api/v3/aurelith");
    environment.push_back ("AURELITH_REACHABILITY_TARGET=127.0.0.1:1");

    int fds[2];
    if (::pipe2 (fds, O_CLOEXEC) != 0)
    {
        opening.failure = "cannot make a pipe";
        fs::remove_all (folder);
        return opening;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2 (&actions, fds[1], 2);
    const auto pid = spawn ({ setting->testHost, "editor-window", bundle.path, "--seconds", windowSeconds, "--time-to-content", "--session",
                              "someone", "--settings", "onboard_shown=true" },
                            environment, actions);
    posix_spawn_file_actions_destroy (&actions);
    ::close (fds[1]);
    const auto output = "\n" + readToEnd (fds[0]);

    int status = 0;
    rusage usage {};
    const bool reaped = pid > 0 && ::wait4 (pid, &status, 0, &usage) == pid;
    fs::remove_all (folder);

    const auto seconds = [] (const timeval& time) { return (double) time.tv_sec + (double) time.tv_usec * 1e-6; };
    const auto open = figure (output, "editor_open_ms"), content = figure (output, "editor_content_ms");
    if (! reaped || ! WIFEXITED (status) || WEXITSTATUS (status) != 0 || ! open || ! content)
    {
        opening.failure = "the test host gave no opening (" + (pid > 0 ? "status " + std::to_string (status) : std::string ("not started"))
            + "): " + tail (output);
        return opening;
    }
    opening.figures["editor_open_ms"] = *open;
    opening.figures["editor_content_ms"] = *content;
    opening.figures["host_cpu_ms"] = 1e3 * (seconds (usage.ru_utime) + seconds (usage.ru_stime));
    return opening;
}

void firstOpening (benchmark::State& state, const Bundle& bundle, const std::string& reported)
{
    std::map<std::string, double> sums;
    for (auto _ : state)
    {
        const auto opening = openOnce (bundle);
        if (! opening.failure.empty())
        {
            state.SkipWithError (opening.failure.c_str());
            break;
        }
        state.SetIterationTime (opening.figures.at (reported) / 1e3);
        for (const auto& [key, value] : opening.figures)
            sums[key] += value;
    }
    for (const auto& [key, sum] : sums)
        state.counters[key] = benchmark::Counter (sum, benchmark::Counter::kAvgIterations);
}

/** The build's own factory tree (generated by the tests' set-up), unless the environment names one. */
fs::path factoryContent()
{
    if (const char* named = std::getenv (factoryVariable); named != nullptr && *named != '\0')
        return named;
    return AURELITH_GENERATED_FACTORY_TREE;
}
} // namespace

int main (int argc, char** argv)
{
    // Defaults first, so that the same flags on the command line win.
    std::vector<char*> arguments { argv[0] };
    std::string repetitions = "--benchmark_repetitions=3", interleaving = "--benchmark_enable_random_interleaving=true";
    arguments.push_back (repetitions.data());
    arguments.push_back (interleaving.data());
    for (int i = 1; i < argc; ++i)
        arguments.push_back (argv[i]);
    int count = (int) arguments.size();
    benchmark::Initialize (&count, arguments.data());
    if (benchmark::ReportUnrecognizedArguments (count, arguments.data()))
        return 1;

    Setting run;
    setting = &run;
    run.factory = factoryContent();
    if (! fs::is_directory (run.factory))
    {
        std::fprintf (stderr,
                      "no factory content in %s: set %s to a factory content folder, or run the tests' set-up "
                      "(ctest -R FactoryContentCli.Generate) first\n",
                      run.factory.c_str(), factoryVariable);
        return 1;
    }
    run.display.emplace();
    if (! run.display->isRunning())
    {
        std::fprintf (stderr, "could not start a virtual display (Xvfb)\n");
        return 1;
    }

    std::vector<Bundle> bundles { { "this_tree", AURELITH_BUNDLE } };
    if (const char* path = std::getenv (peerVariable); path != nullptr && *path != '\0')
    {
        if (! fs::is_directory (path))
        {
            std::fprintf (stderr, "%s=%s names no bundle\n", peerVariable, path);
            return 1;
        }
        bundles.push_back ({ "peer", path });
        benchmark::AddCustomContext ("peer", path);
    }
    else
    {
        std::fprintf (stderr, "No peer: %s is not set (the path of another build's Aurelith.vst3); this tree's bundle runs alone.\n",
                      peerVariable);
        benchmark::AddCustomContext ("peer", std::string ("none (") + peerVariable + " not set)");
    }
    benchmark::AddCustomContext ("this_tree", AURELITH_BUNDLE);
    benchmark::AddCustomContext ("test_host", run.testHost);
    benchmark::AddCustomContext ("factory_content", run.factory.string());

    for (const auto* reported : { "editor_open_ms", "editor_content_ms" })
        for (const auto& bundle : bundles)
            benchmark::RegisterBenchmark (("firstOpening/" + std::string (reported) + "/" + bundle.name).c_str(), firstOpening, bundle,
                                          std::string (reported))
                ->UseManualTime()
                ->Iterations (1)
                ->Unit (benchmark::kMillisecond)
                ->ComputeStatistics ("best", [] (const std::vector<double>& values) {
                    return values.empty() ? 0.0 : *std::min_element (values.begin(), values.end());
                });

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
