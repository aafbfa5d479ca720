/*
 * Tests PartitionedConvolver's pieces one at a time by driving its calls in the order a frame
 * needs them. Filter spectra are written straight into the filter slots from a reference DFT, and
 * the outputs are compared with direct convolution in double. The head test runs update, forward
 * transform and accumulate per frame, then inverts each channel itself. TailRig runs long steps
 * the same way: read the previous step's output, shift the windows, write input, then complete the
 * step or accumulate a share of the partitions. Further tests cover geometry, partition sharing,
 * reset, PartitionedSpectra rotation and the complex multiply-accumulate kernels.
 */
#include "dsp/PartitionedConvolver.h"
#include "dsp/RenderDataBlock.h"
#include "renderdata/ReferenceDft.h"
#include "support/ErrorStatistics.h"
#include "support/SeededNoise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using adsp::PartitionedConvolver;
using adsp::PartitionedSpectra;

namespace
{

// y = x * h, truncated to x's length.
std::vector<double> convolve (const std::vector<float>& x, const std::vector<float>& h, size_t delay = 0)
{
    // Samples before `delay` stay zero. Within the loop t >= delay, so t - delay never wraps and
    // limits the taps to those already reached.
    std::vector<double> y (x.size(), 0.0);
    for (size_t t = delay; t < x.size(); ++t)
        for (size_t m = 0; m < h.size() && m <= t - delay; ++m)
            y[t] += double (h[m]) * x[t - delay - m];
    return y;
}

// Copies raw interleaved floats; the slot must hold at least spectrum.size() floats.
void setSpectrum (float* slot, const std::vector<float>& spectrum)
{
    std::memcpy (slot, spectrum.data(), spectrum.size() * sizeof (float));
}

} // namespace

TEST (PartitionedConvolver, GeometryOfTheRenderersConvolvers)
{
    struct Row
    {
        uint32_t b;
        uint32_t w;
        uint32_t fft;
        uint32_t bins;
    };
    for (const auto& row : { Row { 64, 4, 256, 129 }, Row { 192, 3, 512, 257 } })
    {
        // For b = 64, f = 256 and ceil(256 / 64) = 4 window steps, bins 256 / 2 + 1 = 129. For b =
        // 192, f = 512, ceil(512 / 192) = 3 and bins 257.
        const uint32_t f = 2 * row.b + 128;
        PartitionedConvolver head ((f + row.b - 1) / row.b, 10, int32_t (row.b), f, 16);
        EXPECT_EQ (head.windowSteps(), row.w);
        EXPECT_EQ (head.fftSize(), row.fft);
        EXPECT_EQ (head.bins(), row.bins);
    }
    // b = 64, PH = 10: tail step 640, D = 1024, FFT 2048 (radix 4).
    const uint32_t d = uint32_t (adsp::RenderDataBlock::nextPowerOfTwo (640));
    PartitionedConvolver tail (2, 5, 640, 2 * d, 1);
    EXPECT_EQ (tail.fftSize(), 2048u);
    EXPECT_EQ (tail.halfSize(), 1024u);
    EXPECT_EQ (tail.transform().radix(), 4u);

    // Argument sets that must be rejected: zero partitions, a step of 200 with an FFT of 256, and
    // an FFT size of 384.
    EXPECT_THROW (PartitionedConvolver (2, 0, 64, 256, 1), std::invalid_argument);
    EXPECT_THROW (PartitionedConvolver (2, 1, 200, 256, 1), std::invalid_argument);
    EXPECT_THROW (PartitionedConvolver (2, 1, 64, 384, 1), std::invalid_argument);
}

