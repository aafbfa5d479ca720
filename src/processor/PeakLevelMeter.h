#pragma once

#include <juce_dsp/juce_dsp.h>

#include <atomic>

/**
    Peak level and clip indication of one stereo point of the signal chain, for the editor's
    meters.

    Thread contract: process runs on the audio thread and never allocates, locks, logs or does
    I/O. The editor reads the peaks and clip flags and clears the flags on the message thread;
    every field is an atomic of its own, so a reader may see the left and right values of two
    different blocks but never a torn value. setSampleRate is called while no audio runs.
*/
class PeakLevelMeter
{
public:
    PeakLevelMeter() = default;

    /** Measures a block: one channel feeds the left side and zeroes the right; two channels
        feed both sides; any other count leaves the peaks as they were. A peak at or above the
        clip threshold latches its side's clip flag. */
    void process (const juce::dsp::AudioBlock<const float>& block) noexcept;

    template <typename ProcessContext>
    void process (const ProcessContext& context) noexcept
    {
        process (juce::dsp::AudioBlock<const float> (context.getInputBlock()));
    }

    void setSampleRate (double newRate) noexcept { sampleRate.store (newRate); }
    double getSampleRate() const noexcept { return sampleRate.load(); }
    float getClipThreshold() const noexcept { return clipThreshold; }

    float getLeftPeak() const noexcept { return leftPeak.load (std::memory_order_relaxed); }
    float getRightPeak() const noexcept { return rightPeak.load (std::memory_order_relaxed); }
    bool isLeftClipped() const noexcept { return leftClip.load (std::memory_order_relaxed); }
    bool isRightClipped() const noexcept { return rightClip.load (std::memory_order_relaxed); }

    /** The user acknowledged the clip indication. */
    void clearClipFlags() noexcept;

private:
    static float peakOf (const float* samples, size_t numSamples) noexcept;

    std::atomic<double> sampleRate { 44100.0 };
    const float clipThreshold = 1.0f;
    std::atomic<float> leftPeak { 0.0f };
    std::atomic<float> rightPeak { 0.0f };
    std::atomic<bool> leftClip { false };
    std::atomic<bool> rightClip { false };
};
