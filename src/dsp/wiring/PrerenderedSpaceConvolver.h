#pragma once

#include <juce_dsp/juce_dsp.h>

#include <cstdint>
#include <memory>

struct PrerenderedSpaceResponses;
namespace adsp
{
class FlatCostConvolver;
}

/**
    Plays the two pre-rendered binaural responses of a space, one per input channel, while the
    listener's orientation is fixed: the response of the left input and that of the right input,
    each with a left-ear and a right-ear channel, through one flat-cost convolver as the full
    2 x 2 matrix, without latency of its own (the responses begin with the render data's frame
    of silence, which the convolver counts as latency instead of convolving it). Without
    responses the input passes through at the convolver's gain.

    New responses are in use from the first block after a load returns, with no history: the load
    builds a new convolver on the loading thread and replaces the old one there. So a convolver
    must not be loaded while another thread processes it; its owner loads only the inactive one
    of its two slots.

    Thread contract: `prepare` and the loads allocate and run on a preparing or loading thread
    while no other thread is inside `process` or `reset`. `process` and `reset` allocate nothing,
    take no lock, log nothing and do no I/O, and run on the audio thread. `prefetchMemory` may
    run on another thread meanwhile, never during a load.
*/
class PrerenderedSpaceConvolver
{
public:
    PrerenderedSpaceConvolver();
    ~PrerenderedSpaceConvolver();

    /** Stores the process setup. Responses already loaded stay; a new rate does not reload them. */
    void prepare (const juce::dsp::ProcessSpec& setup);

    /** 10^(dB / 20), or silence at -100 dB and below. Applies only while there are no responses. */
    void setGainDecibels (float decibels) noexcept;
    float getGain() const noexcept { return gain; }

    /** Convolves from now on with the responses of the left and the right input (left ear,
        right ear; a one-channel response reaches both ears, an empty one is a unit impulse),
        as they are: neither trimmed, normalised nor resampled, the output delayed by `latency`
        samples more than the responses themselves delay it. With `responsesPresent` false the
        convolver passes its input through, undelayed. */
    void loadResponsePair (const juce::AudioBuffer<float>& fromLeft, const juce::AudioBuffer<float>& fromRight,
                           bool responsesPresent, uint32_t latency = 0);

    /** Loads the entry's pair for `rate` (exactly 44100 or 48000) with loadResponsePair. No
        entry, another rate, or an entry without responses at that rate: the convolver passes
        its input through. */
    void loadResponses (const PrerenderedSpaceResponses* entry, double rate, uint32_t latency = 0);

    /** The delay the convolver adds to its responses' own; 0 while it passes its input through. */
    uint32_t getLatency() const noexcept;

    /** Clears the history, keeping the responses. */
    void reset() noexcept;

    /** Hints the processor to bring the loaded convolver's memory into its caches
        (`adsp::FlatCostConvolver::prefetchMemory`). Any thread, also while the audio thread
        processes or resets, but never while a load replaces the convolver. */
    void prefetchMemory() const noexcept;

    /** `channels` (1 or 2) input channels of `samples` samples into two output channels, which
        are written on every call; input and output may be the same buffers. A mono input feeds
        both responses, and passes to both outputs when there are no responses. */
    void process (const float* const* input, float* const* output, uint32_t channels, uint32_t samples) noexcept;

    bool hasResponses() const noexcept { return convolver != nullptr; }
    const juce::dsp::ProcessSpec& getProcessSpec() const noexcept { return processSetup; }
    /** The convolver of the loaded responses; null without. */
    const adsp::FlatCostConvolver* getConvolver() const noexcept { return convolver.get(); }

private:
    std::unique_ptr<adsp::FlatCostConvolver> convolver;
    float gain = 1.0f;
    juce::dsp::ProcessSpec processSetup { 0.0, 0, 0 };

    JUCE_DECLARE_NON_COPYABLE (PrerenderedSpaceConvolver)
};
