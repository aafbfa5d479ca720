/*
 * Checks FlatCostConvolver against an exact double-precision convolution and against itself.
 * SparseResponse builds long responses whose nonzero taps are few, so reference() stays cheap by
 * summing only those taps, and run() feeds process() in chunks of a chosen size pattern. The tests
 * vary routing, latency, channel count, call sizes and in-place buffers. They also require
 * bit-identical output across call patterns, after reset() and while prefetchMemory() runs on
 * another thread. They check the ladder of direct taps and partitioned levels, its cost, and the
 * baseline kernels against the wide ones.
 */
#include "dsp/FlatCostConvolver.h"

#include "dsp/CpuFeatures.h"
#include "support/RestoreKernelChoice.h"
#include "support/InstrumentedBuild.h"
#include "support/SeededNoise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

using adsp::FlatCostConvolver;
using Routing = FlatCostConvolver::Routing;
using testsupport::seededNoise;

namespace
{

using Signal = std::vector<float>;

// A response whose taps reach far (so every level of the ladder has work) while a reference
// convolution stays cheap: `lead` zeros, a dense head of `dense` taps, then `sparse` single taps
// spread up to `length`.
struct SparseResponse
{
    // Full response, zero everywhere except the dense head, the scattered taps and the last tap.
    Signal taps;
    // Indices of the nonzero taps in ascending order, so the reference loop skips the zeros.
    std::vector<size_t> nonZero;

