#pragma once

// The processor benches' host: one second of stereo input, played through an audio processor in
// 512-sample blocks as a host's audio callback would.

#include "support/SeededNoise.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <benchmark/benchmark.h>

#include <cmath>

namespace benchsupport
{

constexpr int hostBlockSize = 512;
constexpr int hostChannels = 2;

/** A slow sine under seeded noise, one second at `rate`. */
inline juce::AudioBuffer<float> oneSecondOfInput (int rate)
{
    juce::AudioBuffer<float> input (hostChannels, rate);
    testsupport::NoiseSource noise (1);
    for (int ch = 0; ch < hostChannels; ++ch)
    {
        const auto n = noise.take ((size_t) rate, 0.1f);
        for (int i = 0; i < rate; ++i)
            input.setSample (ch, i, 0.5f * std::sin (0.05f * (float) i) + n[(size_t) i]);
    }
    return input;
}

/** Plays `input` (whole blocks of it) through `processor`; `block` is the host's buffer, stereo
    and `hostBlockSize` long, and holds the last block's output afterwards. */
inline void playInHostBlocks (juce::AudioProcessor& processor, const juce::AudioBuffer<float>& input,
                              juce::AudioBuffer<float>& block, juce::MidiBuffer& midi)
{
    for (int start = 0; start + hostBlockSize <= input.getNumSamples(); start += hostBlockSize)
    {
        for (int ch = 0; ch < hostChannels; ++ch)
            block.copyFrom (ch, 0, input, ch, start, hostBlockSize);
        processor.processBlock (block, midi);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }
}

} // namespace benchsupport
