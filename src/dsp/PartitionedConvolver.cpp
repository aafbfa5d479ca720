/*
 * Partitioned FFT convolution of two channels, in two ways. In the first, updateWindows,
 * forwardTransforms, accumulateInputs and inverseTransforms slide each channel's window by one
 * step, transform it, and sum every partition of both channels' delay lines into channel 0's
 * accumulator. In the second, writeLongStepSamples gathers a step into the second half of each
 * window, and accumulatePartitionShare adds slices of the older partitions between steps.
 * completeLongStep then mixes both channels into one spectrum, adds the newest partition per ear
 * and transforms each ear back. The complex multiply-add kernels at the end pick AVX2 vectors at
 * run time when the processor has them.
 */
#include "dsp/PartitionedConvolver.h"

#include "dsp/CpuFeatures.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace adsp
{

namespace
{

// Runs inside the member initialiser list, so bad sizes throw std::invalid_argument before the
// transform is built from the returned size.
uint32_t checkedFftSize (uint32_t windowSteps, uint32_t partitions, int32_t step, uint32_t fftSize,
                         uint32_t filterChannels)
{
    // fftSize & (fftSize - 1) is zero only for powers of two; the step may be at most half the
    // transform, e.g. 1 to 256 for 512 points.
    if (windowSteps < 2 || partitions < 1 || filterChannels < 1 || fftSize < 4
        || (fftSize & (fftSize - 1)) != 0 || step < 1 || uint32_t (step) > fftSize / 2)
        throw std::invalid_argument ("PartitionedConvolver: unusable sizes");
    return fftSize;
}

void zero (std::vector<float>& v) noexcept
{
    std::fill (v.begin(), v.end(), 0.0f);
}

} // namespace

PartitionedConvolver::PartitionedConvolver (uint32_t windowSteps, uint32_t partitions, int32_t step,
                                            uint32_t fftSize, uint32_t filterChannels)
    : numWindowSteps (windowSteps), stepSize (step), numPartitions (partitions),
      numFilterChannels (filterChannels),
      fft (checkedFftSize (windowSteps, partitions, step, fftSize, filterChannels))
{
    const uint32_t numBins = fft.bins();
    for (auto& c : channels)
    {
        // With windowSteps at least 2, each window holds at least fftSize samples, which
        // forwardTransforms and transformLongStep read in full.
        c.window.assign (size_t (windowSteps) * (fftSize / 2), 0.0f);
        c.transformIn.assign (2 * size_t (fftSize), 0.0f);
        c.transformOut.assign (2 * size_t (fftSize), 0.0f);
        // One interleaved (re, im) spectrum per filter channel, laid out 2 bins floats apart as
        // accumulateChannels expects.
        c.accumulator.assign (2 * size_t (filterChannels) * numBins, 0.0f);
        // The delay line holds input spectra only: one channel per slot, whatever K is.
        c.delayLine = std::make_unique<PartitionedSpectra> (numBins, partitions, 1);
        c.filters = std::make_unique<PartitionedSpectra> (numBins, partitions, filterChannels);
    }
}

// Filters are kept; only what was heard is cleared, including a long step half written.
void PartitionedConvolver::reset() noexcept
{
    stepPosition = 0;
    for (auto& c : channels)
    {
        zero (c.window);
        zero (c.transformIn);
        zero (c.transformOut);
        zero (c.accumulator);
        c.delayLine->clear();
    }
}

void PartitionedConvolver::updateWindows (const float* input0, const float* input1) noexcept
{
    const size_t h = size_t (stepSize);
    const float* inputs[channelCount] = { input0, input1 };
    for (uint32_t ch = 0; ch < channelCount; ++ch)
    {
        float* w = channels[ch].window.data();
        // Drops the oldest step by moving each later step down by one; the newest step then lands
        // at the end of the first fftSize samples.
        for (uint32_t j = 0; j + 1 < numWindowSteps; ++j)
            std::memcpy (w + j * h, w + (j + 1) * h, h * sizeof (float));
        std::memcpy (w + fftSize() - h, inputs[ch], h * sizeof (float));
    }
}

void PartitionedConvolver::forwardTransforms() noexcept
{
    for (auto& c : channels)
    {
        // The transform reads a copy, so the window itself is never handed to it.
        std::memcpy (c.transformIn.data(), c.window.data(), fftSize() * sizeof (float));
        fft.forward (c.transformIn.data(), c.transformOut.data());
    }
}

void PartitionedConvolver::accumulateInputs() noexcept
{
    const uint32_t numBins = bins();
    for (auto& c : channels)
        zero (c.accumulator);

    // Both channels sum into channel 0's accumulator, each through its own filters; channel 1's
    // accumulator is only cleared here.
    float* target = channels[0].accumulator.data();
    for (auto& c : channels)
    {
        PartitionedSpectra& line = *c.delayLine;
        // The newest spectrum goes into slot 0, and slot j meets filter partition j, so slot j
        // must hold the spectrum from j steps back.
        std::memcpy (line.slot (0), c.transformOut.data(), 2 * size_t (numBins) * sizeof (float));
        for (uint32_t j = 0; j < numPartitions; ++j)
            accumulateChannels (target, line.slot (j), c.filters->slot (j), numBins, numFilterChannels);
        line.rotate();
    }
}

void PartitionedConvolver::inverseTransforms() noexcept
{
    for (auto& c : channels)
        fft.inverse (c.transformIn.data(), c.transformOut.data());
}

void PartitionedConvolver::shiftLongStepWindows() noexcept
{
    const size_t h = size_t (stepSize);
    const size_t d = halfSize();
    for (auto& c : channels)
    {
        float* w = c.window.data();
        // When the step is half the transform, source and target do not overlap and the second
        // half simply becomes the first.
        if (h == d)
        {
            std::memcpy (w, w + h, h * sizeof (float));
        }
        else
        {
            // The ranges overlap, hence memmove. Afterwards the first half holds the latest d
            // samples: with d = 4 and h = 1, w[0..2] takes w[1..3] and w[3] takes the new w[4].
            std::memmove (w, w + h, (d - h) * sizeof (float));
            std::memcpy (w + (d - h), w + d, h * sizeof (float));
        }
    }
}

void PartitionedConvolver::writeLongStepSamples (const float* input0, const float* input1,
                                                 uint32_t count) noexcept
{
    // Computed in 64 bits so the sum cannot wrap; a write that would overrun the step is dropped
    // whole and the position is left as it was.
    if (uint64_t (stepPosition) + count > uint64_t (stepSize))
        return;
    const size_t offset = halfSize() + size_t (stepPosition);
    std::memcpy (channels[0].window.data() + offset, input0, count * sizeof (float));
    std::memcpy (channels[1].window.data() + offset, input1, count * sizeof (float));
    stepPosition += count;
}

void PartitionedConvolver::transformLongStep (float inputGain) noexcept
{
    // The next step's samples start again right after the first half.
    stepPosition = 0;
    const uint32_t size = fftSize();
    Channel& first = channels[0];
    float* in = first.transformIn.data();
    const float* w0 = first.window.data();
    const float* w1 = channels[1].window.data();
    for (uint32_t i = 0; i < size; ++i)
        in[i] = (w1[i] + w0[i]) * inputGain;
    fft.forward (in, first.transformOut.data());
}

void PartitionedConvolver::completeLongStep (float inputGain) noexcept
{
    transformLongStep (inputGain);
    const uint32_t numBins = bins();
    Channel& first = channels[0];

    PartitionedSpectra& line = *first.delayLine;
    std::memcpy (line.slot (0), first.transformOut.data(), 2 * size_t (numBins) * sizeof (float));
    // Only the newest partition is added here; the accumulator may already hold older partitions
    // added by accumulatePartitionShare since the last step.
    for (auto& ear : channels)
    {
        accumulateBins (ear.accumulator.data(), line.slot (0), ear.filters->slot (0), numBins);
        std::memcpy (ear.transformIn.data(), ear.accumulator.data(), 2 * size_t (numBins) * sizeof (float));
        // Clearing after the copy starts the next step's sum from zero.
        zero (ear.accumulator);
    }
    line.rotate();

    for (auto& ear : channels)
        fft.inverse (ear.transformIn.data(), ear.transformOut.data());
}

int32_t PartitionedConvolver::accumulatePartitionShare (int32_t nextPartition,
                                                        uint32_t framesAfterFirst) noexcept
{
    if (nextPartition < 0 || framesAfterFirst == 0)
        return nextPartition;
    // Rounded up so the shares finish within framesAfterFirst calls: 10 partitions over 4 frames,
    // from partition 1, give 1 to 3, 4 to 6, then 7 to 9 and -1.
    const uint32_t share = (numPartitions + framesAfterFirst - 1) / framesAfterFirst;
    const uint32_t end = std::min (numPartitions, uint32_t (nextPartition) + share);
    const uint32_t numBins = bins();
    PartitionedSpectra& line = *channels[0].delayLine;
    for (uint32_t p = uint32_t (nextPartition); p < end; ++p)
        for (auto& ear : channels)
            accumulateBins (ear.accumulator.data(), line.slot (p), ear.filters->slot (p), numBins);
    // -1 marks the pass as done; passing it back in returns it unchanged and adds nothing.
    return end >= numPartitions ? -1 : int32_t (end);
}

//==============================================================================
namespace
{

// Complex multiply-add on interleaved (re, im) pairs with GCC's generic vectors: Width floats per
// vector (4 for the baseline's SSE, 8 for AVX2). The shuffles duplicate x's real and imaginary
// parts and swap f's, so no deinterleaving pass is needed:
// acc + (xr, xr) * (fr, fi) + (xi, xi) * (-fi, fr) = acc + (xr fr - xi fi, xr fi + xi fr).
template <int Width>
struct ComplexLanes;

template <>
struct ComplexLanes<4>
{
    typedef float Vec __attribute__ ((vector_size (16)));
    typedef int Idx __attribute__ ((vector_size (16)));
    static constexpr Idx real = { 0, 0, 2, 2 }, imag = { 1, 1, 3, 3 }, swap = { 1, 0, 3, 2 };
    static constexpr Vec sign = { -1.0f, 1.0f, -1.0f, 1.0f };
};

template <>
struct ComplexLanes<8>
{
    typedef float Vec __attribute__ ((vector_size (32)));
    typedef int Idx __attribute__ ((vector_size (32)));
    static constexpr Idx real = { 0, 0, 2, 2, 4, 4, 6, 6 }, imag = { 1, 1, 3, 3, 5, 5, 7, 7 },
                         swap = { 1, 0, 3, 2, 5, 4, 7, 6 };
    static constexpr Vec sign = { -1.0f, 1.0f, -1.0f, 1.0f, -1.0f, 1.0f, -1.0f, 1.0f };
};

template <int Width>
ADSP_ALWAYS_INLINE void multiplyAddRun (float* __restrict acc, const float* __restrict x,
                                        const float* __restrict f, size_t bins) noexcept
{
    using L = ComplexLanes<Width>;
    using Vec = typename L::Vec;
    // Each vector holds Width / 2 complex bins: 2 for SSE, 4 for AVX2.
    constexpr size_t perVector = Width / 2;
    size_t k = 0;
    for (; k + perVector <= bins; k += perVector)
    {
        Vec a, xv, fv;
        // Loads and stores go through memcpy, so the buffers need no vector alignment.
        std::memcpy (&a, acc + 2 * k, sizeof (Vec));
        std::memcpy (&xv, x + 2 * k, sizeof (Vec));
        std::memcpy (&fv, f + 2 * k, sizeof (Vec));
        const Vec xr = __builtin_shuffle (xv, L::real);
        const Vec xi = __builtin_shuffle (xv, L::imag);
        const Vec fs = __builtin_shuffle (fv, L::swap);
        a += xr * fv + xi * (fs * L::sign);
        std::memcpy (acc + 2 * k, &a, sizeof (Vec));
    }
    // Scalar tail for the bins left over: 129 bins at Width 8 take 32 vector passes and one scalar
    // bin.
    for (; k < bins; ++k)
    {
        const float xr = x[2 * k], xi = x[2 * k + 1];
        const float fr = f[2 * k], fi = f[2 * k + 1];
        acc[2 * k] += xr * fr - xi * fi;
        acc[2 * k + 1] += xr * fi + xi * fr;
    }
}

// One input spectrum times each filter channel, each product summed into that channel's own
// spectrum.
template <int Width>
ADSP_ALWAYS_INLINE void accumulateChannelsBody (float* __restrict accumulator, const float* __restrict x,
                                                const float* __restrict filter, size_t bins, uint32_t channels) noexcept
{
    for (uint32_t n = 0; n < channels; ++n)
        multiplyAddRun<Width> (accumulator + 2 * n * bins, x, filter + 2 * n * bins, bins);
}

// The reverse fan: each field channel times its decoder, all summed into the one target.
template <int Width>
ADSP_ALWAYS_INLINE void decodeChannelsBody (float* __restrict target, const float* __restrict field,
                                            const float* __restrict decoder, size_t bins, uint32_t channels) noexcept
{
    for (uint32_t n = 0; n < channels; ++n)
        multiplyAddRun<Width> (target, field + 2 * n * bins, decoder + 2 * n * bins, bins);
}

#if ADSP_HAS_WIDE_TARGET
// Built for the wider target; reached only through the dispatch below once hasAvx2Fma has returned
// true.
ADSP_TARGET_WIDE void accumulateChannelsWide (float* a, const float* x, const float* f, size_t bins, uint32_t c) noexcept
{
    accumulateChannelsBody<8> (a, x, f, bins, c);
}
ADSP_TARGET_WIDE void accumulateBinsWide (float* a, const float* x, const float* f, size_t bins) noexcept
{
    multiplyAddRun<8> (a, x, f, bins);
}
ADSP_TARGET_WIDE void decodeChannelsWide (float* t, const float* s, const float* d, size_t bins, uint32_t c) noexcept
{
    decodeChannelsBody<8> (t, s, d, bins, c);
}
#endif

} // namespace

void PartitionedConvolver::accumulateChannels (float* accumulator, const float* x, const float* filter,
                                               uint32_t bins, uint32_t channels) noexcept
{
#if ADSP_HAS_WIDE_TARGET
    // The processor check runs on each call, so the same build serves processors with and without
    // AVX2.
    if (CpuFeatures::hasAvx2Fma())
        return accumulateChannelsWide (accumulator, x, filter, bins, channels);
#endif
    accumulateChannelsBody<4> (accumulator, x, filter, bins, channels);
}

void PartitionedConvolver::accumulateBins (float* accumulator, const float* x, const float* filter,
                                           uint32_t bins) noexcept
{
#if ADSP_HAS_WIDE_TARGET
    if (CpuFeatures::hasAvx2Fma())
        return accumulateBinsWide (accumulator, x, filter, bins);
#endif
    multiplyAddRun<4> (accumulator, x, filter, bins);
}

void PartitionedConvolver::decodeChannels (float* target, const float* field, const float* decoder,
                                           uint32_t bins, uint32_t channels) noexcept
{
#if ADSP_HAS_WIDE_TARGET
    if (CpuFeatures::hasAvx2Fma())
        return decodeChannelsWide (target, field, decoder, bins, channels);
#endif
    decodeChannelsBody<4> (target, field, decoder, bins, channels);
}

} // namespace adsp
