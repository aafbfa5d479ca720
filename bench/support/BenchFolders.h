#pragma once

// Points the process's documents, factory-content and home folders into one temporary folder for
// the life of the object, so a bench of the processor never reads or writes the user's own
// content or settings. Make it before the first processor (the shared settings read the
// documents folder once per process) and before any other thread reads the environment.

#include "support/ScopedEnvironmentVariable.h"
#include "support/TemporaryFolder.h"

#include <juce_events/juce_events.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <utility>

namespace benchsupport
{

class BenchFolders
{
public:
    BenchFolders()
    {
        // A bench never reaches the real service: unless the caller points it elsewhere, the
        // service and the connectivity test are a closed loopback port, which refuses at once.
        setenv ("AURELITH_SERVICE_URL", "http://127.0.0.1:1/api/v3/aurelith", 0);
        setenv ("AURELITH_REACHABILITY_TARGET", "127.0.0.1:1", 0);
    }

    juce::File documents() const { return temp.child ("Documents"); }
    juce::File factory() const { return temp.child ("Factory"); }

private:
    testsupport::TemporaryFolder temp;
    testsupport::ScopedEnvironmentVariable documentsVariable { "AURELITH_DOCUMENTS_DIR", path ("Documents") };
    testsupport::ScopedEnvironmentVariable factoryVariable { "AURELITH_FACTORY_CONTENT_DIR", path ("Factory") };
    testsupport::ScopedEnvironmentVariable homeVariable { "HOME", path ("Home") };

    std::string path (const char* name) const
    {
        const auto folder = temp.child (name);
        folder.createDirectory();
        return folder.getFullPathName().toStdString();
    }
};

/** The main of a processor bench: JUCE's runtime and the folders for the whole run, then
    `prepare (folders)` once (false ends the program with 1), then the benchmarks, then
    `finish ()` while the runtime and the folders are still there. */
template <typename Prepare, typename Finish>
int runInBenchFolders (int argc, char** argv, Prepare&& prepare, Finish&& finish)
{
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    const juce::ScopedJuceInitialiser_GUI juceRuntime;
    const BenchFolders folders;
    if (! prepare (folders))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    finish();
    benchmark::Shutdown();
    return 0;
}

template <typename Prepare>
int runInBenchFolders (int argc, char** argv, Prepare&& prepare)
{
    return runInBenchFolders (argc, argv, std::forward<Prepare> (prepare), [] {});
}

} // namespace benchsupport
