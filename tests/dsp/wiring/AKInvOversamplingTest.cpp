/*
 * Tests a float converter that takes host-rate audio down through half-band 2x stages to an
 * internal rate and back up again. The helpers build a converter in a fixed order: construct it
 * with 2 channels, call addProductStages, then call initProcessing. They then feed a mono signal
 * through processSamplesDown and processSamplesUp, one host block at a time. The internal and
 * output streams are compared with textbook decimation and interpolation built from each stage's
 * own coefficients. The tests also check tap counts, latencies, impulse timing, band limits, the
 * state before initialisation, reset, zero stages, and agreement between the baseline and wide
 * kernels.
 */
#include "dsp/wiring/AKInvOversampling.h"
#include "dsp/CpuFeatures.h"
#include "dsp/wiring/Oversampling2TimesEquirippleFIR.h"
#include "support/RestoreKernelChoice.h"
#include "support/ErrorStatistics.h"
#include "support/SeededNoise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <vector>

namespace
{
using Converter = AKInvOversampling<float>;
using Stage2x = Oversampling2TimesEquirippleFIR<float>;
using Signal = std::vector<double>;
using testsupport::decibels;
using testsupport::rms;

// dynamic_cast to a reference throws std::bad_cast when the stage at that index is not an
// equiripple 2x stage, so an unexpected stage type stops the test here.
const Stage2x& twoTimesStage (const Converter& converter, size_t index)
{
    return dynamic_cast<const Stage2x&> (converter.getStage (index));
}

// The phase starts at zero. The default amplitude of 0.5 leaves headroom below full scale for the
// filters' ripple.
Signal sine (size_t length, double frequency, double rate, double amplitude = 0.5)
{
    Signal s (length);
    for (size_t i = 0; i < length; ++i)
        s[i] = amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * frequency * (double) i / rate);
    return s;
}

// Textbook forms: filter at the high rate, then keep every other sample; or stuff zeros,
// double, then filter.
Signal naiveDecimate (const Signal& x, const std::vector<float>& h)
{
    // Each output is y[j] = sum of h[m]·x[2j−m], which filters at the high rate and keeps the
    // even-indexed samples. The bound m <= 2j treats samples before the start as silence, as a
    // freshly initialised converter does. With an odd input length the last sample is dropped.
    Signal y (x.size() / 2, 0.0);
    for (size_t j = 0; j < y.size(); ++j)
        for (size_t m = 0; m < h.size() && m <= 2 * j; ++m)
            y[j] += (double) h[m] * x[2 * j - m];
    return y;
}

Signal naiveInterpolate (const Signal& b, const std::vector<float>& h)
{
    // A tap contributes only when t−m is even, which skips the stuffed zeros; the factor 2
    // restores the gain that zero stuffing halves. For example, t = 3 takes b[1] through h[1] and
    // b[0] through h[3].
    Signal z (b.size() * 2, 0.0);
    for (size_t t = 0; t < z.size(); ++t)
        for (size_t m = 0; m < h.size() && m <= t; ++m)
            if ((t - m) % 2 == 0)
                z[t] += (double) h[m] * 2.0 * b[(t - m) / 2];
    return z;
}

struct RunResult
{
    Signal internal; // every internal block, concatenated
    Signal output; // every host output block, concatenated
};

// Runs a mono signal (on both channels) through down, identity, up in the given block
// sizes, cycling through them.
RunResult runConverter (Converter& converter, const Signal& input, const std::vector<size_t>& blockSizes)
{
    // The host buffer is sized for the largest block because every call uses a sub-block of it.
    size_t maxBlock = 0;
    for (auto b : blockSizes)
        maxBlock = std::max (maxBlock, b);
    juce::AudioBuffer<float> host (2, (int) maxBlock);
    RunResult result;

    size_t pos = 0, which = 0;
    while (pos < input.size())
    {
        // Block sizes are used in turn and the last block is clipped to the remaining input: 6000
        // samples in blocks of 512 give eleven full blocks and a final 368.
        const auto n = std::min (blockSizes[which++ % blockSizes.size()], input.size() - pos);
        // Both channels carry the same signal, so any difference between channels in the internal
        // block means the channels were processed differently.
        for (int ch = 0; ch < 2; ++ch)
            for (size_t i = 0; i < n; ++i)
                host.setSample (ch, (int) i, (float) input[pos + i]);

        // The sub-block limits the converter to exactly n samples rather than the whole buffer.
        auto block = juce::dsp::AudioBlock<float> (host).getSubBlock (0, n);
        // The internal block's length need not be n / factor on every call, so its samples are
        // appended and compared only as one stream.
        auto internal = converter.processSamplesDown (block);
        for (size_t i = 0; i < internal.getNumSamples(); ++i)
        {
            EXPECT_EQ (internal.getSample (0, (int) i), internal.getSample (1, (int) i));
            result.internal.push_back (internal.getSample (0, (int) i));
        }
        // The up path writes in place over the host block. The internal block is left untouched in
        // between, so the round trip isolates the converter.
        converter.processSamplesUp (block);
        for (size_t i = 0; i < n; ++i)
            result.output.push_back (host.getSample (0, (int) i));
        pos += n;
    }
    return result;
}