TEST (PartitionedConvolver, HeadStepEqualsDirectConvolution)
{
    // Per sound-field channel n: y_n = sum over inputs i and partitions j of h(i, j, n) * x_i,
    // partition j delayed by j steps. Filters are b taps long, as the head's partitions are.
    for (uint32_t b : { 64u, 192u })
    {
        SCOPED_TRACE (b);
        const uint32_t f = 2 * b + 128, partitions = 3, channels = 4, frames = 12;
        PartitionedConvolver conv ((f + b - 1) / b, partitions, int32_t (b), f, channels);
        adsp::ReferenceDft dft (f);
        testsupport::NoiseSource noise (b);

        std::vector<std::vector<std::vector<float>>> h (2, std::vector<std::vector<float>> (partitions * channels));
        for (uint32_t i = 0; i < 2; ++i)
            for (uint32_t j = 0; j < partitions; ++j)
                for (uint32_t n = 0; n < channels; ++n)
                {
                    h[i][j * channels + n] = noise.take (b);
                    const auto s = dft.transformToFloat (h[i][j * channels + n]);
                    // Inside slot j, channel n's spectrum starts 2 * n * bins floats in, channels
                    // laid out one after another as interleaved real and imaginary pairs.
                    setSpectrum (conv.filters (i).slot (j) + 2 * size_t (n) * conv.bins(), s);
                }

        const auto x0 = noise.take (size_t (b) * frames);
        const auto x1 = noise.take (size_t (b) * frames);
        std::vector<std::vector<float>> out (channels, std::vector<float> (x0.size()));
        std::vector<float> spectrum (2 * size_t (f)), time (f);
        for (uint32_t frame = 0; frame < frames; ++frame)
        {
            // Per frame the order is: move b new samples into the windows, transform them,
            // accumulate against all partitions, then invert.
            conv.updateWindows (x0.data() + frame * b, x1.data() + frame * b);
            conv.forwardTransforms();
            conv.accumulateInputs();
            for (uint32_t n = 0; n < channels; ++n)
            {
                std::memcpy (spectrum.data(), conv.accumulator (0) + 2 * size_t (n) * conv.bins(),
                             2 * size_t (conv.bins()) * sizeof (float));
                conv.transform().inverse (spectrum.data(), time.data());
                // Only the last b samples of the f-point inverse are kept, e.g. samples 192..255
                // for b = 64, f = 256; these form frame `frame` of output channel n.
                std::copy (time.begin() + (f - b), time.end(), out[n].begin() + frame * b);
            }
        }

        testsupport::ErrorStatistics stats;
        for (uint32_t n = 0; n < channels; ++n)
        {
            std::vector<double> want (x0.size(), 0.0);
            for (uint32_t j = 0; j < partitions; ++j)
            {
                // Partition j holds taps j*b .. j*b + b - 1 of the full filter, hence the delay of
                // j frames.
                const auto a = convolve (x0, h[0][j * channels + n], size_t (j) * b);
                const auto c = convolve (x1, h[1][j * channels + n], size_t (j) * b);
                for (size_t t = 0; t < want.size(); ++t)
                    want[t] += a[t] + c[t];
            }
            for (size_t t = 0; t < want.size(); ++t)
                stats.add (out[n][t], want[t]);
        }
        EXPECT_LT (stats.maxError(), 2e-5 * stats.referencePeak());
        EXPECT_LT (stats.rmsError(), 3e-6 * stats.referencePeak());
    }
}

namespace
{

// Drives a tail convolver as the renderer does, frame by frame, and returns the tail output
// stream of each ear (the output of a long step is read during the next one).
struct TailRig
{
    // step is PH frames of b samples; half is the next power of two at or above step, and the FFT
    // is twice half. `next` is the partition the next shared frame starts at.
    uint32_t b, headPartitions, partitions, step, half;
    PartitionedConvolver conv;
    int32_t next = 1;

    TailRig (uint32_t frame, uint32_t ph, uint32_t pt)
        : b (frame), headPartitions (ph), partitions (pt), step (ph * frame),
          half (uint32_t (adsp::RenderDataBlock::nextPowerOfTwo (ph * frame))),
          conv (2, pt, int32_t (ph * frame), 2 * half, 1)
    {
    }

    void frame (const float* x0, const float* x1, float* out0, float* out1)
    {
        // Reads first: the samples at half + position belong to the step completed before, which
        // gives the one-step delay.
        std::copy_n (conv.transformOutput (0) + half + conv.position(), b, out0);
        std::copy_n (conv.transformOutput (1) + half + conv.position(), b, out1);
        // Position 0 marks the first frame of a new long step, so the windows shift before its
        // first samples are written.
        if (conv.position() == 0)
            conv.shiftLongStepWindows();
        conv.writeLongStepSamples (x0, x1, b);
        if (conv.isLongStepComplete())
        {
            // Partition 0 is handled when the step completes, so sharing restarts at partition 1.
            conv.completeLongStep (1.0f);
            next = 1;
        }
        else
        {
            // Partitions 1..P-1 are spread over the remaining PH - 1 frames; the call returns
            // where the next frame continues.
            next = conv.accumulatePartitionShare (next, headPartitions - 1);
        }
    }
};

} // namespace

