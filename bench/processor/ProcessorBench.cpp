// One second of stereo audio through VeldhallAudioProcessor::processBlock in 512-sample host
// blocks, at a rate without the converter (48 kHz) and at the two converted ones. CPU time per
// iteration is the CPU the callback needs per second of audio.
#include "processor/VeldhallAudioProcessor.h"
#include "support/SeededNoise.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <cmath>

namespace
{
constexpr int blockSize = 512;
constexpr int numChannels = 2;

void processOneSecond (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto hostRate = (int) state.range (0);

    VeldhallAudioProcessor processor;
    processor.setRateAndBufferSizeDetails (hostRate, blockSize);
    processor.prepareToPlay (hostRate, blockSize);

    juce::AudioBuffer<float> input (numChannels, hostRate);
    testsupport::NoiseSource noise (1);
    for (int ch = 0; ch < numChannels; ++ch)
    {
        const auto n = noise.take ((size_t) hostRate, 0.1f);
        for (int i = 0; i < hostRate; ++i)
            input.setSample (ch, i, 0.5f * std::sin (0.05f * (float) i) + n[(size_t) i]);
    }

    juce::AudioBuffer<float> block (numChannels, blockSize);
    juce::MidiBuffer midi;
    for (auto _ : state)
    {
        for (int start = 0; start + blockSize <= hostRate; start += blockSize)
        {
            for (int ch = 0; ch < numChannels; ++ch)
                block.copyFrom (ch, 0, input, ch, start, blockSize);
            processor.processBlock (block, midi);
            benchmark::DoNotOptimize (block.getReadPointer (0));
        }
    }
    state.SetLabel ("seconds of stereo audio per iteration: 1");
}
} // namespace

BENCHMARK (processOneSecond)->Arg (48000)->Arg (96000)->Arg (192000)->Unit (benchmark::kMicrosecond);
