#include "testhost/InstanceLifecycle.h"

#include "testhost/EditorPngEnvironment.h"
#include "testhost/HostedPlugin.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

void out (const juce::String& line) { std::cout << line << std::endl; }
void err (const juce::String& line) { std::cerr << line << std::endl; }

double millisecondsSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

double median (std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort (values.begin(), values.end());
    const auto middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : 0.5 * (values[middle - 1] + values[middle]);
}

/** Blocks of a quiet sine at a live host's pace, the message loop running between them, so that
    the instance's timers and its threads' reports happen as they would in a DAW. */
void playBlocks (juce::AudioPluginInstance& instance, double seconds)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    double phase = 0.0;
    const auto step = juce::MathConstants<double>::twoPi * 1000.0 / rate;
    const auto blocks = (int) std::ceil (seconds * rate / blockSize);
    const auto start = Clock::now();
    for (int b = 0; b < blocks; ++b)
    {
        for (int i = 0; i < blockSize; ++i, phase += step)
            for (int ch = 0; ch < 2; ++ch)
                buffer.setSample (ch, i, 0.25f * (float) std::sin (phase));
        instance.processBlock (buffer, midi);

        const auto due = (double) (b + 1) * blockSize * 1000.0 / rate;
        const auto ahead = due - millisecondsSince (start);
        if (ahead >= 1.0)
            juce::MessageManager::getInstance()->runDispatchLoopUntil ((int) ahead);
    }
}

void restore (juce::AudioPluginInstance& instance, const juce::MemoryBlock& state)
{
    instance.setStateInformation (state.getData(), (int) state.getSize());
}

/** The states of --release-while-loading: the one the instance rests in, then those that
    select the rooms loaded while it is released. */
struct LoadingRelease
{
    juce::MemoryBlock resting;
    std::vector<juce::MemoryBlock> loading;
};

/** Releases the instance on a host thread of its own, as hosts that deactivate from their
    engine do, while the message thread restores the loading states one after the other: each
    selects a room, and waits for the load the one before it started. The release's time. */
double releaseWhileLoading (juce::AudioPluginInstance& instance, const LoadingRelease& states)
{
    std::atomic<bool> go { false }, released { false };
    double milliseconds = 0.0;
    std::thread host ([&] {
        while (! go.load())
            std::this_thread::yield();
        const auto start = Clock::now();
        instance.releaseResources();
        milliseconds = millisecondsSince (start);
        released = true;
    });
    restore (instance, states.loading.front());
    go = true;
    for (size_t i = 1; ! released.load(); ++i)
        restore (instance, states.loading[i % states.loading.size()]);
    host.join();
    return milliseconds;
}

/** Prepares the instance, plays it and releases it. With loading states, the room it played
    rests first while the resting state plays (so its memory is kept warm), and the release is
    timed while rooms load; otherwise -1. */
double play (juce::AudioPluginInstance& instance, double seconds, const LoadingRelease* loading)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    instance.setPlayConfigDetails (2, 2, rate, blockSize);
    instance.prepareToPlay (rate, blockSize);
    playBlocks (instance, seconds);
    if (loading == nullptr)
    {
        instance.releaseResources();
        return -1.0;
    }
    restore (instance, loading->resting);
    playBlocks (instance, 0.3);
    return releaseWhileLoading (instance, *loading);
}

/** Whether a file of that name is mapped into this process. */
bool isMapped (const juce::String& fileName)
{
    std::ifstream maps ("/proc/self/maps");
    for (std::string line; std::getline (maps, line);)
        if (juce::String (line).endsWith ("/" + fileName))
            return true;
    return false;
}
} // namespace

double InstanceLifecycle::peakResidentMiB()
{
    std::ifstream status ("/proc/self/status");
    for (std::string line; std::getline (status, line);)
        if (line.rfind ("VmHWM:", 0) == 0)
            return juce::String (line.substr (6)).trim().getDoubleValue() / 1024.0; // "<n> kB"
    return 0.0;
}

