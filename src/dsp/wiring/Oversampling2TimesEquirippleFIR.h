#pragma once

#include "dsp/wiring/AKInvOversampling.h"

#include <vector>

/**
    A two-times stage with half-band equiripple FIR filters, one set for each direction. Half of
    a half-band filter's taps are zero, so each output needs only every other tap plus the
    centre tap; the symmetric taps share one multiplication.

    Thread contract: the constructor and initProcessing allocate (preparing thread); reset and
    the two process calls never allocate, lock, log or do I/O (audio thread).
*/
template <typename SampleType>
class Oversampling2TimesEquirippleFIR : public AKInvOversampling<SampleType>::OversamplingStage
{
public:
    using Stage = typename AKInvOversampling<SampleType>::OversamplingStage;
    using Block = typename AKInvOversampling<SampleType>::Block;
    using ConstBlock = typename AKInvOversampling<SampleType>::ConstBlock;

    Oversampling2TimesEquirippleFIR (size_t numChannels,
                                     SampleType normalisedTransitionWidthUp, SampleType stopbandAmplitudedBUp,
                                     SampleType normalisedTransitionWidthDown, SampleType stopbandAmplitudedBDown);

    SampleType getLatencyInSamples() const override;
    void initProcessing (size_t maximumHighRateSamples) override;
    void reset() override;
    void processSamplesUp (Block& output) override;
    void processSamplesDown (const ConstBlock& input) override;

    const std::vector<SampleType>& getCoefficientsUp() const noexcept { return coefficientsUp; }
    const std::vector<SampleType>& getCoefficientsDown() const noexcept { return coefficientsDown; }

private:
    std::vector<SampleType> coefficientsUp, coefficientsDown;
    std::vector<SampleType> tapsUp, tapsDown; ///< h[0], h[2], ... below the centre tap
    // Each direction keeps its filter's history in front of the current block in contiguous
    // buffers, so no state is shifted per sample: (taps up - 1) / 2 doubled low-rate samples
    // before the block going up; going down, the (taps down - 1) / 2 even and as many odd
    // high-rate samples before the block, in one channel per phase (2 ch, 2 ch + 1).
    juce::AudioBuffer<SampleType> historyUp, historyDown;
};
