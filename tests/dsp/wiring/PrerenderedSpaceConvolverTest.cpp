/*
 * Tests a convolver for two inputs and two ears. Without responses it passes its input through at
 * a decibel gain; with a loaded response pair it plays the full 2×2 matrix, one two-channel
 * response per input. A helper feeds signals through process in fixed-size calls, as stereo or
 * mono and optionally in place. The outputs are checked against a direct double-precision
 * convolution with an error bound relative to the peak. The cases cover loading before or after
 * prepare, calls longer than the prepared block, replacing or clearing responses, and picking a
 * library entry's pair by exact rate.
 */
#include "dsp/wiring/PrerenderedSpaceConvolver.h"
#include "content/PrerenderedSpaceResponses.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace
{

using Signal = std::vector<float>;

Signal noise (size_t length, unsigned seed)
{
    // A fixed seed gives the same samples on every run with one standard library; the values lie
    // in [−0.5, 0.5).
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
    Signal s (length);
    for (auto& v : s)
        v = dist (rng);
    return s;
}

// A decaying two-channel response, longer than the engines' head so that their tail runs too.
juce::AudioBuffer<float> response (int length, unsigned seed)
{
    juce::AudioBuffer<float> r (2, length);
    for (int ch = 0; ch < 2; ++ch)
    {
        // The second channel uses seed + 1, so the two channels differ.
        const auto taps = noise (size_t (length), seed + unsigned (ch));
        for (int t = 0; t < length; ++t)
            r.setSample (ch, t, taps[size_t (t)] * std::exp (-3.0f * float (t) / float (length)));
    }
    return r;
}

// out[e][t] = sum over inputs i of (response_i[e] * input_i)[t], in double.
std::vector<std::vector<double>> directMatrix (const juce::AudioBuffer<float>& fromLeft, const juce::AudioBuffer<float>& fromRight,
                                               const Signal& left, const Signal& right)
{
    // Ear e sums response channel e from the left input and from the right input, which is the
    // full matrix the convolver is expected to apply.
    std::vector<std::vector<double>> out (2, std::vector<double> (left.size(), 0.0));
    for (int e = 0; e < 2; ++e)
    {
        const float* a = fromLeft.getReadPointer (e);
        const float* b = fromRight.getReadPointer (e);
        for (size_t t = 0; t < left.size(); ++t)
        {
            double sum = 0.0;
            // Taps past t would reach before the start, so they are cut, which treats earlier
            // input as silence. The tap count comes from fromLeft alone, so both responses must
            // have equal length, as every call here ensures.
            const size_t taps = std::min<size_t> (t + 1, size_t (fromLeft.getNumSamples()));
            for (size_t m = 0; m < taps; ++m)
                sum += double (a[m]) * left[t - m] + double (b[m]) * right[t - m];
            out[size_t (e)][t] = sum;
        }
    }
    return out;
}

// Runs `left`/`right` (or `left` alone for a mono call) through the convolver in calls of `block`
// samples, in place when asked.
std::vector<Signal> run (PrerenderedSpaceConvolver& conv, const Signal& left, const Signal& right, uint32_t channels,
                         uint32_t block, bool inPlace)
{
    // The outputs start as copies of the inputs so that in-place calls read from them. In mono
    // calls the second channel holds 12345, which the convolver must ignore and overwrite with the
    // left signal.
    std::vector<Signal> out { left, channels == 2 ? right : Signal (left.size(), 12345.0f) };
    for (size_t start = 0; start < left.size(); start += block)
    {
        // The last call takes what is left: 700 samples in calls of 256 give 256, 256 and 188.
        const auto n = uint32_t (std::min<size_t> (block, left.size() - start));
        const float* in[2] = { left.data() + start, right.data() + start };
        if (inPlace)
            in[0] = out[0].data() + start, in[1] = out[1].data() + start;
        float* o[2] = { out[0].data() + start, out[1].data() + start };
        conv.process (in, o, channels, n);
    }
    return out;
}

double worstError (const std::vector<Signal>& got, const std::vector<std::vector<double>>& want, size_t from, double& peak)
{
    double worst = 0.0;
    peak = 0.0;
    for (size_t e = 0; e < 2; ++e)
        for (size_t t = from; t < got[e].size(); ++t)
        {
            // Sample t of the output is compared with sample t − from of the reference; every
            // caller here passes 0.
            const double w = want[e][t - from];
            // The peak is returned so that callers can scale their tolerance to the signal level.
            peak = std::max (peak, std::fabs (w));
            worst = std::max (worst, std::fabs (got[e][t] - w));
        }
    return worst;
}

} // namespace

