// The processor on a library of generated factory content (three spaces, two headphone
// emulations, the compensations and the default binaural profile), written once into temporary
// folders that stand in for the documents, factory-content and home folders.
//
// CreateAndDestroy: what a host's plug-in scan pays per instance, 50 repetitions of one
// construction and destruction each, reported as median and worst (goal: under 200 ms), after
// the process's first instance, which is reported on its own (a scan in a fresh process pays
// that one; the render engines' zeroed buffers then come fresh from the system). The wall time is
// the figure that matters (JUCE's convolution loader threads sleep between polls and are waited
// for on destruction); the CPU time is reported beside it. Peers in the same run: the processor
// on an empty library, and the content library alone loading the same tree.
//
// WholePlugin: processBlock in 512-sample host blocks, CPU time per second of stereo audio, after
// the selection was made with the processor's setters and its loads have finished. Each rate
// plays the default space (the control room) pre-rendered and live (head tracker on, which makes
// the room renderer render live) beside the direct mode as the peer; at 48 kHz the concert hall
// as well, beside the bare render engine on the same hall and decoder data. "process_RTF" counts
// the CPU time of every thread of the process over the timed blocks (the loader and convolution
// threads idle then).

#include "processor/VeldhallAudioProcessor.h"

#include "content/VeldhallDCLoader.h"
#include "dsp/RenderDataBlock.h"
#include "dsp/SpatialAudioRender.h"
#include "factorycontent/FactoryCatalogue.h"
#include "factorycontent/FactoryContentWriter.h"
#include "support/BenchFolders.h"
#include "support/HostBlocks.h"

#include <juce_events/juce_events.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <iostream>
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
};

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
// (and, in space mode, has exchanged the wanted space in), the compensation is not switching, and
// that has held for half a second of audio and 300 ms of wall time: JUCE's convolution builds
// its responses on a thread of its own and blends them in on processed samples.
bool settle (VeldhallAudioProcessor& processor, int mode, juce::int64 space, int rate)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::minutes (2);
    juce::AudioBuffer<float> silence (numChannels, blockSize);
    juce::MidiBuffer midi;
    long settledSamples = 0;
    auto settledSince = Clock::now();
    while (Clock::now() < deadline)
    {
        silence.clear();
        processor.processBlock (silence, midi);
        const bool settled = processor.getCurrentRenderMode() == mode
            && (mode != VeldhallAudioProcessor::spaceMode || processor.getSpatialWrapper().getCurrentSpace() == space)
            && ! processor.getHeadphoneCompensation().isSwitching();
        if (! settled)
            settledSamples = 0;
        else if (settledSamples == 0)
            settledSince = Clock::now();
        if (settled)
            settledSamples += blockSize;
        if (settled && settledSamples > rate / 2 && Clock::now() - settledSince > std::chrono::milliseconds (300))
            return true;
        juce::Thread::sleep (std::max (1, 500 * blockSize / rate));
    }
    return false;
}

void WholePlugin (benchmark::State& state)
{
    const auto rate = (int) state.range (0);
    const auto& space = catalogue().spaces.at ((size_t) state.range (1));
    const auto playing = (Playing) state.range (2);

    VeldhallAudioProcessor processor;
    // The selection as a user makes it; head tracking on is what makes the room renderer live.
    processor.setHeadphoneCompensation (catalogue().compensations.front().id);
    processor.setHeadtrackerOn (playing == live);
    processor.setSelectedSpace (space.id);
    processor.setRateAndBufferSizeDetails (rate, blockSize);
    processor.prepareToPlay (rate, blockSize);

    if (! settle (processor, VeldhallAudioProcessor::spaceMode, space.id, rate))
    {
        state.SkipWithError ("the space did not finish loading");
        return;
    }
    if (playing == direct)
    {
        processor.requestRenderMode (VeldhallAudioProcessor::directMode);
        if (! settle (processor, VeldhallAudioProcessor::directMode, space.id, rate))
        {
            state.SkipWithError ("the direct mode did not start");
            return;
        }
    }
    if (playing != direct && processor.getSpatialWrapper().isLiveRendering() != (playing == live))
    {
        state.SkipWithError ("the room renderer is not in the wanted rendering");
        return;
    }

    const auto input = benchsupport::oneSecondOfInput (rate);
    juce::AudioBuffer<float> block (numChannels, blockSize);
    juce::MidiBuffer midi;
    float peak = 0.0f;
    const double processStart = processCpuSeconds();
    for (auto _ : state)
    {
        benchsupport::playInHostBlocks (processor, input, block, midi);
        peak = std::max (peak, block.getMagnitude (0, 0, blockSize));
    }
    const double processSeconds = processCpuSeconds() - processStart;
    processor.releaseResources();

    if (! (peak > 1e-4f))
    {
        state.SkipWithError ("the output is silent: nothing was measured");
        return;
    }
    state.counters["process_RTF"] = processSeconds / double (state.iterations());
    static const char* names[] = { "direct mode (peer)", "pre-rendered", "live" };
    state.SetLabel (space.name + ", " + names[playing] + ", per second of audio");
}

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

// Each run prepares a processor and waits for its loads, so the iteration count is fixed: one
// call per run, ten seconds of audio.
void wholePluginRuns (benchmark::internal::Benchmark* b)
{
    b->ArgNames ({ "rate", "space", "playing" });
    for (int rate : { 48000, 96000, 192000 })
        for (int playing : { direct, preRendered, live })
            b->Args ({ rate, 0, playing });
    for (int playing : { direct, preRendered, live })
        b->Args ({ 48000, 2, playing });
}
BENCHMARK (WholePlugin)->Apply (wholePluginRuns)->Iterations (10)->Unit (benchmark::kMillisecond);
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
    });
}