TEST (PartitionedConvolver, TailStreamEqualsDirectConvolutionOfTheInputSum)
{
    // b = 64, PH = 3: step 192, D = 256; 5 partitions of 192 taps per ear.
    TailRig rig (64, 3, 5);
    adsp::ReferenceDft dft (2 * rig.half);
    testsupport::NoiseSource noise (11);
    std::vector<std::vector<float>> filter (2);
    for (uint32_t e = 0; e < 2; ++e)
        for (uint32_t k = 0; k < rig.partitions; ++k)
        {
            // Each partition is one step of taps transformed at 2 * half = 512 points;
            // concatenated they form a 960-tap filter per ear.
            const auto taps = noise.take (rig.step);
            setSpectrum (rig.conv.filters (e).slot (k), dft.transformToFloat (taps));
            filter[e].insert (filter[e].end(), taps.begin(), taps.end());
        }

    const size_t length = size_t (rig.step) * 9;
    const auto x0 = noise.take (length);
    const auto x1 = noise.take (length);
    // Both inputs pass through the same filter for each ear, so the reference convolves their sum.
    std::vector<float> sum (length);
    for (size_t t = 0; t < length; ++t)
        sum[t] = x0[t] + x1[t];

    std::vector<float> out0 (length), out1 (length);
    for (size_t t = 0; t < length; t += rig.b)
        rig.frame (x0.data() + t, x1.data() + t, out0.data() + t, out1.data() + t);

    testsupport::ErrorStatistics stats;
    for (uint32_t e = 0; e < 2; ++e)
    {
        // One long step of delay: what enters during step s leaves during step s + 1.
        const auto want = convolve (sum, filter[e], rig.step);
        const auto& got = e == 0 ? out0 : out1;
        for (size_t t = 0; t < length; ++t)
            stats.add (got[t], want[t]);
    }
    EXPECT_LT (stats.maxError(), 3e-5 * stats.referencePeak());
    EXPECT_LT (stats.rmsError(), 5e-6 * stats.referencePeak());
}

TEST (PartitionedConvolver, LongStepFrameAccumulatesOnlyPartitionZero)
{
    // Filter partition p is the constant (p + 1): accumulators then show which partitions ran.
    TailRig rig (64, 3, 4);
    for (uint32_t e = 0; e < 2; ++e)
        for (uint32_t k = 0; k < rig.partitions; ++k)
        {
            float* slot = rig.conv.filters (e).slot (k);
            for (uint32_t i = 0; i < rig.conv.bins(); ++i)
            {
                slot[2 * i] = float (k + 1);
                slot[2 * i + 1] = 0.0f;
            }
        }

    testsupport::NoiseSource noise (5);
    const uint32_t bins = rig.conv.bins();
    std::vector<float> dummy (rig.b);
    auto feed = [&] {
        const auto a = noise.take (rig.b), c = noise.take (rig.b);
        rig.frame (a.data(), c.data(), dummy.data(), dummy.data());
    };

    auto expectScaled = [&] (const float* got, const float* spectrum, float scale, const char* what) {
        for (uint32_t i = 0; i < 2 * bins; ++i)
            ASSERT_NEAR (got[i], spectrum[i] * scale, 1e-4f) << what << " at " << i;
    };

    // First long step (3 frames); the last one completes it.
    feed();
    feed();
    feed();
    // After three frames the step is complete: position wraps to 0 and sharing restarts at 1.
    ASSERT_EQ (rig.conv.position(), 0u);
    ASSERT_EQ (rig.next, 1);
    const float* newest = rig.conv.delayLine (0).slot (1); // after the rotation
    for (uint32_t e = 0; e < 2; ++e)
    {
        // Partition 0 is 1 in every bin, so the transform input equals the newest spectrum
        // exactly, and the untouched accumulators show no other partition ran.
        expectScaled (rig.conv.transformInput (e), newest, 1.0f, "partition 0 only");
        for (uint32_t i = 0; i < 2 * bins; ++i)
            ASSERT_EQ (rig.conv.accumulator (e)[i], 0.0f);
    }

    // Two frames share partitions 1..3: ceil(3 / 2) = 2 each: 1, 2 then 3. Slot 1 holds the
    // step's spectrum, older slots are zero after construction.
    feed();
    // Partition 1 is 2 and multiplies slot 1, partition 2 multiplies slot 2, which is still zero,
    // so the sum is twice slot 1.
    EXPECT_EQ (rig.next, 3);
    for (uint32_t e = 0; e < 2; ++e)
        expectScaled (rig.conv.accumulator (e), rig.conv.delayLine (0).slot (1), 2.0f, "partitions 1 and 2");
    feed();
    // The fifth frame takes partition 3, the last, and -1 reports that nothing is left to share.
    EXPECT_EQ (rig.next, -1);
}