TEST (PrerenderedSpaceConvolver, WithoutResponsesPassesTheInputAtItsGain)
{
    struct Row
    {
        float decibels;
        float factor;
        uint32_t channels;
        bool inPlace;
        bool prepared;
    };
    // 10^−0.3 is about 0.501, the factor for −6 dB. At −100 and −120 dB the test expects exact
    // silence rather than factors of 10^−5 and 10^−6.
    const Row rows[] = {
        { -6.0f, std::pow (10.0f, -0.3f), 2, false, true },
        { -6.0f, std::pow (10.0f, -0.3f), 1, true, true },
        { 0.0f, 1.0f, 2, true, false },
        { 6.0f, std::pow (10.0f, 0.3f), 1, false, false },
        { -100.0f, 0.0f, 2, false, true },
        { -120.0f, 0.0f, 1, false, true },
    };
    const auto left = noise (700, 1), right = noise (700, 2);
    for (const auto& row : rows)
    {
        SCOPED_TRACE (::testing::Message() << row.decibels << " dB, " << row.channels << " channels" << (row.inPlace ? ", in place" : "")
                                           << (row.prepared ? "" : ", unprepared"));
        PrerenderedSpaceConvolver conv;
        conv.setGainDecibels (row.decibels);
        // Unprepared rows show that the pass-through works without prepare.
        if (row.prepared)
            conv.prepare ({ 48000.0, 256, 2 });
        EXPECT_FALSE (conv.hasResponses());
        const auto out = run (conv, left, right, row.channels, 256, row.inPlace);
        for (size_t t = 0; t < left.size(); ++t)
        {
            // A mono input reaches both ears.
            ASSERT_FLOAT_EQ (out[0][t], left[t] * row.factor) << t;
            ASSERT_FLOAT_EQ (out[1][t], (row.channels == 2 ? right[t] : left[t]) * row.factor) << t;
        }
    }
}

TEST (PrerenderedSpaceConvolver, ResponsesPlayAsTheFullMatrixFromTheFirstBlockAfterTheLoad)
{
    const auto fromLeft = response (5000, 10), fromRight = response (5000, 20);
    const auto left = noise (9000, 3), right = noise (9000, 4);
    // The rows differ only in how the convolver is called: one reference per input pair.
    const auto wantStereo = directMatrix (fromLeft, fromRight, left, right);
    // A mono call feeds the one input to both matrix inputs, so its reference uses left twice.
    const auto wantMono = directMatrix (fromLeft, fromRight, left, left);

    struct Row
    {
        uint32_t maxBlock, block, channels;
        bool inPlace, loadBeforePrepare;
    };
    const Row rows[] = {
        { 64, 64, 2, false, false },
        { 256, 256, 2, true, false },
        { 512, 512, 1, false, false },
        { 512, 100, 2, false, true },
        { 512, 3000, 2, true, false }, // calls longer than the prepared block go in pieces
        { 480, 4801, 1, true, false }, // and longer than the work blocks
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (::testing::Message() << "max block " << row.maxBlock << ", calls of " << row.block << ", " << row.channels
                                           << " channels" << (row.loadBeforePrepare ? ", loaded before preparing" : ""));
        PrerenderedSpaceConvolver conv;
        conv.setGainDecibels (-6.0f); // not applied to responses
        if (! row.loadBeforePrepare)
            conv.prepare ({ 48000.0, row.maxBlock, 2 });
        conv.loadResponsePair (fromLeft, fromRight, true);
        if (row.loadBeforePrepare)
            conv.prepare ({ 48000.0, row.maxBlock, 2 });
        // Loading before prepare must still leave the responses in place once prepare runs.
        ASSERT_TRUE (conv.hasResponses());

        const auto& secondInput = row.channels == 2 ? right : left;
        const auto& want = row.channels == 2 ? wantStereo : wantMono;
        const auto out = run (conv, left, secondInput, row.channels, row.block, row.inPlace);
        double peak = 0.0;
        const double worst = worstError (out, want, 0, peak);
        // The peak must exceed 1 so that the relative bound is tested against a signal of real
        // size.
        EXPECT_GT (peak, 1.0);
        // 5000-tap responses over 9000 samples make the engines' tails run, so an error anywhere
        // in the chain would exceed 2e−6 of the peak.
        EXPECT_LT (worst, 2e-6 * peak) << "largest error " << worst << " of " << peak;
    }
}

