// One second of stereo audio through VeldhallAudioProcessor::processBlock in 512-sample host
// blocks, at a rate without the converter (48 kHz) and at the two converted ones. CPU time per
// iteration is the CPU the callback needs per second of audio. Also the creation and destruction
// of a processor (a host's scan) with the content service unreachable. The documents, factory-content
// and home folders point into an empty temporary folder: the library is empty, so the render
// step passes the signal through.
#include "processor/VeldhallAudioProcessor.h"
#include "support/BenchFolders.h"
#include "support/HostBlocks.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

namespace
{
using benchsupport::hostBlockSize;

void processOneSecond (benchmark::State& state)
{
    const auto hostRate = (int) state.range (0);

    VeldhallAudioProcessor processor;
    processor.setRateAndBufferSizeDetails (hostRate, hostBlockSize);
    processor.prepareToPlay (hostRate, hostBlockSize);

    const auto input = benchsupport::oneSecondOfInput (hostRate);
    juce::AudioBuffer<float> block (benchsupport::hostChannels, hostBlockSize);
    juce::MidiBuffer midi;
    for (auto _ : state)
        benchsupport::playInHostBlocks (processor, input, block, midi);
    state.SetLabel ("seconds of stereo audio per iteration: 1");
}

// A host's scan: an instance made and destroyed, the content service unreachable.
void createAndDestroyUnreachable (benchmark::State& state)
{
    for (auto _ : state)
    {
        auto processor = std::make_unique<VeldhallAudioProcessor>();
        benchmark::DoNotOptimize (processor.get());
        processor.reset();
    }
}
} // namespace

BENCHMARK (createAndDestroyUnreachable)->Unit (benchmark::kMillisecond)->UseRealTime()->Repetitions (5)->ReportAggregatesOnly (false);
BENCHMARK (processOneSecond)->Arg (48000)->Arg (96000)->Arg (192000)->Unit (benchmark::kMicrosecond);

int main (int argc, char** argv)
{
    return benchsupport::runInBenchFolders (argc, argv, [] (const benchsupport::BenchFolders&) { return true; });
}