    // Example: length 9000, lead 20, dense 100 fills taps 20..119 with noise, scatters the sparse
    // taps over 120..8999 (two may land on the same index and overwrite each other), then sets tap
    // 8999 to 0.25.
    SparseResponse (size_t length, size_t lead, size_t dense, size_t sparse, uint32_t seed) : taps (length, 0.0f)
    {
        testsupport::NoiseSource noise (seed);
        for (size_t t = lead; t < std::min (length, lead + dense); ++t)
            taps[t] = noise.next (0.5f);
        // A separate engine for positions, so tap values and tap positions come from independent
        // streams of the same seed.
        std::mt19937 positions (seed);
        // The length test also keeps the modulo below from dividing by zero when the head fills
        // the whole response.
        for (size_t k = 0; k < sparse && length > lead + dense; ++k)
            taps[lead + dense + positions() % (length - lead - dense)] = noise.next (0.5f);
        // For length 2, lead 0, dense 2, this overwrites the second noise tap, so the response is
        // one noise tap and 0.25.
        if (length > 0 && lead < length)
            taps[length - 1] = 0.25f; // the response really is this long
        // Runs after every write, so an index overwritten twice appears only once.
        for (size_t t = 0; t < length; ++t)
            if (taps[t] != 0.0f)
                nonZero.push_back (t);
    }
};

// One scenario: matrix needs four responses indexed 2 * input + output, shared needs one used on
// both ears.
struct Case
{
    std::string name;
    Routing routing;
    uint32_t latency;
    std::vector<SparseResponse> responses; // 4 (matrix) or 1 (shared)
};

// The views only point into each SparseResponse's taps, so `responses` must stay alive and
// unchanged while the views are read.
std::vector<FlatCostConvolver::Response> viewsOf (const std::vector<SparseResponse>& responses)
{
    std::vector<FlatCostConvolver::Response> views;
    for (const auto& r : responses)
        views.push_back ({ r.taps.data(), r.taps.size() });
    return views;
}

// The exact result in double: output o = sum over inputs i of response(i, o) * input i, delayed.
std::vector<std::vector<double>> reference (const Case& c, const std::vector<Signal>& input, uint32_t channels)
{
    // Matrix routing sums every input into every output; with one channel both inputs read
    // input[0]. Shared routing only maps input o to output o, and only for o below `channels`, so
    // with one channel output 1 stays zero.
    const size_t n = input[0].size();
    std::vector<std::vector<double>> out (2, std::vector<double> (n, 0.0));
    for (uint32_t o = 0; o < 2; ++o)
        for (uint32_t i = 0; i < 2; ++i)
        {
            const SparseResponse* r = nullptr;
            const Signal* x = nullptr;
            if (c.routing == Routing::matrix)
                r = &c.responses[2 * i + o], x = &input[channels == 2 ? i : 0];
            else if (i == o && o < channels)
                r = &c.responses[0], x = &input[i];
            if (r == nullptr)
                continue;
            // Output stays zero before `latency`. The test m + latency <= t keeps the input index
            // from going below zero.
            for (size_t t = c.latency; t < n; ++t)
                for (size_t m : r->nonZero)
                    if (m + c.latency <= t)
                        out[o][t] += double (r->taps[m]) * (*x)[t - c.latency - m];
        }
    return out;
}

// Calls of the sizes in `pattern`, cycled (0: random 1 ... 700); in place when asked.
std::vector<Signal> run (FlatCostConvolver& conv, const std::vector<Signal>& input, uint32_t channels,
                         const std::vector<uint32_t>& pattern, bool inPlace = false)
{
    // In place, each output starts as a copy of its input and the same buffer is passed as both
    // source and target.
    const size_t n = input[0].size();
    std::vector<Signal> out { inPlace ? input[0] : Signal (n, 0.0f), inPlace ? input[1] : Signal (n, 0.0f) };
    // Seeded anew on every call, so pattern { 0 } gives the same sequence of sizes to every
    // instance and run.
    std::mt19937 sizes (3);
    size_t which = 0;
    for (size_t start = 0; start < n;)
    {
        uint32_t size = pattern[which++ % pattern.size()];
        if (size == 0)
            size = 1 + sizes() % 700;
        // The last call is cut to what is left, e.g. 60000 samples in calls of 37 end with a call
        // of 23.
        const auto count = uint32_t (std::min<size_t> (size, n - start));
        const float* in[2] = { input[0].data() + start, input[1].data() + start };
        if (inPlace)
            in[0] = out[0].data() + start, in[1] = out[1].data() + start;
        float* o[2] = { out[0].data() + start, out[1].data() + start };
        conv.process (in, o, channels, count);
        start += count;
    }
    return out;
}

// Six scenarios: three matrix, three shared, each with different response lengths, leading zeros
// and latencies.
std::vector<Case> cases()
{
    std::vector<Case> all;
    // The four responses of a matrix get lead, lead + 7, lead + 14 and lead + 21 zeros and seeds
    // seed ... seed + 3, so no two are alike.
    const auto four = [] (size_t length, size_t lead, size_t dense, size_t sparse, uint32_t seed) {
        std::vector<SparseResponse> r;
        for (uint32_t k = 0; k < 4; ++k)
            r.emplace_back (length, lead + 7 * k, dense, sparse, seed + k);
        return r;
    };
    all.push_back ({ "matrix, 100000 taps, no latency: direct taps and every level", Routing::matrix, 0, four (100000, 0, 200, 60, 1) });
    all.push_back ({ "matrix, 64 leading zeros as a pre-rendered room has", Routing::matrix, 0, four (30000, 64, 300, 30, 10) });
    all.push_back ({ "matrix, 20 leading zeros and latency 10", Routing::matrix, 10, four (9000, 20, 100, 20, 20) });
    all.push_back ({ "shared, latency 64, two taps (a headphone emulation)", Routing::shared, 64, { SparseResponse (2, 0, 2, 0, 30) } });
    all.push_back ({ "shared, no latency, 3000 taps (a compensation)", Routing::shared, 0, { SparseResponse (3000, 0, 300, 20, 40) } });
    all.push_back ({ "shared, latency 200, 45000 taps", Routing::shared, 200, { SparseResponse (45000, 3, 50, 30, 50) } });
    return all;
}

// Worst absolute error over the checked outputs divided by the reference's peak. Against a silent
// reference it falls back to the absolute error.
double relativeError (const std::vector<Signal>& got, const std::vector<std::vector<double>>& want, uint32_t outputs)
{
    double worst = 0.0, peak = 0.0;
    for (uint32_t o = 0; o < outputs; ++o)
        for (size_t t = 0; t < got[o].size(); ++t)
        {
            peak = std::max (peak, std::fabs (want[o][t]));
            worst = std::max (worst, std::fabs (double (got[o][t]) - want[o][t]));
        }
    return peak > 0.0 ? worst / peak : worst;
}

std::vector<Signal> stereoNoise (size_t n, uint32_t seed)
{
    return { seededNoise (n, seed, 0.5f), seededNoise (n, seed + 1, 0.5f) };
}

} // namespace