TEST (PrerenderedSpaceConvolver, ANewLoadReplacesTheOldResponsesWithoutABlend)
{
    const auto firstLeft = response (3000, 30), firstRight = response (3000, 40);
    const auto nextLeft = response (4000, 50), nextRight = response (4000, 60);
    const auto left = noise (8192, 5), right = noise (8192, 6);

    PrerenderedSpaceConvolver conv;
    conv.prepare ({ 44100.0, 256, 2 });
    conv.loadResponsePair (firstLeft, firstRight, true);
    // 2048 samples are eight calls of 256, so the new load arrives on a call boundary.
    const size_t split = 2048;
    const Signal headLeft (left.begin(), left.begin() + split), headRight (right.begin(), right.begin() + split);
    run (conv, headLeft, headRight, 2, 256, false);

    conv.loadResponsePair (nextLeft, nextRight, true);
    const Signal restLeft (left.begin() + split, left.end()), restRight (right.begin() + split, right.end());
    const auto out = run (conv, restLeft, restRight, 2, 256, false);
    // The new engines start without history: the input before the load plays no part.
    const auto want = directMatrix (nextLeft, nextRight, restLeft, restRight);
    double peak = 0.0;
    const double worst = worstError (out, want, 0, peak);
    EXPECT_LT (worst, 2e-6 * peak) << "largest error " << worst << " of " << peak;

    // Loading "no responses" returns to the pass-through at the gain.
    conv.setGainDecibels (-6.0f);
    // Empty buffers with false clear the responses.
    conv.loadResponsePair ({}, {}, false);
    const auto passed = run (conv, restLeft, restRight, 2, 256, false);
    for (size_t t = 0; t < restLeft.size(); ++t)
        ASSERT_FLOAT_EQ (passed[0][t], restLeft[t] * std::pow (10.0f, -0.3f)) << t;
}

TEST (PrerenderedSpaceConvolver, LibraryEntriesLoadTheirPairForTheExactRate)
{
    // only44100 has no 48 kHz pair, so asking it for 48 kHz must not fall back to the 44.1 kHz
    // one.
    PrerenderedSpaceResponses both, only44100;
    both.responseA44100 = response (300, 70);
    both.responseB44100 = response (300, 71);
    both.responseA48000 = response (400, 72);
    both.responseB48000 = response (400, 73);
    only44100.responseA44100 = both.responseA44100;
    only44100.responseB44100 = both.responseB44100;

    struct Row
    {
        const char* what;
        const PrerenderedSpaceResponses* entry;
        double rate;
        const juce::AudioBuffer<float>* fromLeft; // null: passes through at the gain
        const juce::AudioBuffer<float>* fromRight;
    };
    const Row rows[] = {
        { "44.1 kHz pair", &both, 44100.0, &both.responseA44100, &both.responseB44100 },
        { "48 kHz pair", &both, 48000.0, &both.responseA48000, &both.responseB48000 },
        { "rendered at 44.1 kHz only, asked at 48 kHz", &only44100, 48000.0, nullptr, nullptr },
        { "another rate", &both, 96000.0, nullptr, nullptr },
        { "no entry", nullptr, 48000.0, nullptr, nullptr },
    };
    const auto left = noise (3000, 7), right = noise (3000, 8);
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        PrerenderedSpaceConvolver conv;
        conv.setGainDecibels (-6.0f);
        conv.prepare ({ row.rate, 256, 2 });
        // A null entry, or a rate with no pair in the entry, leaves the convolver passing through
        // at the gain.
        conv.loadResponses (row.entry, row.rate);
        EXPECT_EQ (conv.hasResponses(), row.fromLeft != nullptr);
        const auto out = run (conv, left, right, 2, 256, false);
        if (row.fromLeft == nullptr)
        {
            for (size_t t = 0; t < left.size(); ++t)
                ASSERT_FLOAT_EQ (out[1][t], right[t] * std::pow (10.0f, -0.3f)) << t;
            continue;
        }
        double peak = 0.0;
        const double worst = worstError (out, directMatrix (*row.fromLeft, *row.fromRight, left, right), 0, peak);
        EXPECT_LT (worst, 2e-6 * peak) << "largest error " << worst << " of " << peak;
    }
}
