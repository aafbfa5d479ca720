// Instances made, played and removed in our test host while the content service misbehaves in
// the ways a user's network does: the port closed, a service that takes the request and never
// answers, one that answers a byte a second, a name server that never answers, a reply whose
// headers never end; and the module unloaded right after a removal while a reply still streams in.
//
// The service gets its requests as soon as an instance exists: the select-content event of the
// library's default space, and with a stored session the start-up pass's session check. Each
// removal is timed as the host's message thread waits for it; the bounds here only catch a wait
// on the network (a grace of a second, a request's 30 s, a name server's retries), the goal of
// 200 ms median and 500 ms worst is printed for the record. A busy machine can hold ten removals
// as long as a short wait would, a wait on the network holds them every time: a run over the
// bounds is made again on its own, twice at most.
#include "TestHostRun.h"
#include "support/EndlessHeaderPort.h"
#include "support/MisbehavingServicePort.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace
{
using testhost::bundle;
using testhost::quotedPath;
using test_support::MisbehavingServicePort;
using Behaviour = MisbehavingServicePort::Behaviour;

/** A library with a default space (the host acceptance library), as the factory content. */
std::string libraryEnvironment()
{
    return "AURELITH_FACTORY_CONTENT_DIR=" + quotedPath (std::filesystem::path (AURELITH_HOST_LIBRARY) / "factory");
}

std::string serviceEnvironment (const std::string& baseUrl, const std::string& reachability)
{
    return "AURELITH_SERVICE_URL='" + baseUrl + "' AURELITH_REACHABILITY_TARGET=" + reachability;
}

/** A documents folder of the run's own: a stored session must not leak into other runs. */
std::string documentsEnvironment (const std::string& name)
{
    return "AURELITH_DOCUMENTS_DIR=" + quotedPath (testhost::testFolder() / name);
}

struct Removals
{
    double median = 0.0, worst = 0.0;
};

/** The lifecycle run's removal times, its exit and output checked. */
Removals removalsOf (const testhost::Run& run, const std::string& what)
{
    EXPECT_EQ (run.exitCode, 0) << what << "\n"
                                << run.output;
    EXPECT_EQ (run.rows.size(), 11u) << what << "\n"
                                     << run.output; // the header and ten instances
    const Removals removals { std::atof (run["destroy_median_ms"].c_str()), std::atof (run["destroy_max_ms"].c_str()) };
    std::printf ("[ measured ] %s: removal median %.1f ms, worst %.1f ms of 10; creation median %s ms\n", what.c_str(), removals.median,
                 removals.worst, run["create_median_ms"].c_str());
    return removals;
}

/** Far above the goal, below any wait on the network. */
constexpr double medianBoundMs = 800.0, worstBoundMs = 2000.0;

bool withinBounds (const Removals& removals) { return removals.median < medianBoundMs && removals.worst < worstBoundMs; }

void expectNoWaitOnTheNetwork (const Removals& removals, const std::string& what)
{
    EXPECT_LT (removals.median, medianBoundMs) << what;
    EXPECT_LT (removals.worst, worstBoundMs) << what;
}

/** The removals of `first`, or of the run made again by `again` while they are over the bounds. */
Removals settledRemovals (const testhost::Run& first, const std::function<testhost::Run()>& again, const std::string& what)
{
    auto removals = removalsOf (first, what);
    for (int attempt = 0; attempt < 2 && ! withinBounds (removals); ++attempt)
        removals = removalsOf (again(), what + ", made again on its own");
    return removals;
}

const std::string lifecycleOfTen = "lifecycle " + bundle() + " --instances 10 --play 0.2";
} // namespace

