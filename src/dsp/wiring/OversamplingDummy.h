#pragma once

#include "dsp/wiring/AKInvOversampling.h"

/**
    A stage of factor 1, for a converter that must not change the rate: the signal passes
    through its buffer unchanged in both directions, so the block handed out is never stale.

    Thread contract: as AKInvOversampling's stages; nothing on the audio thread allocates.
*/
template <typename SampleType>
class OversamplingDummy : public AKInvOversampling<SampleType>::OversamplingStage
{
public:
    using Stage = typename AKInvOversampling<SampleType>::OversamplingStage;

    explicit OversamplingDummy (size_t numChannels);

    SampleType getLatencyInSamples() const override { return 0; }
    void processSamplesUp (typename AKInvOversampling<SampleType>::Block& output) override;
    void processSamplesDown (const typename AKInvOversampling<SampleType>::ConstBlock& input) override;
};
