// The processor on a library of generated factory content (three spaces, two headphone
// emulations, the compensations and the default binaural profile), written once into temporary
// folders that stand in for the documents, factory-content and home folders.
//
// CreateAndDestroy: what a host's plug-in scan pays per instance, 50 repetitions of one
// construction and destruction each, reported as median and worst (goal: under 200 ms), after
// the process's first instance, which is reported on its own (a scan in a fresh process pays
// that one; the render engines' zeroed buffers then come fresh from the system). The wall time is
// the figure that matters (the render data loader is waited for on destruction); the CPU time is
// reported beside it. Peers in the same run: the processor on an empty library, and the content
// library alone loading the same tree.
//
// WholePlugin: processBlock as a host calls it, in blocks of 64 and of 512 samples at 48, 96 and
// 192 kHz, after the selection was made with the processor's setters and its loads have
// finished: the space selected at start (the control room) and the concert hall, each
// pre-rendered (the default) and live (head tracker on), the first headphone emulation, and the
// direct mode as the peer, with the first compensation on. "process_RTF" is the CPU time of every
// thread of the process over the timed blocks per second of audio (the loader idles then);
// "p99_us" and "worst_us" the calling thread's CPU time per callback, beside the callback's
// deadline "deadline_us" (and as percentages of it).
//
// HallConvolution: the concert hall's pre-rendered 2 x 2 job at 48 kHz alone, on the responses
// the plug-in plays, through the plug-in's pre-rendered convolver and through zita-convolver in
// vector mode with the same partition sizes (64 to 8192) and latency, at the same block sizes.
//
// BareRenderer: the render engine alone on the data the plug-in plays live, per second of audio.
//
// HallReturn: what coming back cold costs. The concert hall's convolver of HallConvolution, in
// 32-sample calls (a 64-sample block at 96 kHz, decimated) back to back, in the 300 ms after a
// reset, three ways taking turns 60 times, each after a second of playing: at once ("reset", as Plugin State on resets a playing
// room); after its memory was flushed from every cache ("cold", as a room that rested while the
// machine did other things); and flushed, then prefetched on another thread ("warmed", what the
// room renderer does while the room rests). Per way the median CPU time of the call that costs
// most in the median over the rounds ("_peak_us": where the longest level's first transforms
// run) and the median of each round's worst call ("_worst_us").
//
// Paced: processBlock as a sound card's callback comes, one 64-sample block per period of the
// host's clock on a thread of its own at real-time priority (SCHED_FIFO where the system allows
// it; where it refuses, the thread runs at normal priority and the label says so), the concert
// hall pre-rendered with the first compensation, at 48 and 96 kHz. Each run plays
// `pacedSeconds`: holding still ("steady"), or switching Plugin State off and on three times
// ("plugin state off/on"), or going from the hall to the first headphone emulation and back
// three times ("headphones/room"); the switches are made from the bench's main thread, as a
// host's message thread would, at fixed points of the audio. Per run, over every callback:
// the wall-clock time ("wall_p99_pct", "wall_worst_pct") and the audio thread's CPU time
// ("cpu_p99_pct", "cpu_worst_pct") as percentages of the deadline (block / rate), with the
// microseconds beside them; the worst CPU time in the 300 ms after each switch on its own
// ("switch_cpu_worst_pct"), the callbacks over a quarter of the deadline ("over_25pct"), when the
// worst came ("worst_at_ms"), the mean and p99 CPU time of the even and of the odd callbacks
// (at 96 kHz each covers half a frame of the internal rate), the audio thread's page faults,
// and "late" the callbacks that began more than a period after their time. Half a second of
// paced callbacks before each run is not timed. Ten runs each, every run reported; then, as
// "PacedFloor", ten runs of a fixed job paced and timed alike in place of the plug-in, the floor
// of what the machine itself does to a callback (on a shared or virtual machine a callback of
// fixed work can take several times its usual time now and then):
//
//     processor_content_bench --benchmark_filter=Paced
//
// "PacedSwitches", paced alike at 48 and 96 kHz, sets the two ways back to a playing hall side by
// side in one run of 100 s: 50 times Plugin State off and on again, then the first headphone
// emulation and the hall again, each half a second apart. For each return (Plugin State on, the
// hall selected again) the worst CPU time of a callback in the 300 ms after it; the medians of
// both kinds ("on_median_us", "room_median_us") and their ratio ("room_over_on"), each kind's
// worst, how many of each went over a quarter of the deadline, and the median time after the
// switch at which each kind's worst came:
//
//     processor_content_bench --benchmark_filter=PacedSwitches

#include "processor/VeldhallAudioProcessor.h"

#include "content/VeldhallDCLoader.h"
#include "dsp/RenderDataBlock.h"
#include "dsp/SpatialAudioRender.h"
#include "factorycontent/FactoryCatalogue.h"
#include "factorycontent/FactoryContentWriter.h"
#include "dsp/FlatCostConvolver.h"
#include "dsp/wiring/PrerenderedSpaceConvolver.h"
#include "support/BenchFolders.h"
#include "support/CallbackTiming.h"
#include "support/HostBlocks.h"

#if AURELITH_BENCH_WITH_ZITA
#include "support/ZitaConvolverTiming.h"
#endif

#include <juce_events/juce_events.h>

