#pragma once

#include <juce_dsp/juce_dsp.h>

/**
    The render step of the direct mode: both channels delayed by the room renderer's latency,
    so that the output keeps the latency the processor announces whichever mode renders. It is
    the one place that knows that delay; the processor asks it rather than repeating it.

    Thread contract: prepare runs while no block is processed; process and reset run on the
    audio thread and neither allocate, lock, log nor do I/O.
*/
class DirectRenderer
{
public:
    /** Delay in internal-rate samples. */
    int getLatencySamples() const noexcept { return latencySamples; }

    void prepare (double internalRate, int maximumBlockSize, int numChannels);
    /** Delays the block in place. */
    void process (juce::dsp::AudioBlock<float> block) noexcept;
    /** Clears the delayed samples. */
    void reset() noexcept;

private:
    // One frame of the room renderer's engine.
    static constexpr int latencySamples = 192;

    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::None> delay { latencySamples };
};