TEST (PartitionedConvolver, ResetSilencesTheFirstLongStepsOutput)
{
    TailRig rig (64, 2, 3);
    testsupport::NoiseSource noise (9);
    for (uint32_t e = 0; e < 2; ++e)
        for (uint32_t k = 0; k < rig.partitions; ++k)
        {
            // Random floats serve as filter spectra; only nonzero output matters here, not its
            // value.
            const auto s = noise.take (rig.conv.filters (e).slotFloats());
            setSpectrum (rig.conv.filters (e).slot (k), s);
        }

    std::vector<float> out0 (rig.b), out1 (rig.b);
    auto frameOf = [&] {
        const auto a = noise.take (rig.b), c = noise.take (rig.b);
        rig.frame (a.data(), c.data(), out0.data(), out1.data());
    };
    for (int i = 0; i < 9; ++i)
        frameOf();
    // Nine frames of PH = 2 cover several steps, so output must be nonzero before the reset.
    ASSERT_GT (std::fabs (out0[3]) + std::fabs (out1[5]), 0.0f);

    rig.conv.reset();
    // TailRig keeps `next` outside the convolver, so the reset must be repeated here.
    rig.next = 1;
    // For the first long step after reset, PH frames, every output sample must be exactly zero.
    for (uint32_t i = 0; i < rig.headPartitions; ++i)
    {
        frameOf();
        for (uint32_t t = 0; t < rig.b; ++t)
        {
            ASSERT_EQ (out0[t], 0.0f);
            ASSERT_EQ (out1[t], 0.0f);
        }
    }
    // The filters survive the reset: the step after does produce output again.
    frameOf();
    EXPECT_GT (std::fabs (out0[1]) + std::fabs (out1[2]), 0.0f);
}

TEST (PartitionedSpectra, RotateMovesTheLastSlotToTheFront)
{
    // Four slots of 12 floats each, as slotFloats() confirms at the end.
    PartitionedSpectra s (3, 4, 2);
    for (uint32_t i = 0; i < 4; ++i)
        s.slot (i)[0] = float (i);
    s.rotate();
    EXPECT_EQ (s.slot (0)[0], 3.0f);
    EXPECT_EQ (s.slot (1)[0], 0.0f);
    EXPECT_EQ (s.slot (3)[0], 2.0f);
    // Rotates only slots 0 and 1: [3, 0, 1, 2] becomes [0, 3, 1, 2], slots 2 and 3 unchanged.
    s.rotate (2); // only the first two: [0, 3, 1, 2]
    EXPECT_EQ (s.slot (0)[0], 0.0f);
    EXPECT_EQ (s.slot (1)[0], 3.0f);
    EXPECT_EQ (s.slot (2)[0], 1.0f);
    s.clear();
    EXPECT_EQ (s.slot (1)[0], 0.0f);
    EXPECT_EQ (s.slotFloats(), 12u);
}

TEST (PartitionedConvolver, KernelsComputeComplexMultiplyAccumulate)
{
    // Odd bin counts exercise the vector loops' remainders.
    testsupport::NoiseSource noise (2);
    for (uint32_t bins : { 1u, 7u, 129u, 257u })
    {
        const uint32_t channels = 3;
        // x is one spectrum, f and acc hold three channels of spectra laid out one after another.
        const auto x = noise.take (2 * bins);
        const auto f = noise.take (2 * size_t (channels) * bins);
        auto acc = noise.take (2 * size_t (channels) * bins);
        const auto before = acc;
        // accumulateChannels adds x times each channel's f into that channel's accumulator.
        PartitionedConvolver::accumulateChannels (acc.data(), x.data(), f.data(), bins, channels);

        std::vector<float> target (2 * bins, 0.5f);
        // decodeChannels adds the sum over channels of f times `before` into target, which starts
        // at 0.5.
        PartitionedConvolver::decodeChannels (target.data(), f.data(), before.data(), bins, channels);

        auto single = before;
        // accumulateBins does one channel only, so it must match channel 0 of accumulateChannels.
        PartitionedConvolver::accumulateBins (single.data(), x.data(), f.data(), bins);

        for (uint32_t k = 0; k < bins; ++k)
        {
            // Start at 0.5 because target was filled with 0.5 before decoding added to it.
            double dr = 0.5, di = 0.5;
            for (uint32_t n = 0; n < channels; ++n)
            {
                const size_t i = 2 * (size_t (n) * bins + k);
                const double wr = double (x[2 * k]) * f[i] - double (x[2 * k + 1]) * f[i + 1];
                const double wi = double (x[2 * k]) * f[i + 1] + double (x[2 * k + 1]) * f[i];
                ASSERT_NEAR (acc[i], before[i] + wr, 1e-5);
                ASSERT_NEAR (acc[i + 1], before[i + 1] + wi, 1e-5);
                dr += double (f[i]) * before[i] - double (f[i + 1]) * before[i + 1];
                di += double (f[i]) * before[i + 1] + double (f[i + 1]) * before[i];
            }
            ASSERT_NEAR (target[2 * k], dr, 1e-5);
            ASSERT_NEAR (target[2 * k + 1], di, 1e-5);
            ASSERT_NEAR (single[2 * k], acc[2 * k], 1e-6); // channel 0 alone
        }
    }
}