#include <benchmark/benchmark.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define AURELITH_BENCH_CAN_FLUSH 1
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace
{
constexpr int blockSize = benchsupport::hostBlockSize;
constexpr int numChannels = benchsupport::hostChannels;

enum Playing
{
    direct = 0,
    preRendered = 1,
    live = 2,
    headphones = 3,
};

constexpr double measuredSeconds = 10.0;

const adsp::FactoryCatalogue& catalogue()
{
    // The factory tree as the generator writes it by default (seed 1), less one headphone
    // emulation: three spaces, two headphones, one profile.
    static const auto c = [] {
        auto standard = adsp::FactoryCatalogue::standard (1);
        standard.headphones.erase (standard.headphones.begin() + 2, standard.headphones.end());
        return standard;
    }();
    return c;
}

// Made in main before any benchmark runs; the folders go when the program ends.
const benchsupport::BenchFolders* folders = nullptr;

double processCpuSeconds()
{
    timespec ts {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double (ts.tv_sec) + 1e-9 * double (ts.tv_nsec);
}

//==============================================================================
void createAndDestroy (benchmark::State& state, const char* label)
{
    for (auto _ : state)
    {
        VeldhallAudioProcessor processor;
        benchmark::DoNotOptimize (&processor);
    }
    state.SetLabel (label);
}

// Runs first: a host that scans each plug-in in a fresh process pays this one, with what the
// process makes once (the shared settings, JUCE's first use of its modules).
void CreateAndDestroyFirstInProcess (benchmark::State& state)
{
    createAndDestroy (state, "generated library, the process's first instance");
}
BENCHMARK (CreateAndDestroyFirstInProcess)->Unit (benchmark::kMillisecond)->Iterations (1);

void CreateAndDestroy (benchmark::State& state)
{
    createAndDestroy (state, "generated library: 3 spaces, 2 headphones, 1 profile");
}

void CreateAndDestroyOnAnEmptyLibrary (benchmark::State& state)
{
    const auto empty = folders->factory().getSiblingFile ("EmptyFactory");
    empty.createDirectory();
    const testsupport::ScopedEnvironmentVariable emptyFactory { "AURELITH_FACTORY_CONTENT_DIR", empty.getFullPathName().toStdString() };
    createAndDestroy (state, "empty library");
}

void ContentLibraryLoadAll (benchmark::State& state)
{
    for (auto _ : state)
    {
        VeldhallDCLoader library (nullptr);
        library.loadAll();
        benchmark::DoNotOptimize (library.getSpace (catalogue().spaces.front().id));
    }
    state.SetLabel ("the content library alone, same tree");
}

// Median and worst of 50 single runs.
double worstOf (const std::vector<double>& v)
{
    return *std::max_element (v.begin(), v.end());
}

#define AURELITH_FIFTY_RUNS \
    Unit (benchmark::kMillisecond)->Iterations (1)->Repetitions (50)->ComputeStatistics ("worst", worstOf)->ReportAggregatesOnly (true)

BENCHMARK (CreateAndDestroy)->AURELITH_FIFTY_RUNS;
BENCHMARK (CreateAndDestroyOnAnEmptyLibrary)->AURELITH_FIFTY_RUNS;
BENCHMARK (ContentLibraryLoadAll)->AURELITH_FIFTY_RUNS;

//==============================================================================
// Silence at about twice the pace of a live host until the processor plays the wanted mode
// (and, in space mode, has exchanged the wanted space in), no switch runs in the headphone
// stages that play, and that has held for half a second of audio and 300 ms of wall time.
bool settle (VeldhallAudioProcessor& processor, int mode, juce::int64 space, int rate, int block)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::minutes (2);
    juce::AudioBuffer<float> silence (numChannels, block);
    juce::MidiBuffer midi;
    long settledSamples = 0;
    auto settledSince = Clock::now();
    while (Clock::now() < deadline)
    {
        silence.clear();
        processor.processBlock (silence, midi);
        const bool settled = processor.getCurrentRenderMode() == mode
            && (mode != VeldhallAudioProcessor::spaceMode || processor.getSpatialWrapper().getCurrentSpace() == space)
            && ! processor.getHeadphoneCompensation().isSwitching()
            && (mode != VeldhallAudioProcessor::headphonesMode || ! processor.getHeadphoneSimulation().isSwitching());
        if (! settled)
            settledSamples = 0;
        else if (settledSamples == 0)
            settledSince = Clock::now();
        if (settled)
            settledSamples += block;
        if (settled && settledSamples > rate / 2 && Clock::now() - settledSince > std::chrono::milliseconds (300))
            return true;
        juce::Thread::sleep (std::max (1, 500 * block / rate));
    }
    return false;
}

double threadCpuSeconds()
{
    timespec ts {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return double (ts.tv_sec) + 1e-9 * double (ts.tv_nsec);
}

void WholePlugin (benchmark::State& state)
{
    const auto rate = (int) state.range (0);
    const auto& space = catalogue().spaces.at ((size_t) state.range (1));
    const auto playing = (Playing) state.range (2);
    const auto block = (int) state.range (3);

    VeldhallAudioProcessor processor;
    // The selection as a user makes it; head tracking on is what makes the room renderer live.
    processor.setHeadphoneCompensation (catalogue().compensations.front().id);
    processor.setHeadtrackerOn (playing == live);
    if (playing == headphones)
        processor.setSelectedHeadphones (catalogue().headphones.front().id);
    else
        processor.setSelectedSpace (space.id);
    processor.setRateAndBufferSizeDetails (rate, block);
    processor.prepareToPlay (rate, block);

    const int mode = playing == headphones ? VeldhallAudioProcessor::headphonesMode : VeldhallAudioProcessor::spaceMode;
    if (! settle (processor, mode, space.id, rate, block))
    {
        state.SkipWithError ("the selection did not finish loading");
        return;
    }
    if (playing == direct)
    {
        processor.requestRenderMode (VeldhallAudioProcessor::directMode);
        if (! settle (processor, VeldhallAudioProcessor::directMode, space.id, rate, block))
        {
            state.SkipWithError ("the direct mode did not start");
            return;
        }
    }
    if (mode == VeldhallAudioProcessor::spaceMode && playing != direct
        && processor.getSpatialWrapper().isLiveRendering() != (playing == live))
    {
        state.SkipWithError ("the room renderer is not in the wanted rendering");
        return;
    }

    const auto input = benchsupport::oneSecondOfInput (rate);
    juce::AudioBuffer<float> buffer (numChannels, block);
    juce::MidiBuffer midi;
    const auto callbacks = (size_t) (measuredSeconds * rate / block);
    std::vector<double> times;
    times.reserve (callbacks);
    float peak = 0.0f;
    double processSeconds = 0.0;
    for (auto _ : state)
    {
        const double processStart = processCpuSeconds();
        int position = 0;
        for (size_t c = 0; c < callbacks; ++c)
        {
            if (position + block > input.getNumSamples())
                position = 0;
            for (int ch = 0; ch < numChannels; ++ch)
                buffer.copyFrom (ch, 0, input, ch, position, block);
            position += block;
            const double start = threadCpuSeconds();
            processor.processBlock (buffer, midi);
            times.push_back (threadCpuSeconds() - start);
            peak = std::max (peak, buffer.getMagnitude (0, 0, block));
        }
        processSeconds = processCpuSeconds() - processStart;
        state.SetIterationTime (processSeconds);
    }
    processor.releaseResources();

    if (! (peak > 1e-4f))
    {
        state.SkipWithError ("the output is silent: nothing was measured");
        return;
    }
    std::sort (times.begin(), times.end());
    const double deadline = (double) block / rate;
    const double p99 = times[(size_t) (0.99 * double (times.size() - 1))], worst = times.back();
    state.counters["process_RTF"] = processSeconds / ((double) callbacks * block / rate);
    state.counters["p99_us"] = p99 * 1e6;
    state.counters["worst_us"] = worst * 1e6;
    state.counters["deadline_us"] = deadline * 1e6;
    state.counters["p99_pct"] = 100.0 * p99 / deadline;
    state.counters["worst_pct"] = 100.0 * worst / deadline;
    static const char* names[] = { "direct mode (peer)", "pre-rendered", "live", "headphones" };
    state.SetLabel ((playing == headphones ? catalogue().headphones.front().name : space.name) + ", " + names[playing]);
}

// The hall's pre-rendered responses at 48 kHz as the library caches them, from a processor
// that played the hall once.
std::shared_ptr<const PrerenderedSpaceResponses> hallResponses()
{
    static const auto responses = [] {
        const auto& hall = catalogue().spaces.at (2);
        VeldhallAudioProcessor processor;
        processor.setSelectedSpace (hall.id);
        processor.prepareToPlay (48000.0, blockSize);
        std::shared_ptr<const PrerenderedSpaceResponses> entry;
        if (settle (processor, VeldhallAudioProcessor::spaceMode, hall.id, 48000, blockSize))
        {
            bool present = false;
            const auto library = processor.getContentLibrary();
            const auto* space = library->getSpace (hall.id);
            entry = space != nullptr ? library->isRenderDataAvailable (catalogue().defaultProfile.id, space->DefaultPlaybackSystem, present, 48000.0)
                                     : nullptr;
            if (! present)
                entry = nullptr;
        }
        processor.releaseResources();
        return entry;
    }();
    return responses;
}

// 0: the plug-in's pre-rendered convolver, 1: zita-convolver.
void HallConvolution (benchmark::State& state)
{
    const auto peer = state.range (0);
    const auto block = (uint32_t) state.range (1);
    const auto entry = hallResponses();
    if (entry == nullptr)
    {
        state.SkipWithError ("the hall was not pre-rendered");
        return;
    }
    const auto& left = entry->responseA48000;
    const auto& right = entry->responseB48000;

    if (peer == 0)
    {
        PrerenderedSpaceConvolver conv;
        conv.prepare ({ 48000.0, block, 2 });
        conv.loadResponses (entry.get(), 48000.0);
        const auto inLeft = callbacktiming::noise (block, 4), inRight = callbacktiming::noise (block, 5);
        std::vector<float> outLeft (block), outRight (block);
        const float* in[2] = { inLeft.data(), inRight.data() };
        float* out[2] = { outLeft.data(), outRight.data() };
        for (auto _ : state)
        {
            const auto stats = callbacktiming::timeCallbacks (block, [&] (size_t) { conv.process (in, out, 2, block); });
            benchmark::DoNotOptimize (outLeft.data());
            callbacktiming::report (state, stats, block, conv.getConvolver()->multiplyAddsPerSample());
        }
        state.SetLabel ("concert hall 2 x 2, the plug-in's convolver, " + std::to_string (left.getNumSamples()) + " samples");
        return;
    }
#if AURELITH_BENCH_WITH_ZITA
    const auto length = (uint32_t) left.getNumSamples();
    callbacktiming::runZitaConvolver (state, block, length, [&] (Convproc& conv) {
        for (uint32_t e = 0; e < 2; ++e)
        {
            conv.impdata_create (0, e, 1, const_cast<float*> (left.getReadPointer ((int) e)), 0, (int32_t) length);
            conv.impdata_create (1, e, 1, const_cast<float*> (right.getReadPointer ((int) e)), 0, (int32_t) length);
        }
    });
#else
    state.SkipWithError ("built without zita-convolver");
#endif
}

// The hall's convolver coming back after a rest (see the top of the file).
void HallReturn (benchmark::State& state)
{
#if ! AURELITH_BENCH_CAN_FLUSH
    state.SkipWithError ("no cache flush on this processor");
    return;
#else
    const auto entry = hallResponses();
    if (entry == nullptr)
    {
        state.SkipWithError ("the hall was not pre-rendered");
        return;
    }
    constexpr uint32_t call = 32; // a 64-sample block at 96 kHz, decimated
    PrerenderedSpaceConvolver conv;
    conv.prepare ({ 48000.0, call, 2 });
    conv.loadResponses (entry.get(), 48000.0);
    const auto* flat = conv.getConvolver();
    const auto input = benchsupport::oneSecondOfInput (48000);
    std::vector<float> outLeft (call), outRight (call);
    float* out[2] = { outLeft.data(), outRight.data() };
    int position = 0;
    const auto play = [&] {
        if (position + (int) call > input.getNumSamples())
            position = 0;
        const float* in[2] = { input.getReadPointer (0, position), input.getReadPointer (1, position) };
        position += (int) call;
        conv.process (in, out, 2, call);
    };

    enum Way { afterPlaying, cold, warmed, ways };
    const size_t window = (size_t) (0.3 * 48000 / call);
    std::vector<std::vector<double>> times (ways * window), worst (ways);
    for (auto _ : state)
        for (int round = 0; round < 60; ++round)
            for (int way = 0; way < ways; ++way)
            {
                for (int c = 0; c < 48000 / (int) call; ++c)
                    play();
                if (way != afterPlaying)
                    flat->visitMemory ([] (const void* data, size_t bytes) {
                        for (size_t offset = 0; offset < bytes; offset += 64)
                            _mm_clflush (static_cast<const char*> (data) + offset);
                    });
                if (way == warmed)
                    std::thread ([flat] { flat->prefetchMemory(); }).join();
                conv.reset();
                double longest = 0.0;
                for (size_t c = 0; c < window; ++c)
                {
                    const double start = threadCpuSeconds();
                    play();
                    const double t = threadCpuSeconds() - start;
                    times[(size_t) way * window + c].push_back (t);
                    longest = std::max (longest, t);
                }
                worst[(size_t) way].push_back (longest);
            }

    const auto median = [] (std::vector<double> v) {
        std::sort (v.begin(), v.end());
        return v[v.size() / 2];
    };
    static const char* names[] = { "reset", "cold", "warmed" };
    for (int way = 0; way < ways; ++way)
    {
        double peak = 0.0;
        for (size_t c = 0; c < window; ++c)
            peak = std::max (peak, median (times[(size_t) way * window + c]));
        state.counters[std::string (names[way]) + "_peak_us"] = peak * 1e6;
        state.counters[std::string (names[way]) + "_worst_us"] = median (worst[(size_t) way]) * 1e6;
    }
    state.SetLabel ("concert hall 2 x 2, the plug-in's convolver, 32-sample calls, 60 rounds");
#endif
}
BENCHMARK (HallReturn)->Iterations (1)->Unit (benchmark::kMillisecond);

void BareRenderer (benchmark::State& state)
{
    // The render engine alone on the data the plug-in plays for the space at 48 kHz, in the same
    // 512-sample blocks and with the orientation still.
    const auto& space = catalogue().spaces.at ((size_t) state.range (0));
    const auto rate = 48000u;
    auto readBlock = [] (const juce::File& folder, const std::string& base) {
        juce::MemoryBlock bytes;
        const auto name = adsp::RenderDataBlock::fileNameForRate (base, rate);
        const auto found = folder.findChildFiles (juce::File::findFiles, true, juce::String (name));
        if (found.size() == 1)
            found.getFirst().loadFileAsData (bytes);
        return bytes;
    };
    const auto encoder = readBlock (folders->factory().getChildFile ("Spaces"), space.playbackSystems.front().binFileBaseName);
    const auto decoder = readBlock (folders->factory().getChildFile ("BinauralProfiles"), catalogue().defaultProfile.binFileBaseName);
    adsp::SpatialAudioRender engine (3, 192, 2);
    if (encoder.isEmpty() || decoder.isEmpty()
        || ! engine.loadRenderData (adsp::RenderDataBlock (encoder.getData(), encoder.getSize()),
                                    adsp::RenderDataBlock (decoder.getData(), decoder.getSize())))
    {
        state.SkipWithError ("the space's render data do not load");
        return;
    }

    const auto input = benchsupport::oneSecondOfInput ((int) rate);
    std::vector<float> outL (blockSize), outR (blockSize);
    float* out[2] = { outL.data(), outR.data() };
    for (auto _ : state)
    {
        for (int start = 0; start + blockSize <= (int) rate; start += blockSize)
        {
            const float* in[2] = { input.getReadPointer (0, start), input.getReadPointer (1, start) };
            engine.process (in, out, 2, blockSize);
        }
        benchmark::DoNotOptimize (outL.data());
    }
    state.SetLabel (space.name + ", the render engine alone (peer of live), per second of audio");
}

//==============================================================================
enum class PacedScenario
{
    steady = 0,
    pluginStateOffOn = 1,
    headphonesRoom = 2,
};

constexpr double pacedSeconds = 3.2;
constexpr int pacedBlock = 64;

/// The paced block that starts at this second of a run's audio.
size_t pacedBlockAt (double seconds, int rate)
{
    return (size_t) (seconds * rate / pacedBlock);
}

// One processor per rate for all runs, playing the hall, settled, between runs; gone before the
// folders and JUCE's runtime.
std::map<int, std::unique_ptr<VeldhallAudioProcessor>> pacedProcessors;

VeldhallAudioProcessor* pacedProcessor (int rate)
{
    auto& made = pacedProcessors[rate];
    if (made == nullptr)
    {
        const auto& hall = catalogue().spaces.at (2);
        made = std::make_unique<VeldhallAudioProcessor>();
        made->setHeadphoneCompensation (catalogue().compensations.front().id);
        made->setHeadtrackerOn (false);
        made->setSelectedSpace (hall.id);
        made->setRateAndBufferSizeDetails (rate, pacedBlock);
        made->prepareToPlay (rate, pacedBlock);
        if (! settle (*made, VeldhallAudioProcessor::spaceMode, hall.id, rate, pacedBlock))
            made.reset();
    }
    return made.get();
}

/// The state's rate's processor, or nothing with the run marked skipped.
VeldhallAudioProcessor* pacedProcessorOrSkip (benchmark::State& state, int rate)
{
    auto* processor = pacedProcessor (rate);
    if (processor == nullptr)
        state.SkipWithError ("the hall did not finish loading");
    return processor;
}

// What the paced runs switch: the Plugin State off and on, the headphone emulation, and back
// to the hall; and whether a run ended as it began, playing the hall.
struct PacedSwitchActions
{
    std::function<void()> pluginOff, pluginOn, headphones, hall;
    std::function<bool()> playingTheHall;
    std::string hallName;
};

PacedSwitchActions pacedSwitchActions (VeldhallAudioProcessor& processor)
{
    auto* pluginState = processor.publicTreeState.getParameter ("PluginState");
    const auto& hall = catalogue().spaces.at (2);
    const auto hallId = hall.id;
    return { [pluginState] { pluginState->setValueNotifyingHost (0.0f); },
             [pluginState] { pluginState->setValueNotifyingHost (1.0f); },
             [&processor] { processor.setSelectedHeadphones (catalogue().headphones.front().id); },
             [&processor, hallId] { processor.setSelectedSpace (hallId); },
             [&processor, pluginState] {
                 return processor.getCurrentRenderMode() == VeldhallAudioProcessor::spaceMode && pluginState->getValue() >= 0.5f;
             },
             hall.name };
}

struct PacedCallback
{
    double wall = 0.0, cpu = 0.0, lateness = 0.0;
};

double secondsOf (const timespec& t) { return double (t.tv_sec) + 1e-9 * double (t.tv_nsec); }

void addSeconds (timespec& t, double seconds)
{
    const auto nanoseconds = (long long) t.tv_nsec + (long long) std::llround (seconds * 1e9);
    t.tv_sec += (time_t) (nanoseconds / 1000000000LL);
    t.tv_nsec = (long) (nanoseconds % 1000000000LL);
}

// Plays `warmup` and then `callbacks` blocks of `input` through `callback`, one per period from
// now on, on a thread of its own at SCHED_FIFO where allowed (`realtime` says whether it was),
// and times the latter; `atCallback` runs on the calling thread once the audio thread has finished the timed
// callback with that index (in order). `faults` counts the audio thread's page faults while
// timed.
using PacedJob = std::function<void (juce::AudioBuffer<float>&, juce::MidiBuffer&)>;

std::vector<PacedCallback> playPaced (const PacedJob& callback, const juce::AudioBuffer<float>& input, int rate,
                                      size_t warmup, size_t callbacks,
                                      const std::vector<std::pair<size_t, std::function<void()>>>& atCallback, bool& realtime,
                                      std::string& refusal, long& faults)
{
    std::vector<PacedCallback> times (callbacks);
    std::atomic<size_t> done { 0 };
    const double period = (double) pacedBlock / rate;
    std::thread audio ([&] {
        sched_param parameters {};
        parameters.sched_priority = std::min (80, sched_get_priority_max (SCHED_FIFO));
        const int result = pthread_setschedparam (pthread_self(), SCHED_FIFO, &parameters);
        realtime = result == 0;
        if (! realtime)
            refusal = std::strerror (result);

        juce::AudioBuffer<float> buffer (numChannels, pacedBlock);
        juce::MidiBuffer midi;
        int position = 0;
        rusage usage {};
        timespec next {};
        clock_gettime (CLOCK_MONOTONIC, &next);
        addSeconds (next, period);
        for (size_t c = 0; c < warmup + callbacks; ++c)
        {
            if (c == warmup)
            {
                getrusage (RUSAGE_THREAD, &usage);
                faults = -(usage.ru_minflt + usage.ru_majflt);
            }
            if (position + pacedBlock > input.getNumSamples())
                position = 0;
            for (int ch = 0; ch < numChannels; ++ch)
                buffer.copyFrom (ch, 0, input, ch, position, pacedBlock);
            position += pacedBlock;

            clock_nanosleep (CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
            timespec wallStart {}, wallEnd {};
            clock_gettime (CLOCK_MONOTONIC, &wallStart);
            const double cpuStart = threadCpuSeconds();
            callback (buffer, midi);
            const double cpuEnd = threadCpuSeconds();
            clock_gettime (CLOCK_MONOTONIC, &wallEnd);
            if (c >= warmup)
            {
                times[c - warmup] = { secondsOf (wallEnd) - secondsOf (wallStart), cpuEnd - cpuStart,
                                      secondsOf (wallStart) - secondsOf (next) };
                done.store (c - warmup + 1);
            }
            addSeconds (next, period);
        }
        getrusage (RUSAGE_THREAD, &usage);
        faults += usage.ru_minflt + usage.ru_majflt;
    });
    for (const auto& [index, action] : atCallback)
    {
        while (done.load() <= index)
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        action();
    }
    audio.join();
    return times;
}

/// The run's iterations, each played paced and timed by its callbacks' wall time; the last one's callbacks.
std::vector<PacedCallback> playPacedRuns (benchmark::State& state, const PacedJob& callback, const juce::AudioBuffer<float>& input,
                                          int rate, size_t warmup, size_t callbacks,
                                          const std::vector<std::pair<size_t, std::function<void()>>>& atCallback,
                                          bool& realtime, std::string& refusal, long& faults)
{
    std::vector<PacedCallback> times;
    for (auto _ : state)
    {
        times = playPaced (callback, input, rate, warmup, callbacks, atCallback, realtime, refusal, faults);
        double wallTotal = 0.0;
        for (const auto& t : times)
            wallTotal += t.wall;
        state.SetIterationTime (wallTotal);
    }
    return times;
}

// The counters of a paced run's callbacks (see the top of the file); `switchedAt`: the indices
// of the callbacks after which a switch was made.
void reportPaced (benchmark::State& state, const std::vector<PacedCallback>& times, const std::vector<size_t>& switchedAt,
                  int rate, long faults)
{
    const double deadline = (double) pacedBlock / rate;
    auto sortedBy = [&times] (double PacedCallback::*field) {
        std::vector<double> v;
        for (const auto& t : times)
            v.push_back (t.*field);
        std::sort (v.begin(), v.end());
        return v;
    };
    const auto wall = sortedBy (&PacedCallback::wall), cpu = sortedBy (&PacedCallback::cpu);
    const auto p99 = [] (const std::vector<double>& v) { return v[(size_t) (0.99 * double (v.size() - 1))]; };
    state.counters["wall_p99_pct"] = 100.0 * p99 (wall) / deadline;
    state.counters["wall_worst_pct"] = 100.0 * wall.back() / deadline;
    state.counters["cpu_p99_pct"] = 100.0 * p99 (cpu) / deadline;
    state.counters["cpu_worst_pct"] = 100.0 * cpu.back() / deadline;
    state.counters["wall_p99_us"] = p99 (wall) * 1e6;
    state.counters["wall_worst_us"] = wall.back() * 1e6;
    state.counters["cpu_p99_us"] = p99 (cpu) * 1e6;
    state.counters["cpu_worst_us"] = cpu.back() * 1e6;
    state.counters["deadline_us"] = deadline * 1e6;
    // At 96 kHz a 64-sample block is half a frame of the internal rate: callbacks by turns.
    for (size_t parity = 0; parity < 2; ++parity)
    {
        std::vector<double> turn;
        for (size_t c = parity; c < times.size(); c += 2)
            turn.push_back (times[c].cpu);
        std::sort (turn.begin(), turn.end());
        double mean = 0.0;
        for (const double t : turn)
            mean += t / (double) turn.size();
        const std::string name = parity == 0 ? "even" : "odd";
        state.counters[name + "_cpu_mean_us"] = mean * 1e6;
        state.counters[name + "_cpu_p99_us"] = p99 (turn) * 1e6;
    }
    const auto worst = std::max_element (times.begin(), times.end(), [] (const PacedCallback& a, const PacedCallback& b) { return a.cpu < b.cpu; });
    state.counters["worst_at_ms"] = 1000.0 * (double) (worst - times.begin()) * pacedBlock / rate;
    state.counters["over_25pct"] = (double) std::count_if (times.begin(), times.end(), [deadline] (const PacedCallback& t) { return t.cpu > 0.25 * deadline; });
    state.counters["faults"] = (double) faults;
    // The 300 ms after each switch (a reset, a fade and its bottom), on their own.
    double switchWorst = 0.0;
    const auto afterSwitch = (size_t) (0.3 * rate / pacedBlock);
    for (const auto index : switchedAt)
        for (size_t c = index + 1; c < std::min (times.size(), index + 1 + afterSwitch); ++c)
            switchWorst = std::max (switchWorst, times[c].cpu);
    if (! switchedAt.empty())
        state.counters["switch_cpu_worst_pct"] = 100.0 * switchWorst / deadline;
    state.counters["late"] = (double) std::count_if (times.begin(), times.end(), [deadline] (const PacedCallback& t) { return t.lateness > deadline; });
}

void Paced (benchmark::State& state)
{
    const auto rate = (int) state.range (0);
    const auto scenario = (PacedScenario) state.range (1);
    auto* processor = pacedProcessorOrSkip (state, rate);
    if (processor == nullptr)
        return;
    const auto actions = pacedSwitchActions (*processor);

    // The switches, at these seconds of the run's audio.
    std::vector<std::pair<size_t, std::function<void()>>> switches;
    const auto at = [rate] (double seconds) { return pacedBlockAt (seconds, rate); };
    for (const double start : { 0.3, 1.3, 2.3 })
    {
        if (scenario == PacedScenario::pluginStateOffOn)
        {
            switches.push_back ({ at (start), actions.pluginOff });
            switches.push_back ({ at (start + 0.5), actions.pluginOn });
        }
        else if (scenario == PacedScenario::headphonesRoom)
        {
            switches.push_back ({ at (start), actions.headphones });
            switches.push_back ({ at (start + 0.5), actions.hall });
        }
    }

    const auto input = benchsupport::oneSecondOfInput (rate);
    const auto callbacks = at (pacedSeconds);
    bool realtime = false;
    std::string refusal;
    long faults = 0;
    // Half a second before the timed ones: an audio thread runs all along.
    const auto times = playPacedRuns (state, [processor] (auto& buffer, auto& midi) { processor->processBlock (buffer, midi); }, input, rate,
                                      at (0.5), callbacks, switches, realtime, refusal, faults);
    if (! actions.playingTheHall())
    {
        state.SkipWithError ("the run did not end playing the hall");
        return;
    }

    std::vector<size_t> switchedAt;
    for (const auto& [index, action] : switches)
        switchedAt.push_back (index);
    reportPaced (state, times, switchedAt, rate, faults);
    static const char* names[] = { "steady", "plugin state off/on", "headphones/room" };
    state.SetLabel (actions.hallName + ", pre-rendered, " + names[(int) scenario] + (realtime ? ", SCHED_FIFO" : ", normal priority (SCHED_FIFO refused: " + refusal + ")"));
}
BENCHMARK (Paced)
    ->ArgNames ({ "rate", "scenario" })
    ->ArgsProduct ({ { 48000, 96000 }, { (int) PacedScenario::steady, (int) PacedScenario::pluginStateOffOn, (int) PacedScenario::headphonesRoom } })
    ->Iterations (1)
    ->Repetitions (10)
    ->UseManualTime()
    ->Unit (benchmark::kMillisecond);

// Both kinds of switch in one run, taking turns, so that the machine's state at any time weighs on
// both alike (see the top of the file).
constexpr int switchPairs = 50;

struct SwitchWindows
{
    std::vector<double> worst, worstAtMs;
};

SwitchWindows windowsAfter (const std::vector<PacedCallback>& times, const std::vector<size_t>& switchedAt, int rate)
{
    SwitchWindows windows;
    const auto length = (size_t) (0.3 * rate / pacedBlock);
    for (const auto index : switchedAt)
    {
        double worst = 0.0;
        size_t at = 0;
        for (size_t c = index + 1; c < std::min (times.size(), index + 1 + length); ++c)
            if (times[c].cpu > worst)
                worst = times[c].cpu, at = c - index - 1;
        windows.worst.push_back (worst);
        windows.worstAtMs.push_back (1000.0 * (double) at * pacedBlock / rate);
    }
    return windows;
}

double medianOf (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    const auto n = v.size();
    return n == 0 ? 0.0 : n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

void PacedSwitches (benchmark::State& state)
{
    const auto rate = (int) state.range (0);
    auto* processor = pacedProcessorOrSkip (state, rate);
    if (processor == nullptr)
        return;
    const auto actions = pacedSwitchActions (*processor);

    std::vector<std::pair<size_t, std::function<void()>>> switches;
    std::vector<size_t> pluginOn, hallAgain;
    const auto at = [rate] (double seconds) { return pacedBlockAt (seconds, rate); };
    for (int pair = 0; pair < switchPairs; ++pair)
    {
        const double start = 0.5 + 2.0 * pair;
        switches.push_back ({ at (start), actions.pluginOff });
        switches.push_back ({ at (start + 0.5), actions.pluginOn });
        pluginOn.push_back (at (start + 0.5));
        switches.push_back ({ at (start + 1.0), actions.headphones });
        switches.push_back ({ at (start + 1.5), actions.hall });
        hallAgain.push_back (at (start + 1.5));
    }

    const auto input = benchsupport::oneSecondOfInput (rate);
    bool realtime = false;
    std::string refusal;
    long faults = 0;
    const auto times = playPacedRuns (state, [processor] (auto& buffer, auto& midi) { processor->processBlock (buffer, midi); }, input, rate,
                                      at (0.5), at (0.5 + 2.0 * switchPairs), switches, realtime, refusal, faults);
    if (! actions.playingTheHall())
    {
        state.SkipWithError ("the run did not end playing the hall");
        return;
    }

    const double deadline = (double) pacedBlock / rate;
    const auto on = windowsAfter (times, pluginOn, rate), room = windowsAfter (times, hallAgain, rate);
    const auto over = [deadline] (const SwitchWindows& w) {
        return (double) std::count_if (w.worst.begin(), w.worst.end(), [deadline] (double t) { return t > 0.25 * deadline; });
    };
    state.counters["on_median_us"] = medianOf (on.worst) * 1e6;
    state.counters["room_median_us"] = medianOf (room.worst) * 1e6;
    state.counters["room_over_on"] = medianOf (room.worst) / medianOf (on.worst);
    state.counters["on_worst_us"] = worstOf (on.worst) * 1e6;
    state.counters["room_worst_us"] = worstOf (room.worst) * 1e6;
    state.counters["on_over_25pct"] = over (on);
    state.counters["room_over_25pct"] = over (room);
    state.counters["on_worst_at_ms"] = medianOf (on.worstAtMs);
    state.counters["room_worst_at_ms"] = medianOf (room.worstAtMs);
    state.counters["deadline_us"] = deadline * 1e6;
    state.counters["faults"] = (double) faults;
    state.SetLabel (actions.hallName + ", pre-rendered, " + std::to_string (switchPairs) + " x (plugin state off/on, headphones/room)"
                    + (realtime ? ", SCHED_FIFO" : ", normal priority (SCHED_FIFO refused: " + refusal + ")"));
}
BENCHMARK (PacedSwitches)
    ->ArgName ("rate")
    ->Arg (48000)
    ->Arg (96000)
    ->Iterations (1)
    ->UseManualTime()
    ->Unit (benchmark::kMillisecond);

// The machine's own floor: the same pacing, thread and timing around a job of fixed work in place
// of the plug-in (about as long as its mean callback at 48 kHz), so that a run's worst callback can be read
// beside what this machine does to a job that never changes.
void PacedFloor (benchmark::State& state)
{
    const auto rate = (int) state.range (0);
    const auto at = [rate] (double seconds) { return pacedBlockAt (seconds, rate); };
    const auto input = benchsupport::oneSecondOfInput (rate);
    std::vector<float> work (16384, 1.0f);
    float sink = 0.0f;
    const PacedJob job = [&work, &sink] (juce::AudioBuffer<float>&, juce::MidiBuffer&) {
        float sum = 0.0f;
        for (int pass = 0; pass < 3; ++pass)
            for (auto& v : work)
            {
                v = v * 0.9999f + 0.0001f;
                sum += v;
            }
        sink += sum;
    };
    bool realtime = false;
    std::string refusal;
    long faults = 0;
    const auto times = playPacedRuns (state, job, input, rate, at (0.5), at (pacedSeconds), {}, realtime, refusal, faults);
    benchmark::DoNotOptimize (sink);
    reportPaced (state, times, {}, rate, faults);
    state.SetLabel (std::string ("a fixed job in place of the plug-in, the machine's floor")
                    + (realtime ? ", SCHED_FIFO" : ", normal priority (SCHED_FIFO refused: " + refusal + ")"));
}
BENCHMARK (PacedFloor)
    ->ArgName ("rate")
    ->Arg (48000)
    ->Arg (96000)
    ->Iterations (1)
    ->Repetitions (10)
    ->UseManualTime()
    ->Unit (benchmark::kMillisecond);

// Each run prepares a processor and waits for its loads, then plays `measuredSeconds` once.
void wholePluginRuns (benchmark::internal::Benchmark* b)
{
    b->ArgNames ({ "rate", "space", "playing", "block" });
    for (int block : { 64, 512 })
        for (int rate : { 48000, 96000, 192000 })
        {
            b->Args ({ rate, 0, direct, block });
            b->Args ({ rate, 0, headphones, block });
            for (int space : { 0, 2 })
                for (int playing : { preRendered, live })
                    b->Args ({ rate, space, playing, block });
        }
}
BENCHMARK (WholePlugin)->Apply (wholePluginRuns)->Iterations (1)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (HallConvolution)->ArgNames ({ "zita", "block" })->ArgsProduct ({ { 0, 1 }, { 64, 512 } })->Iterations (1)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (BareRenderer)->Arg (0)->Arg (2)->ArgName ("space")->Iterations (10)->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv)
{
    return benchsupport::runInBenchFolders (argc, argv, [] (const benchsupport::BenchFolders& benchFolders) {
        folders = &benchFolders;
        FactoryContentWriter::Options options;
        options.sofaPath = AURELITH_DEFAULT_SOFA;
        options.threads = 3;
        try
        {
            FactoryContentWriter::write (benchFolders.factory(), catalogue(), options);
            return true;
        }
        catch (const std::exception& e)
        {
            std::cerr << "the factory tree could not be written: " << e.what() << "\n";
            return false;
        }
    }, [] { pacedProcessors.clear(); });
}
