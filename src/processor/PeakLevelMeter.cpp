/*
 * Computes per-channel absolute peaks of each block and publishes them as relaxed atomics, and
 * latches clip flags that only clearClipFlags lowers.
 */
#include "processor/PeakLevelMeter.h"

#include <cmath>

float PeakLevelMeter::peakOf (const float* samples, size_t numSamples) noexcept
{
    // Only a greater value replaces the running peak, so a NaN sample never becomes the peak.
    auto peak = 0.0f;
    // An empty block gives a peak of 0.
    for (size_t i = 0; i < numSamples; ++i)
    {
        const auto magnitude = std::abs (samples[i]);
        if (magnitude > peak)
            peak = magnitude;
    }
    return peak;
}

void PeakLevelMeter::process (const juce::dsp::AudioBlock<const float>& block) noexcept
{
    const auto numChannels = block.getNumChannels();
    const auto numSamples = block.getNumSamples();

    // Peaks are overwritten every block rather than held, so readers see the latest block only.
    if (numChannels == 1)
    {
        leftPeak.store (peakOf (block.getChannelPointer (0), numSamples), std::memory_order_relaxed);
        rightPeak.store (0.0f, std::memory_order_relaxed);
    }
    else if (numChannels == 2)
    {
        leftPeak.store (peakOf (block.getChannelPointer (0), numSamples), std::memory_order_relaxed);
        rightPeak.store (peakOf (block.getChannelPointer (1), numSamples), std::memory_order_relaxed);
    }

    // These checks read the stored peaks back, so a block with another channel count re-tests the
    // previous peaks; a sample of -1.2 has magnitude 1.2, which reaches 1.0 and latches the flag.
    if (getLeftPeak() >= clipThreshold)
        leftClip.store (true, std::memory_order_relaxed);
    if (getRightPeak() >= clipThreshold)
        rightClip.store (true, std::memory_order_relaxed);
}

void PeakLevelMeter::clearClipFlags() noexcept
{
    leftClip.store (false, std::memory_order_relaxed);
    rightClip.store (false, std::memory_order_relaxed);
}