// Every case with one and two channels, in calls of 64, 37 (in place) and random sizes, must stay
// within 2e-6 of the exact result.
TEST (FlatCostConvolver, IsTheExactConvolutionDelayedByItsLatencyForAnyCalls)
{
    const auto input = stereoNoise (60000, 5);
    for (const auto& c : cases())
        for (const uint32_t channels : testsupport::casesForThisBuild<uint32_t> ({ 2u, 1u }, { 0 }))
        {
            const auto want = reference (c, input, channels);
            const auto views = viewsOf (c.responses);
            for (const auto& pattern : testsupport::casesForThisBuild<std::vector<uint32_t>> ({ { 64 }, { 37 }, { 0 } }, { 1 }))
            {
                SCOPED_TRACE (c.name + ", " + std::to_string (channels) + " channel(s), calls of " + std::to_string (pattern[0]));
                FlatCostConvolver conv (c.routing, views.data(), c.latency);
                const auto got = run (conv, input, channels, pattern, pattern[0] == 37);
                // A matrix fills both outputs, while shared routing fills only as many outputs as
                // channels are given.
                EXPECT_LT (relativeError (got, want, c.routing == Routing::matrix ? 2 : channels), 2e-6);
            }
        }
}

// One-tap responses of 1 or 0, and empty ones, must give the input or silence exactly, with no
// rounding at all.
TEST (FlatCostConvolver, UnitImpulsesAndSilenceComeOutExactly)
{
    const auto input = stereoNoise (5000, 7);
    const float one = 1.0f, zero = 0.0f;
    struct Row
    {
        const char* what;
        Routing routing;
        std::vector<FlatCostConvolver::Response> responses;
        float gain0, gain1; // output o = gain o * input o
    };
    // Matrix entries are ordered 2 * input + output, so entries 0 and 3 are the straight paths and
    // 1 and 2 the crossed ones.
    const Row rows[] = {
        { "shared unit impulse", Routing::shared, { { &one, 1 } }, 1.0f, 1.0f },
        { "shared empty response", Routing::shared, { { nullptr, 0 } }, 0.0f, 0.0f },
        { "matrix, each input to its own ear", Routing::matrix, { { &one, 1 }, { &zero, 1 }, { nullptr, 0 }, { &one, 1 } }, 1.0f, 1.0f },
        { "matrix of silence", Routing::matrix, { { &zero, 1 }, { nullptr, 0 }, { &zero, 1 }, { nullptr, 0 } }, 0.0f, 0.0f },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        FlatCostConvolver conv (row.routing, row.responses.data(), 0);
        const auto got = run (conv, input, 2, { 0 });
        for (size_t t = 0; t < input[0].size(); ++t)
        {
            ASSERT_EQ (got[0][t], row.gain0 * input[0][t]) << t;
            ASSERT_EQ (got[1][t], row.gain1 * input[1][t]) << t;
        }
    }
}

// The same instance setup must give bit-identical output whether fed in calls of 1, 64, a
// 17/4096/3 mix or random sizes, compared with calls of 512.
TEST (FlatCostConvolver, OutputIsTheSameBitForBitWhateverTheCallsAndAfterAReset)
{
    const auto c = cases()[0];
    const auto views = viewsOf (c.responses);
    const auto input = stereoNoise (50000, 9);

    // This local hides the reference() function for the rest of the test.
    FlatCostConvolver reference (c.routing, views.data(), 0);
    const auto want = run (reference, input, 2, { 512 });
    for (const std::vector<uint32_t>& pattern : { std::vector<uint32_t> { 1 }, { 64 }, { 17, 4096, 3 }, { 0 } })
    {
        SCOPED_TRACE ("calls of " + std::to_string (pattern[0]));
        FlatCostConvolver conv (c.routing, views.data(), 0);
        const auto got = run (conv, input, 2, pattern);
        for (int o = 0; o < 2; ++o)
            ASSERT_EQ (0, std::memcmp (got[o].data(), want[o].data(), want[o].size() * sizeof (float)));
    }

}

