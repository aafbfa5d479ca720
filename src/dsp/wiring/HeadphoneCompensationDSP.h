#pragma once

#include "dsp/wiring/ConvolutionDSPBase.h"

#include <atomic>

/**
    Corrects the listener's own headphones in every mode: the compensation's filter from the
    content library, convolved without latency. Without a compensation (identifier 0) the
    signal passes at 0.562 (about -5 dB), a level the processor's gain staging counts on; a
    compensation filter plays unscaled. The gain changes at the bottom of a switch, where only
    the dry signal sounds.

    Thread contract: as `ConvolutionDSPBase`; `setContentLibrary` and `selectCompensation` on
    the message thread, never the audio thread.
*/
class HeadphoneCompensationDSP : public ConvolutionDSPBase
{
public:
    HeadphoneCompensationDSP();
    ~HeadphoneCompensationDSP() override;

    void loadImpulseResponse (juce::int64 identifier) override;
    void process (const juce::dsp::ProcessContextReplacing<float>& context) override;

    /** The library is not owned and must outlive this stage (or be set back to null first). */
    using ConvolutionDSPBase::setContentLibrary;
    /** Switches to the compensation of `identifier` (0: none) when a library is set and knows
        it; otherwise nothing changes. */
    void selectCompensation (juce::int64 identifier);

protected:
    bool copyImpulseResponse (juce::int64 identifier, double sampleRate, juce::AudioBuffer<float>& response) override;

private:
    float gainForIdentifierZero = 0.562f;
    juce::dsp::Gain<float> outputGain; ///< never prepared, so a new value holds at once
};