TEST (InstanceLifecycle, RemovingAnInstanceNeverWaitsForTheService)
{
    struct Case
    {
        const char* name;
        std::optional<Behaviour> behaviour; // none: the port is closed
        bool session;
    };
    const Case cases[] {
        { "closed port", std::nullopt, false },
        { "closed port, stored session", std::nullopt, true },
        { "never answers", Behaviour::silent, false },
        { "never answers, stored session", Behaviour::silent, true },
        { "a byte a second", Behaviour::trickle, false },
        { "a byte a second, stored session", Behaviour::trickle, true },
    };

    std::vector<std::unique_ptr<MisbehavingServicePort>> services;
    std::vector<testhost::Command> commands;
    for (const auto& c : cases)
    {
        std::string service;
        if (c.behaviour)
        {
            services.push_back (std::make_unique<MisbehavingServicePort> (*c.behaviour));
            // The reachability test connects to the same port, which accepts: online.
            service = serviceEnvironment (services.back()->baseUrl(), "127.0.0.1:" + std::to_string (services.back()->port()));
        }
        else
        {
            services.push_back (nullptr);
            service = serviceEnvironment ("http://127.0.0.1:1/api/v3/aurelith", "127.0.0.1:1");
        }
        commands.push_back ({ lifecycleOfTen + (c.session ? " --session listener" : ""),
                              libraryEnvironment() + " " + service + " " + documentsEnvironment (std::string ("documents-") + std::to_string (commands.size())) });
    }
    const auto runs = testhost::hostAll (commands);

    for (size_t i = 0; i < runs.size(); ++i)
    {
        const std::string what = cases[i].name;
        const auto& command = commands[i];
        expectNoWaitOnTheNetwork (settledRemovals (runs[i], [&command] { return testhost::host (command.arguments, command.environment); }, what), what);
        // The service was really waited on: it got the instances' requests.
        if (services[i] != nullptr)
        {
            EXPECT_GE (services[i]->requests(), 10) << what;
        }
    }
}

TEST (InstanceLifecycle, RemovingAnInstanceNeverWaitsForANameServerThatNeverAnswers)
{
    // In network and mount namespaces of their own (see tests/support/SilentNameServerMain.cpp);
    // the service is named by a host name that only that name server could resolve.
    const std::string service = "AURELITH_SERVICE_URL='https://content.aurelith.test/api/v3/aurelith'";
    const auto inSilence = [&] (bool session) {
        return testhost::host ("", libraryEnvironment() + " " + service + " " + documentsEnvironment (session ? "documents-session" : "documents"),
                               "'" + std::string (AURELITH_SILENT_NAME_SERVER) + "' '" + AURELITH_TESTHOST + "' " + lifecycleOfTen
                                   + (session ? " --session listener" : ""));
    };
    auto withSession = std::async (std::launch::async, inSilence, true);
    const testhost::Run runs[] { inSilence (false), withSession.get() };
    if (runs[0].exitCode == 77)
    {
        GTEST_SKIP() << "no network namespace here, so no name server of our own: " << runs[0].output;
    }

    for (const bool session : { false, true })
    {
        const auto& run = runs[session ? 1 : 0];
        const std::string what = session ? "silent name server, stored session" : "silent name server";
        expectNoWaitOnTheNetwork (settledRemovals (run, [&inSilence, session] { return inSilence (session); }, what), what);
        // The lookups really went to the silent name server.
        EXPECT_GT (std::atoi (run["name_server_queries"].c_str()), 0) << run.output;
    }
}

TEST (InstanceLifecycle, AReplyWhoseHeadersNeverEndIsCutOffAtItsBoundWithoutGrowingTheHost)
{
    // Such a reply grew a host to 8.9 GB until the request's 30 s limit. Side by side, the same
    // instance on a service that never answers: what the host needs without the reply.
    const test_support::EndlessHeaderPort endless;
    const MisbehavingServicePort silent (Behaviour::silent);
    const std::string lifecycle = "lifecycle " + bundle() + " --instances 1 --play 2";
    const auto runs = testhost::hostAll ({
        { lifecycle, libraryEnvironment() + " " + serviceEnvironment (endless.baseUrl(), "127.0.0.1:" + std::to_string (endless.port())) + " " + documentsEnvironment ("documents-endless") },
        { lifecycle, libraryEnvironment() + " " + serviceEnvironment (silent.baseUrl(), "127.0.0.1:" + std::to_string (silent.port())) + " " + documentsEnvironment ("documents-silent") },
    });
    for (const auto& run : runs)
    {
        ASSERT_EQ (run.exitCode, 0) << run.output;
    }
    const auto& cutOff = runs[0];

    // Refused while the instance played, not merely dropped when the host ended.
    ASSERT_GE (endless.requests(), 1);
    EXPECT_NE (cutOff.output.find ("has a header larger than the 64 KiB a reply's header may have"), std::string::npos) << cutOff.output;
    ASSERT_TRUE (endless.waitForClientsGone (endless.requests()));
    const auto afterBound = endless.lastGoneAfterMark();
    ASSERT_TRUE (afterBound.has_value());

    const double peak = std::atof (cutOff["peak_resident_mib"].c_str());
    const double withoutReply = std::atof (runs[1]["peak_resident_mib"].c_str());
    const double removal = std::atof (cutOff["destroy_max_ms"].c_str());
    std::printf ("[ measured ] %d request(s) with endless headers: dropped %lld ms after 64 KiB had gone out; host peak %.1f MiB against %.1f MiB "
                 "on a silent service; the instance removed in %.1f ms\n",
                 endless.requests(), (long long) afterBound->count(), peak, withoutReply, removal);
    EXPECT_LT (peak - withoutReply, 64.0) << "MiB more than the same host on a silent service";
    expectNoWaitOnTheNetwork ({ std::atof (cutOff["destroy_median_ms"].c_str()), removal }, "endless headers");
}

