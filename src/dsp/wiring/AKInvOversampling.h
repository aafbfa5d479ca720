#pragma once

#include <juce_dsp/juce_dsp.h>

#include <cstddef>
#include <memory>
#include <vector>

/**
    Sample-rate converter between the host rate and the internal rate: an oversampler turned
    inside out. Blocks handed in from outside are at the high (host) rate; the block it hands
    back from processSamplesDown is at the low (internal) rate, and processSamplesUp turns that
    block, once the caller has processed it in place, back into host-rate audio.

    It is a chain of two-times stages; stage 0 sits next to the internal rate, the last stage
    next to the host rate.

    Host blocks of any length are accepted. Samples that do not fill a whole group of
    getFactor() host samples wait in a residue buffer for the next block, and the output is
    delayed by getFactor() - 1 host samples so that every output sample is ready in time. That
    delay is constant, whatever the block sizes, and is part of getLatencyInHostSamples().

    Thread contract: construction, the add*Stage calls and initProcessing allocate and belong
    to the preparing thread while no audio is processed. processSamplesDown, processSamplesUp
    and reset never allocate, lock, log or do I/O and run on the audio thread; between
    processSamplesDown and processSamplesUp of one block the caller owns the returned block.
*/
template <typename SampleType>
class AKInvOversampling
{
public:
    using Block = juce::dsp::AudioBlock<SampleType>;
    using ConstBlock = juce::dsp::AudioBlock<const SampleType>;

    /** One rate-changing stage; its buffer holds the signal on the stage's low-rate side. */
    class OversamplingStage
    {
    public:
        OversamplingStage (size_t numChannels, size_t factor);
        virtual ~OversamplingStage() = default;

        /** Latency of a down+up trip through this stage, in samples of its high-rate side. */
        virtual SampleType getLatencyInSamples() const = 0;

        /** Sizes the buffer for a high-rate block of at most maximumHighRateSamples, keeping
            neither the old content nor shrinking the allocation. */
        virtual void initProcessing (size_t maximumHighRateSamples);
        virtual void reset();

        /** Reads output length / factor samples from the buffer and writes the whole output. */
        virtual void processSamplesUp (Block& output) = 0;
        /** Reads the high-rate input, writes input length / factor samples into the buffer. */
        virtual void processSamplesDown (const ConstBlock& input) = 0;

        juce::AudioBuffer<SampleType> buffer;
        size_t numChannels;
        size_t factor;
    };

    explicit AKInvOversampling (size_t numChannels);
    ~AKInvOversampling();

    /** Appends a two-times half-band stage; widths are normalised to the stage's high rate. */
    void addOversamplingStage (SampleType normalisedTransitionWidthUp, SampleType stopbandAmplitudedBUp,
                               SampleType normalisedTransitionWidthDown, SampleType stopbandAmplitudedBDown);
    /** Appends a stage that neither changes the rate nor filters. */
    void addDummyOversamplingStage();
    /** Appends numStages two-times stages with the product's filter settings (a dummy for 0). */
    void addProductStages (size_t numStages);

    /** Allocates every buffer for host blocks of at most maximumHostBlockSize, then resets. */
    void initProcessing (size_t maximumHostBlockSize);
    void reset();

    /** Host-rate to internal-rate; the block is empty until initProcessing has run. */
    Block processSamplesDown (const ConstBlock& hostInput);
    /** Internal-rate block of the last processSamplesDown to host-rate output of the same length
        as that call's input; does nothing before initProcessing. */
    void processSamplesUp (Block& hostOutput);

    size_t getFactor() const noexcept { return factor; }
    size_t getNumStages() const noexcept { return stages.size(); }
    const OversamplingStage& getStage (size_t index) const { return *stages[index]; }

    /** Filter delay of a down+up trip, in internal-rate samples. */
    SampleType getUncompensatedLatency() const;
    /** Whole delay of a down+up trip, in host samples: filter delay plus residue delay. */
    int getLatencyInHostSamples() const;
    /** Delay of the residue buffer alone, in host samples. */
    int getResidueDelayInHostSamples() const noexcept { return (int) factor - 1; }
    /** The most internal-rate samples one processSamplesDown can return. */
    size_t getMaximumInternalBlockSize() const noexcept;

private:
    void updateDelayLine();

    size_t factor = 1;
    size_t numChannels;
    std::vector<std::unique_ptr<OversamplingStage>> stages;
    bool isReady = false;
    bool shouldUseIntegerLatency = true;
    juce::dsp::DelayLine<SampleType, juce::dsp::DelayLineInterpolationTypes::Thiran> delayLine { 8 };
    SampleType fractionalDelay = 0;

    size_t maximumHostBlock = 0;
    juce::AudioBuffer<SampleType> hostInput; // residue from earlier blocks, then the new block
    juce::AudioBuffer<SampleType> hostOutput; // converted samples not yet handed out
    size_t residueSamples = 0;
    size_t pendingOutputSamples = 0;
    size_t lastGroupedSamples = 0; // host samples converted by the last processSamplesDown

    JUCE_DECLARE_NON_COPYABLE (AKInvOversampling)
};
