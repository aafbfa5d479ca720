#pragma once

#include "dsp/PartitionedSpectra.h"
#include "dsp/RealFFT.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace adsp
{

/**
 * Uniformly partitioned overlap-save convolution of two input channels with a frequency-domain
 * delay line. The renderer uses one as its head convolver (short step, K sound-field channels
 * per input) and one as its tail convolver (long step covering the head's whole span, one
 * channel per ear, fed with the sum of both inputs, its partitions spread over the frames of a
 * step).
 *
 * Thread contract: the constructor allocates (and throws std::invalid_argument on sizes it
 * cannot run); every other member allocates nothing, takes no lock and does no I/O, so the
 * processing steps are real-time safe. Not synchronised: one thread drives an instance, and
 * filters are written only while no other thread processes it.
 */
class PartitionedConvolver
{
public:
    static constexpr uint32_t channelCount = 2;

    /** windowSteps W >= 2, partitions P >= 1, 1 <= step H <= F / 2, F a power of two,
        filterChannels K >= 1. */
    PartitionedConvolver (uint32_t windowSteps, uint32_t partitions, int32_t step,
                          uint32_t fftSize, uint32_t filterChannels);

    uint32_t windowSteps() const noexcept { return numWindowSteps; }
    int32_t step() const noexcept { return stepSize; }
    uint32_t halfSize() const noexcept { return fftSize() / 2; }
    uint32_t fftSize() const noexcept { return fft.size(); }
    uint32_t bins() const noexcept { return fft.bins(); }
    uint32_t partitions() const noexcept { return numPartitions; }
    uint32_t filterChannels() const noexcept { return numFilterChannels; }
    uint32_t position() const noexcept { return stepPosition; }
    const RealFFT& transform() const noexcept { return fft; }

    float* window (uint32_t ch) noexcept { return channels[ch].window.data(); }
    float* transformInput (uint32_t ch) noexcept { return channels[ch].transformIn.data(); }
    float* transformOutput (uint32_t ch) noexcept { return channels[ch].transformOut.data(); }
    const float* transformOutput (uint32_t ch) const noexcept { return channels[ch].transformOut.data(); }
    float* accumulator (uint32_t ch) noexcept { return channels[ch].accumulator.data(); }
    PartitionedSpectra& delayLine (uint32_t ch) noexcept { return *channels[ch].delayLine; }
    PartitionedSpectra& filters (uint32_t ch) noexcept { return *channels[ch].filters; }
    const PartitionedSpectra& filters (uint32_t ch) const noexcept { return *channels[ch].filters; }

    /** Position 0, windows, transform buffers, accumulators and delay lines zeroed; the filters
        are kept. */
    void reset() noexcept;

    //==============================================================================
    // Short-step (head) convolution.

    /** Moves both windows left by one step and writes `step` new samples of each channel at
        F - step: the first F samples are then the latest F inputs. */
    void updateWindows (const float* input0, const float* input1) noexcept;

    /** Forward transforms of both windows' first F samples into the transform outputs. */
    void forwardTransforms() noexcept;

    /** Zeroes both accumulators, then for each input pushes its spectrum into its delay line,
        accumulates all partitions into accumulator 0 (one sound field for both inputs) and
        rotates the delay line. */
    void accumulateInputs() noexcept;

    /** Inverse transforms of both transform inputs into the transform outputs. */
    void inverseTransforms() noexcept;

    //==============================================================================
    // Long-step (tail) convolution; the step's samples arrive one renderer frame at a time.

    /** Start of a long step: window[0, D) takes the last D samples before the step. */
    void shiftLongStepWindows() noexcept;

    /** Writes `count` samples of each channel at D + position and advances the position. Does
        nothing if they would not fit in the step. */
    void writeLongStepSamples (const float* input0, const float* input1, uint32_t count) noexcept;

    bool isLongStepComplete() const noexcept { return stepPosition >= uint32_t (stepSize); }

    /** First half of completing a long step: position 0, and the gained sum of both windows
        transformed into transform output 0 (the step's input spectrum). */
    void transformLongStep (float inputGain) noexcept;

    /** Completes a long step: transforms the gained sum of both windows, accumulates partition 0
        for both ears on top of what the step's frames accumulated, and inverse-transforms both
        ears (output at floats D ... D + step - 1). Position returns to 0. The caller's next
        partition index becomes 1. */
    void completeLongStep (float inputGain) noexcept;

    /** Accumulates the next share of partitions (ceil(P / framesAfterFirst) of them) for both
        ears from `nextPartition` on; returns the new index, -1 once all are done. */
    int32_t accumulatePartitionShare (int32_t nextPartition, uint32_t framesAfterFirst) noexcept;

    //==============================================================================
    // Complex multiply-accumulate kernels (float pairs, no aliasing between arguments).

    /** accumulator[n][k] += x[k] * filter[n][k] for n < channels, k < bins. */
    static void accumulateChannels (float* accumulator, const float* x, const float* filter,
                                    uint32_t bins, uint32_t channels) noexcept;

    /** accumulator[k] += x[k] * filter[k]. */
    static void accumulateBins (float* accumulator, const float* x, const float* filter,
                                uint32_t bins) noexcept;

    /** target[k] += sum over n < channels of field[n][k] * decoder[n][k]. */
    static void decodeChannels (float* target, const float* field, const float* decoder,
                                uint32_t bins, uint32_t channels) noexcept;

private:
    struct Channel
    {
        std::vector<float> window;
        std::vector<float> transformIn;
        std::vector<float> transformOut;
        std::vector<float> accumulator;
        std::unique_ptr<PartitionedSpectra> delayLine;
        std::unique_ptr<PartitionedSpectra> filters;
    };

    uint32_t numWindowSteps;
    int32_t stepSize;
    uint32_t numPartitions;
    uint32_t numFilterChannels;
    uint32_t stepPosition = 0;
    RealFFT fft;
    std::array<Channel, channelCount> channels;
};

} // namespace adsp