// The converter stays inert unless initProcessing runs after the stages are added, as the test
// that skips it shows.
std::unique_ptr<Converter> makeConverter (size_t numStages, size_t maxBlock)
{
    auto converter = std::make_unique<Converter> (2);
    converter->addProductStages (numStages);
    converter->initProcessing (maxBlock);
    return converter;
}
}

TEST (AKInvOversampling, StageDesignsHaveTheExpectedTapCountsAndLatencies)
{
    auto converter = makeConverter (2, 512);

    struct Expected
    {
        size_t stage, up, down;
        float stageLatency;
    };
    for (auto e : { Expected { 0, 75, 51, 62.0f }, Expected { 1, 35, 23, 28.0f } })
    {
        SCOPED_TRACE (e.stage);
        const auto& stage = twoTimesStage (*converter, e.stage);
        EXPECT_EQ (stage.getCoefficientsUp().size(), e.up);
        EXPECT_EQ (stage.getCoefficientsDown().size(), e.down);
        // Each figure equals the sum of the two filters' half-lengths: (75−1)/2 + (51−1)/2 = 62,
        // and (35−1)/2 + (23−1)/2 = 28.
        EXPECT_FLOAT_EQ (stage.getLatencyInSamples(), e.stageLatency);

        for (const auto* coefficients : { &stage.getCoefficientsUp(), &stage.getCoefficientsDown() })
        {
            // For odd lengths, size/2 is the centre index, for example 37 for 75 taps. A half-band
            // centre tap is 0.5.
            const auto half = coefficients->size() / 2;
            EXPECT_NEAR ((*coefficients)[half], 0.5f, 1e-6f);
            // Half-band: every tap an even, non-zero distance from the centre is zero.
            for (size_t k = 2; k <= half; k += 2)
                EXPECT_EQ ((*coefficients)[half - k], 0.0f) << "tap " << k << " before the centre";
        }
    }

    struct Latency
    {
        size_t stages;
        float internal;
        int host;
        size_t factor;
    };
    // The figures fit this rule: internal latency is the sum of each stage's latency divided by
    // that stage's ratio to the internal rate, and host latency is internal × factor + factor − 1.
    // For two stages, 62/2 + 28/4 = 38, and 38·4 + 3 = 155.
    for (auto l : { Latency { 1, 31.0f, 62 + 1, 2 }, Latency { 2, 38.0f, 152 + 3, 4 } })
    {
        SCOPED_TRACE (l.stages);
        auto c = makeConverter (l.stages, 64);
        EXPECT_EQ (c->getFactor(), l.factor);
        EXPECT_FLOAT_EQ (c->getUncompensatedLatency(), l.internal);
        EXPECT_EQ (c->getLatencyInHostSamples(), l.host);
    }
}