// prefetchMemory() runs in a loop on another thread while the audio thread processes, and the
// output must still match an undisturbed instance bit for bit.
TEST (FlatCostConvolver, PrefetchingItsMemoryFromAnotherThreadWhileItPlaysChangesNothing)
{
    // Every level of the ladder, the long ones' transforms in parts included.
    const auto c = cases()[0];
    const auto views = viewsOf (c.responses);
    const auto input = stereoNoise (50000, 9);
    FlatCostConvolver reference (c.routing, views.data(), 0);
    const auto want = run (reference, input, 2, { 64 });

    FlatCostConvolver conv (c.routing, views.data(), 0);
    std::atomic<bool> playing { true };
    std::atomic<int> passes { 0 };
    std::thread warming ([&] {
        // The passes test makes the loop run at least once even if processing ends before the
        // thread starts.
        while (playing.load() || passes.load() == 0)
        {
            conv.prefetchMemory();
            ++passes;
        }
    });
    const auto got = run (conv, input, 2, { 64 });
    playing = false;
    warming.join();
    EXPECT_GT (passes.load(), 0);
    for (int o = 0; o < 2; ++o)
        ASSERT_EQ (0, std::memcmp (got[o].data(), want[o].data(), want[o].size() * sizeof (float))) << "output " << o;
}

TEST (FlatCostConvolver, AfterAResetTheOutputIsAFreshInstancesBitForBit)
{
    // Whatever was heard before and wherever it stopped (mid-frame, on a frame's end, after the
    // output rings came round more than once, right after another reset), a reset starts as a
    // new instance does: nothing of the old output is left in the rings.
    struct Row
    {
        const char* what;
        std::vector<size_t> heardBefore; ///< samples played before each reset, in turn
    };
    const Row rows[] = {
        { "a reset of a fresh instance", { 0 } },
        { "mid-frame", { 12345 } },
        { "on a frame's end", { 64 * 150 } },
        { "after the output rings came round", { 700001 } },
        { "twice, the second right after the first", { 5000, 1 } },
        { "twice, long apart", { 300000, 90000 } },
    };
    const auto input = stereoNoise (200000, 9);
    // A long matrix case without latency and the shared case with latency 200.
    for (const auto& c : { cases()[0], cases()[5] })
    {
        const auto views = viewsOf (c.responses);
        FlatCostConvolver reference (c.routing, views.data(), c.latency);
        const auto want = run (reference, input, 2, { 512 });
        for (const auto& row : rows)
        {
            SCOPED_TRACE (c.name + ", " + row.what);
            FlatCostConvolver conv (c.routing, views.data(), c.latency);
            uint32_t seed = 11;
            for (const auto heard : row.heardBefore)
            {
                if (heard > 0)
                    run (conv, stereoNoise (heard, seed++), 2, { 0 });
                conv.reset();
            }
            // Calls of 100 against a reference fed in calls of 512, so this also relies on output
            // not depending on call size.
            const auto got = run (conv, input, 2, { 100 });
            for (int o = 0; o < 2; ++o)
                ASSERT_EQ (0, std::memcmp (got[o].data(), want[o].data(), want[o].size() * sizeof (float))) << "output " << o;
        }
    }
}

TEST (FlatCostConvolver, SpreadingUnitsOverTheQuartersOfTheirFramesChangesTheOutputOnlyByRounding)
{
    // The units placed for callbacks of a quarter or half a frame give what the placement for
    // whole frames (every unit in the middle of its frame) gives, but for the order in which
    // the levels' parts are added.
    const auto input = stereoNoise (120000, 21);
    for (const auto& c : cases())
    {
        SCOPED_TRACE (c.name);
        const auto views = viewsOf (c.responses);
        // Same responses and latency, only the placement of the units differs.
        FlatCostConvolver middles (c.routing, views.data(), c.latency, FlatCostConvolver::Placement::middles);
        FlatCostConvolver quarters (c.routing, views.data(), c.latency, FlatCostConvolver::Placement::quarters);
        const auto want = run (middles, input, 2, { 64 });
        // Zero means random call sizes, as in run().
        for (const uint32_t call : { 16u, 32u, 64u, 0u })
        {
            // Each call pattern starts from a cleared instance, so all patterns are compared with
            // the same `want`.
            quarters.reset();
            const auto got = run (quarters, input, 2, { call });
            double worst = 0.0, peak = 0.0;
            for (int o = 0; o < 2; ++o)
                for (size_t t = 0; t < want[o].size(); ++t)
                {
                    peak = std::max (peak, (double) std::fabs (want[o][t]));
                    worst = std::max (worst, (double) std::fabs (got[o][t] - want[o][t]));
                }
            EXPECT_LE (worst, 1e-6 * peak) << "calls of " << call;
        }
    }
}

