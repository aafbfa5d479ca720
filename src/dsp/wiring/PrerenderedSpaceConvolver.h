#pragma once

#include <juce_dsp/juce_dsp.h>

#include <cstdint>

struct PrerenderedSpaceResponses;

/**
    Plays the two pre-rendered binaural responses of a space, one per input channel, through
    JUCE's convolution while the listener's orientation is fixed: engine 1 holds the response of
    the left input, engine 2 that of the right input, each with a left-ear and a right-ear
    channel, and the output is the sum of both (the full 2 x 2 matrix). Without responses the
    input passes through at the convolver's gain.

    New responses are in use from the first block after a load returns: the load prepares both
    engines again on the loading thread, which in JUCE runs the queued load there and installs
    the new engine without a cross-fade. So a convolver must not be loaded while another thread
    processes it; its owner loads only the inactive one of its two slots.

    Thread contract: `prepare`, `ensureCapacity` and the loads allocate and run on a preparing or
    loading thread while no other thread is inside `process`. `process` allocates nothing, takes
    no lock, logs nothing and does no I/O (blocks longer than the prepared maximum are processed
    in pieces) and runs on the audio thread.
*/
class PrerenderedSpaceConvolver
{
public:
    /** Head of JUCE's non-uniform partitioning: the first samples run in short blocks, the rest
        in long ones on the same thread. */
    static constexpr int headSize = 2048;
    static constexpr uint32_t initialCapacity = 4096;

    PrerenderedSpaceConvolver();

    /** Stores the process setup and prepares both engines for it (always two channels: each engine
        maps one input to both ears). Responses already loaded stay; a new rate does not reload
        them. */
    void prepare (const juce::dsp::ProcessSpec& setup);

    /** 10^(dB / 20), or silence at -100 dB and below. Applies only while there are no responses. */
    void setGainDecibels (float decibels) noexcept;
    float getGain() const noexcept { return gain; }

    /** Hands the responses of the left and the right input (two channels each: left ear, right
        ear), recorded at `responseRate`, to the engines without trimming or normalising, and
        makes them active at once when prepared. JUCE resamples them only when the prepared rate
        differs. An empty buffer becomes a unit impulse. With `responsesPresent` false the
        convolver passes its input through. */
    void loadResponsePair (juce::AudioBuffer<float> fromLeft, juce::AudioBuffer<float> fromRight, double responseRate,
                           bool responsesPresent);

    /** Loads the entry's pair for `rate` (exactly 44100 or 48000) with loadResponsePair. No
        entry, another rate, or an entry without responses at that rate gives unit impulses and
        no responses, so the convolver passes its input through. */
    void loadResponses (const PrerenderedSpaceResponses* entry, double rate);

    /** Clears both engines' history (their input windows and overlap), keeping the responses.
        JUCE may free an engine it replaced here, so it runs while `process` does not. */
    void reset() noexcept;

    /** Grows the work blocks to at least `samples`, zeroed; never shrinks them. */
    void ensureCapacity (uint32_t samples);

    /** `channels` (1 or 2) input channels of `samples` samples into two output channels, which
        are written on every call; input and output may be the same buffers. A mono input feeds
        both engines, and passes to both outputs when there are no responses. */
    void process (const float* const* input, float* const* output, uint32_t channels, uint32_t samples) noexcept;

    bool hasResponses() const noexcept { return responsesLoaded; }
    const juce::dsp::ProcessSpec& getProcessSpec() const noexcept { return processSetup; }

private:
    bool isPrepared() const noexcept { return processSetup.sampleRate > 0.0 && processSetup.maximumBlockSize > 0; }
    juce::dsp::ProcessSpec engineSpec() const noexcept;
    void convolvePiece (const float* left, const float* right, float* const* output, uint32_t offset, uint32_t length) noexcept;

    juce::dsp::Convolution engine1 { juce::dsp::Convolution::NonUniform { headSize } };
    juce::dsp::Convolution engine2 { juce::dsp::Convolution::NonUniform { headSize } };
    bool responsesLoaded = false;
    juce::AudioBuffer<float> work1, work2, work3;
    uint32_t capacity = 0;
    float gain = 1.0f;
    juce::dsp::ProcessSpec processSetup { 0.0, 0, 0 };

    JUCE_DECLARE_NON_COPYABLE (PrerenderedSpaceConvolver)
};