TEST (AKInvOversampling, MatchesTextbookDecimationAndInterpolationForAnyBlockSizes)
{
    const auto input = testsupport::seededNoise<double> (6000, 1234);

    struct Case
    {
        size_t stages;
        std::vector<size_t> blocks;
    };
    for (const auto& c : { Case { 1, { 512 } }, Case { 1, { 1, 17, 511, 3, 64 } },
                           Case { 2, { 1024 } }, Case { 2, { 17, 1, 2, 3, 1023, 511, 5 } } })
    {
        // The irregular block lists put call boundaries in the middle of a factor group; the
        // result must not depend on where they fall.
        SCOPED_TRACE (testing::Message() << c.stages << " stages, first block " << c.blocks.front());
        size_t maxBlock = 0;
        for (auto b : c.blocks)
            maxBlock = std::max (maxBlock, b);
        auto converter = makeConverter (c.stages, maxBlock);
        const auto result = runConverter (*converter, input, c.blocks);

        // Down: the last stage first, the one next to the internal rate last.
        Signal expectedInternal = input;
        // The post-decrement loop visits s = stages−1 down to 0.
        for (size_t s = c.stages; s-- > 0;)
            expectedInternal = naiveDecimate (expectedInternal, twoTimesStage (*converter, s).getCoefficientsDown());

        // Only whole groups of host samples yield internal samples: 6000/2 = 3000 and 6000/4 =
        // 1500.
        const auto grouped = (input.size() / converter->getFactor());
        ASSERT_EQ (result.internal.size(), grouped);
        const auto down = testsupport::compareSignals (result.internal, expectedInternal, grouped);
        // The bounds allow for float rounding in the converter against the double-precision
        // reference.
        EXPECT_LT (down.maxError(), 2e-6);
        EXPECT_LT (down.rmsError(), 3e-7);

        Signal expectedOutput = expectedInternal;
        for (size_t s = 0; s < c.stages; ++s)
            expectedOutput = naiveInterpolate (expectedOutput, twoTimesStage (*converter, s).getCoefficientsUp());
        // The residue buffer delays the output by factor - 1 samples.
        expectedOutput.insert (expectedOutput.begin(), converter->getFactor() - 1, 0.0);

        // The up path writes back every host sample, so the output is exactly as long as the
        // input.
        ASSERT_EQ (result.output.size(), input.size());
        const auto up = testsupport::compareSignals (result.output, expectedOutput, input.size());
        EXPECT_LT (up.maxError(), 5e-6);
        EXPECT_LT (up.rmsError(), 1e-6);
    }
}

TEST (AKInvOversampling, ImpulsePeakArrivesAtTheAnnouncedLatency)
{
    // Offsets 0 to 3 place the impulse at every phase of a four-sample group, so the announced
    // latency must hold for every phase.
    for (size_t stages : { 1u, 2u })
        for (size_t offset = 0; offset < 4; ++offset)
        {
            SCOPED_TRACE (testing::Message() << stages << " stages, impulse at " << 100 + offset);
            auto converter = makeConverter (stages, 256);
            Signal input (1000, 0.0);
            input[100 + offset] = 1.0;
            const auto output = runConverter (*converter, input, { 37, 256, 5 }).output;

            size_t peak = 0;
            for (size_t i = 0; i < output.size(); ++i)
                if (std::abs (output[i]) > std::abs (output[peak]))
                    peak = i;
            // The largest-magnitude sample must land exactly the announced number of host samples
            // after the impulse.
            EXPECT_EQ ((int) peak - (int) (100 + offset), converter->getLatencyInHostSamples());
            // Band-limiting to the internal rate's band spreads the impulse: about 1 / factor.
            EXPECT_GT (output[peak], 0.8 / (double) converter->getFactor());
        }
}

TEST (AKInvOversampling, KeepsTheAudibleBandAndRejectsWhatTheInternalRateCannotCarry)
{
    // A 1 kHz tone survives down+up almost untouched at both host rates.
    struct Passband
    {
        double hostRate;
        size_t stages;
    };
    for (auto p : { Passband { 96000.0, 1 }, Passband { 192000.0, 2 } })
    {
        SCOPED_TRACE (p.hostRate);
        // Half a second of host samples.
        const size_t length = (size_t) p.hostRate / 2;
        const auto input = sine (length, 1000.0, p.hostRate);
        auto converter = makeConverter (p.stages, 512);
        const auto output = runConverter (*converter, input, { 512, 333 }).output;

        const auto latency = (size_t) converter->getLatencyInHostSamples();
        Signal error (length);
        // The output is shifted back by the latency so that it lines up with the input it came
        // from.
        for (size_t i = latency; i < length; ++i)
            error[i] = output[i] - input[i - latency];
        // The first latency + 1000 samples, which include the start-up transient, are left out of
        // both RMS figures.
        const auto skip = latency + 1000;
        const auto errorDecibels = decibels (rms (error, skip, length) / rms (input, skip, length));
        std::cout << "[ measured ] 1 kHz round trip at " << p.hostRate << " Hz: error " << errorDecibels << " dB\n";
        EXPECT_LT (errorDecibels, -50.0);
    }

    // 30 kHz at 96 kHz lies above the 24 kHz Nyquist limit of the internal rate.
    const auto tone = sine (48000, 30000.0, 96000.0);
    auto converter = makeConverter (1, 512);
    const auto internal = runConverter (*converter, tone, { 512 }).internal;
    // At factor 2, skipping 500 internal samples and 1000 host samples covers the same stretch of
    // time.
    const auto leakDecibels = decibels (rms (internal, 500, internal.size()) / rms (tone, 1000, tone.size()));
    std::cout << "[ measured ] 30 kHz at 96 kHz in the internal signal: " << leakDecibels << " dB\n";
    EXPECT_LT (leakDecibels, -55.0);
}