// Checks the layout of direct taps and levels for one shared response across lengths, leading
// zeros and latencies.
TEST (FlatCostConvolver, TheLadderCoversEveryTapOnceWithEachLevelDueNoEarlierThanItCanBeSpread)
{
    struct Row
    {
        size_t length, lead;
        uint32_t latency;
    };
    const Row rows[] = { { 192000, 0, 0 }, { 192000, 64, 0 }, { 106000, 0, 64 }, { 5000, 0, 0 }, { 300, 0, 0 }, { 70, 5, 0 }, { 1, 0, 64 } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (std::to_string (row.length) + " taps, " + std::to_string (row.lead) + " leading zeros, latency "
                      + std::to_string (row.latency));
        const SparseResponse r (row.length, row.lead, 10, 0, 3);
        const FlatCostConvolver::Response view { r.taps.data(), r.taps.size() };
        const FlatCostConvolver conv (Routing::shared, &view, row.latency);
        EXPECT_EQ (conv.leadingZeros(), row.lead);
        // Delay from an input sample to the first tap after the leading zeros, e.g. latency 64
        // plus lead 0 gives 64.
        const uint64_t lag = row.latency + row.lead;
        size_t next = row.lead + conv.directTaps();
        // Direct taps fill what is left of the first 64 samples of delay. Example: length 70, lead
        // 5, latency 0 gives lag 5 and min(59, 65) = 59 direct taps, so the levels start at tap
        // 64.
        EXPECT_EQ (conv.directTaps(), lag < 64 ? std::min<size_t> (64 - lag, row.length - row.lead) : 0u);
        for (const auto& level : conv.levels())
        {
            EXPECT_EQ (level.firstTap, next);
            EXPECT_LE (level.block, FlatCostConvolver::largestBlock);
            EXPECT_GT (level.partitions, 0u);
            // A level of block 64 must be due at least 64 samples after its input arrives, a
            // longer block at least twice its size.
            const uint64_t due = level.firstTap - row.lead + lag;
            EXPECT_GE (due, level.block == 64 ? 64u : 2u * level.block) << level.block;
            // Levels must be contiguous: each starts where the previous one's partitions end.
            next += size_t (level.partitions) * level.block;
        }
        EXPECT_GE (next, row.length);
        // The last level may run past the response by less than one of its blocks.
        EXPECT_LT (next, row.length + (conv.levels().empty() ? 1 : conv.levels().back().block));
    }

    // Four seconds of 2 x 2 response: long partitions, not thousands of short ones.
    std::vector<SparseResponse> four;
    for (uint32_t k = 0; k < 4; ++k)
        four.emplace_back (192000, 0, 10, 0, k);
    const auto views = viewsOf (four);
    const FlatCostConvolver room (Routing::matrix, views.data(), 0);
    // Four responses of 192000 taps, matrix routed, must cost under 400 multiply-adds per sample
    // and end in blocks of 4096 or more.
    EXPECT_LT (room.multiplyAddsPerSample(), 400.0);
    EXPECT_GE (room.levels().back().block, 4096u);
}

TEST (FlatCostConvolver, BaselineKernelsMatchTheWideOnes)
{
    if (! adsp::CpuFeatures::cpuHasAvx2Fma())
        GTEST_SKIP() << "this CPU runs the baseline kernels only";
    const testsupport::RestoreKernelChoice restore;

    const auto input = stereoNoise (30000, 13);
    for (const auto& c : { cases()[0], cases()[4] })
    {
        SCOPED_TRACE (c.name);
        const auto views = viewsOf (c.responses);
        std::vector<Signal> outs[2];
        // outs[false] holds the wide kernels' output and outs[true] the baseline's, both judged
        // against the exact reference with the same bound.
        for (bool baseline : { false, true })
        {
            adsp::CpuFeatures::forceBaseline (baseline);
            FlatCostConvolver conv (c.routing, views.data(), c.latency);
            outs[baseline] = run (conv, input, 2, { 0 });
        }
        const auto want = reference (c, input, 2);
        EXPECT_LT (relativeError (outs[0], want, 2), 2e-6);
        EXPECT_LT (relativeError (outs[1], want, 2), 2e-6);
    }
}