TEST (InstanceLifecycle, ReleasingAnInstanceWhileRoomsLoadReturnsPromptly)
{
    // A host deactivates an instance on one thread while a restored state selects a room on
    // another, and that selection waits for the load before it: the release must not wait for
    // either. The room played first rests in headphone emulation meanwhile, so the renderer's
    // warming thread is at work when the release stops it. 50 ms is the goal; a busy machine
    // can hold one release as long by scheduling alone, a wait on the loads holds them every
    // time: a run over it is made again, twice at most.
    const auto folder = testhost::testFolder();
    const auto environment = libraryEnvironment() + " " + serviceEnvironment ("http://127.0.0.1:1/api/v3/aurelith", "127.0.0.1:1") + " "
        + documentsEnvironment ("documents");
    const struct
    {
        const char* file;
        const char* selection;
    } states[] { // the room played first is the library's default, 601
        { "headphones.state", "headphones=621" },
        { "plane-waves.state", "space=602" },
        { "identity.state", "space=601" },
    };
    std::string files;
    for (const auto& state : states)
    {
        const auto saved = testhost::host ("save-state " + bundle() + " " + quotedPath (folder / state.file) + " --select " + state.selection,
                                           environment);
        ASSERT_EQ (saved.exitCode, 0) << saved.output;
        files += (files.empty() ? "" : ",") + (folder / state.file).string();
    }

    const auto run = [&] {
        return testhost::host ("lifecycle " + bundle() + " --instances 10 --play 1 --release-while-loading '" + files + "'", environment);
    };
    constexpr double goalMs = 50.0;
    double worst = 0.0;
    for (int attempt = 0; attempt < 3 && (attempt == 0 || worst >= goalMs); ++attempt)
    {
        const auto released = run();
        ASSERT_EQ (released.exitCode, 0) << released.output;
        ASSERT_EQ (released.rows.size(), 11u) << released.output;
        worst = std::atof (released["release_max_ms"].c_str());
        std::printf ("[ measured ] releases while rooms load%s: median %s ms, worst %.1f ms of 10\n", attempt > 0 ? ", made again" : "",
                     released["release_median_ms"].c_str(), worst);
    }
    EXPECT_LT (worst, goalMs);
}

TEST (InstanceLifecycle, UnloadingTheModuleRightAfterARemovalWhileAReplyStreamsInNeverCrashes)
{
    // Each instance's events get a fast chunked reply that lasts far beyond the removal and the
    // unload; the host lives on half a second after the unload, while it still streams in.
    const MisbehavingServicePort service (Behaviour::stream, std::chrono::seconds (4));
    const auto environment = libraryEnvironment() + " " + serviceEnvironment (service.baseUrl(), "127.0.0.1:" + std::to_string (service.port()));
    std::vector<testhost::Command> commands;
    for (int i = 0; i < 20; ++i)
        commands.push_back ({ "lifecycle " + bundle() + " --instances 1 --play 0.2 --unload --linger-ms 500",
                              environment + " " + documentsEnvironment ("documents-" + std::to_string (i)) });
    const auto runs = testhost::hostAll (commands);

    int crashed = 0;
    for (const auto& run : runs)
    {
        EXPECT_EQ (run.exitCode, 0) << run.output;
        EXPECT_EQ (run["unloaded"], "1") << run.output;
        // The crash needs an unlucky moment; what makes it impossible does not: the code that
        // the left-over work runs stays mapped after the host closed the module.
        EXPECT_EQ (run["module_mapped"], "1") << run.output;
        crashed += run.exitCode != 0 ? 1 : 0;
    }
    std::printf ("[ measured ] %d of 20 hosts crashed after unloading the module; the stand-in got %d requests\n", crashed, service.requests());
    EXPECT_GE (service.requests(), 20);
}
