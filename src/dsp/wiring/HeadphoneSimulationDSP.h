#pragma once

#include "dsp/wiring/ConvolutionDSPBase.h"

#include <atomic>

/**
    Plays the signal through a chosen pair of emulated headphones (the processor's headphone
    mode): the headphones' response from the content library, convolved with a fixed latency of
    64 samples whatever the host's block size. During a switch the dry signal is delayed by the
    same 64 samples, so dry and convolved signal stay aligned, and enters the fade at 0.594.

    Thread contract: as `ConvolutionDSPBase`; `setContentLibrary` and `selectHeadphones` on the
    message thread, never the audio thread.
*/
class HeadphoneSimulationDSP : public ConvolutionDSPBase
{
public:
    static constexpr int engineLatency = 64;
    static constexpr int maximumDryDelay = 4096;

    HeadphoneSimulationDSP();
    ~HeadphoneSimulationDSP() override;

    void prepare (const juce::dsp::ProcessSpec& setup) override;
    void reset() override;
    void process (const juce::dsp::ProcessContextReplacing<float>& context) override;

    /** The library is not owned and must outlive this stage (or be set back to null first). */
    using ConvolutionDSPBase::setContentLibrary;
    /** Switches to the headphones of `identifier` (0: none) when a library is set and knows
        them; otherwise nothing changes. */
    void selectHeadphones (juce::int64 identifier);

protected:
    bool copyImpulseResponse (juce::int64 identifier, double sampleRate, juce::AudioBuffer<float>& response) override;

private:
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::None> dryDelay { maximumDryDelay };
};
