/*
 * Delays blocks in place through a non-interpolating delay line of a fixed sample count.
 */
#include "processor/DirectRenderer.h"

void DirectRenderer::prepare (double internalRate, int maximumBlockSize, int numChannels)
{
    // The rate and block size are raised to at least 1 before the delay line is prepared.
    delay.prepare ({ juce::jmax (1.0, internalRate), (juce::uint32) juce::jmax (1, maximumBlockSize), (juce::uint32) numChannels });
    delay.setDelay ((float) latencySamples);
}

void DirectRenderer::process (juce::dsp::AudioBlock<float> block) noexcept
{
    delay.process (juce::dsp::ProcessContextReplacing<float> (block));
}

void DirectRenderer::reset() noexcept { delay.reset(); }