TEST (AKInvOversampling, DoesNothingBeforeInitProcessing)
{
    Converter converter (2);
    converter.addProductStages (1);
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    buffer.setSample (0, 3, 0.25f);
    juce::dsp::AudioBlock<float> block (buffer);

    // Before initProcessing the down path yields an empty block, and the up path leaves the host
    // samples as they were.
    EXPECT_EQ (converter.processSamplesDown (block).getNumSamples(), 0u);
    converter.processSamplesUp (block);
    EXPECT_EQ (buffer.getSample (0, 3), 0.25f);
}

TEST (AKInvOversampling, ResetForgetsEarlierSignal)
{
    auto converter = makeConverter (2, 128);
    // An odd length with blocks of 128 and 3 leaves part of a group and filter history behind,
    // which is what reset has to clear.
    runConverter (*converter, testsupport::seededNoise<double> (1001, 7), { 128, 3 });
    converter->reset();
    const auto output = runConverter (*converter, Signal (512, 0.0), { 128 }).output;
    // The comparison is exact: any remaining state would show as a non-zero sample.
    for (auto v : output)
        ASSERT_EQ (v, 0.0);
}

TEST (AKInvOversampling, DummyStageLeavesTheSignalUnchanged)
{
    auto converter = makeConverter (0, 64);
    // With no stages the factor is 1 and there is no delay, so both streams must equal the input
    // to float precision.
    EXPECT_EQ (converter->getFactor(), 1u);
    EXPECT_EQ (converter->getLatencyInHostSamples(), 0);
    const auto input = testsupport::seededNoise<double> (300, 99);
    const auto result = runConverter (*converter, input, { 64, 7 });
    for (size_t i = 0; i < input.size(); ++i)
    {
        ASSERT_FLOAT_EQ ((float) result.internal[i], (float) input[i]);
        ASSERT_FLOAT_EQ ((float) result.output[i], (float) input[i]);
    }
}

TEST (AKInvOversampling, BaselineKernelsMatchTheWideOnes)
{
    // Without AVX2 and FMA both converters would run the same kernels, so the comparison would
    // prove nothing.
    if (! adsp::CpuFeatures::cpuHasAvx2Fma())
        GTEST_SKIP() << "this CPU runs the baseline kernels only";
    const testsupport::RestoreKernelChoice restore;

    const auto input = testsupport::seededNoise<double> (5000, 99);
    const std::vector<size_t> blocks { 37, 512, 1, 200, 1023 };
    for (size_t stages : { 1u, 2u })
    {
        SCOPED_TRACE (testing::Message() << stages << " stages");
        // Each converter is made and run right after its kernel choice is set.
        adsp::CpuFeatures::forceBaseline (false);
        auto wide = makeConverter (stages, 1024);
        const auto a = runConverter (*wide, input, blocks);
        adsp::CpuFeatures::forceBaseline (true);
        auto baseline = makeConverter (stages, 1024);
        const auto b = runConverter (*baseline, input, blocks);
        // The same terms in the same order; only fused multiply-adds may round differently.
        ASSERT_EQ (a.internal.size(), b.internal.size());
        ASSERT_EQ (a.output.size(), b.output.size());
        EXPECT_LT (testsupport::compareSignals (a.internal, b.internal).maxError(), 1e-6);
        EXPECT_LT (testsupport::compareSignals (a.output, b.output).maxError(), 1e-6);
    }
}