int InstanceLifecycle::run (const juce::String& bundlePath, const juce::StringPairArray& options)
{
    auto option = [&options] (const char* name, const char* fallback) {
        return options.containsKey (name) ? options[name] : juce::String (fallback);
    };
    const int instances = option ("instances", "10").getIntValue();
    const double playSeconds = option ("play", "0.3").getDoubleValue();
    const int lingerMs = option ("linger-ms", "500").getIntValue();
    const double holdSeconds = option ("hold", "0").getDoubleValue();
    if (instances < 1 || ! (playSeconds >= 0.0 && playSeconds < 3600.0) || lingerMs < 0 || ! (holdSeconds >= 0.0 && holdSeconds < 3600.0))
    {
        err ("error: bad --instances, --play, --hold or --linger-ms");
        return 2;
    }

    juce::String error;
    if (options.containsKey ("session") && ! EditorPngEnvironment::writeSession (options["session"], error))
    {
        err ("error: " + error);
        return 1;
    }

    std::unique_ptr<LoadingRelease> loading;
    if (options.containsKey ("release-while-loading"))
    {
        loading = std::make_unique<LoadingRelease>();
        juce::StringArray files;
        files.addTokens (options["release-while-loading"], ",", {});
        for (const auto& name : files)
        {
            juce::MemoryBlock state;
            if (! juce::File::getCurrentWorkingDirectory().getChildFile (name).loadFileAsData (state) || state.isEmpty())
            {
                err ("error: cannot read " + name);
                return 1;
            }
            if (loading->resting.isEmpty())
                loading->resting = state;
            else
                loading->loading.push_back (state);
        }
        if (loading->loading.size() < 2)
        {
            err ("error: --release-while-loading needs a resting state and two loading ones");
            return 2;
        }
    }

    const auto bundle = juce::File::getCurrentWorkingDirectory().getChildFile (bundlePath);
    auto start = Clock::now();
    auto plugin = HostedPlugin::load (bundle, 48000.0, 512, error);
    if (plugin == nullptr)
    {
        err ("error: " + error);
        return 1;
    }

    std::vector<double> created, destroyed, releases;
    out (loading != nullptr ? "instance\tcreate_ms\tdestroy_ms\trelease_ms" : "instance\tcreate_ms\tdestroy_ms");
    for (int i = 0; i < instances; ++i)
    {
        if (i > 0)
            start = Clock::now();
        auto instance = i == 0 ? plugin->takeInstance() : plugin->createInstance (48000.0, 512, error);
        if (instance == nullptr)
        {
            err ("error: " + error);
            return 1;
        }
        created.push_back (millisecondsSince (start));

        const auto release = play (*instance, playSeconds, loading.get());
        if (loading != nullptr)
            releases.push_back (release);
        // Released and kept, as a stopped host keeps its instances while the project is open.
        if (holdSeconds > 0.0)
            juce::MessageManager::getInstance()->runDispatchLoopUntil ((int) std::lround (holdSeconds * 1000.0));

        const auto removing = Clock::now();
        instance.reset();
        destroyed.push_back (millisecondsSince (removing));
        out (juce::String (i) + "\t" + juce::String (created.back(), 1) + "\t" + juce::String (destroyed.back(), 1)
             + (loading != nullptr ? "\t" + juce::String (releases.back(), 1) : juce::String()));
    }
    out ("create_median_ms=" + juce::String (median (created), 1));
    out ("destroy_median_ms=" + juce::String (median (destroyed), 1));
    out ("destroy_max_ms=" + juce::String (*std::max_element (destroyed.begin(), destroyed.end()), 1));
    if (loading != nullptr)
    {
        out ("release_median_ms=" + juce::String (median (releases), 1));
        out ("release_max_ms=" + juce::String (*std::max_element (releases.begin(), releases.end()), 1));
    }
    out ("peak_resident_mib=" + juce::String (peakResidentMiB(), 1));

    if (options.containsKey ("unload"))
    {
        const auto moduleFile = bundle.getFileNameWithoutExtension() + ".so";
        plugin.reset();
        // JUCE keeps a module open until its handle cache goes, which it deletes at shutdown
        // with its other such objects: the module's exit function runs and it is closed.
        juce::DeletedAtShutdown::deleteAll();
        out ("unloaded=1");
        out ("module_mapped=" + juce::String (isMapped (moduleFile) ? 1 : 0));
        // Whatever the module left running meets its unloading now, before the process ends.
        std::this_thread::sleep_for (std::chrono::milliseconds (lingerMs));
    }
    return 0;
}
