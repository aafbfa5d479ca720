// The factory generator's filter design: minimum-phase spectra without cepstral echoes, the
// loudspeaker roll-off, the rate conversion of the rooms, the smooth curves the equalisers are
// drawn with, and the loudness weighting the items are levelled by.
#include "factorycontent/ButterworthHighPass.h"
#include "factorycontent/ComplexFft.h"
#include "factorycontent/KWeighting.h"
#include "factorycontent/LogFrequencyCurve.h"
#include "factorycontent/MinimumPhase.h"
#include "factorycontent/Resampler.h"
#include "support/Loudness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using adsp::ButterworthHighPass;
using adsp::ComplexFft;
using adsp::MinimumPhase;

namespace
{
constexpr double rate = 48000.0;

/** A correction of the kind the rooms use: a shelf of +14 dB below 150 Hz falling to 0 dB at
    2 kHz, linear in dB between points (kinks, which alias a short grid's cepstrum). */
double shelf (double f)
{
    const double db = f <= 150.0 ? 14.0 : f >= 2000.0 ? 0.0
                                                      : 14.0 * std::log (2000.0 / f) / std::log (2000.0 / 150.0);
    return std::pow (10.0, db / 20.0);
}
} // namespace

TEST (MinimumPhase, RefusesMagnitudesItCannotTakeTheLogarithmOf)
{
    // The roll-off as the rooms once folded it in: a fourth-order high-pass whose magnitude is
    // about 1e-19 at DC; one such bin put a copy of the filter half a grid later.
    const auto foldedRollOff = [] (double f) {
        const double x = std::pow (std::max (f, 1e-3) / 35.0, 4.0);
        return x / std::sqrt (1.0 + x * x);
    };
    const struct
    {
        const char* what;
        MinimumPhase::Magnitude magnitude;
        bool refused;
    } cases[] = {
        { "a roll-off folded into the magnitude", foldedRollOff, true },
        { "one bin 101 dB down", [] (double f) { return f == 0.0 ? std::pow (10.0, -101.0 / 20.0) : 1.0; }, true },
        { "zero", [] (double f) { return f < 100.0 ? 0.0 : 1.0; }, true },
        { "not a number", [] (double) { return std::numeric_limits<double>::quiet_NaN(); }, true },
        { "a broad dip 99 dB down", [] (double f) {
             const double octaves = std::log2 (std::max (f, 1.0) / 1000.0);
             return std::pow (10.0, -99.0 / 20.0 * std::exp (-octaves * octaves));
         },
          false },
        { "the rooms' shelf", shelf, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        if (c.refused)
            EXPECT_THROW (MinimumPhase::spectrum (c.magnitude, rate, 8192), std::invalid_argument);
        else
            EXPECT_NO_THROW (MinimumPhase::spectrum (c.magnitude, rate, 8192));
    }
}

TEST (MinimumPhase, AGridTooCoarseForTheCurveGivesTheFilterOfAFineOne)
{
    // On the requested 8192 points the shelf's cepstrum aliases (about -74 dB), which bends the
    // filter; designed on a grid that holds it and sampled, it is the filter of a fine grid.
    ASSERT_GT (MinimumPhase::cepstralAliasingDecibels (shelf, rate, 8192), MinimumPhase::aliasingDecibels);
    const auto coarse = MinimumPhase::spectrum (shelf, rate, 8192), fine = MinimumPhase::spectrum (shelf, rate, 1u << 18);
    double largest = 0.0;
    for (size_t k = 0; k < coarse.size(); ++k)
        largest = std::max (largest, std::abs (coarse[k] - fine[k * 32]) / std::abs (fine[k * 32]));
    EXPECT_LT (largest, 1e-4); // the grid of 8192 points alone is off by 2e-3
    for (uint32_t k : { 0u, 10u, 100u, 1000u, 4096u })
        EXPECT_NEAR (20.0 * std::log10 (std::abs (coarse[k])), 20.0 * std::log10 (shelf (k * rate / 8192)), 1e-6) << "bin " << k;
}

TEST (ButterworthHighPass, RunsCausallyWithTheAnalogueMagnitudeAndNothingAtDc)
{
    const ButterworthHighPass rollOff (4, 35.0);
    // |H| = x^4 / sqrt (1 + x^8), x = f / cutoff
    const struct
    {
        double frequency, decibels;
    } points[] = { { 5.0, -67.61 }, { 17.5, -24.10 }, { 35.0, -3.01 }, { 70.0, -0.017 }, { 350.0, 0.0 } };
    std::vector<double> impulse (1000, 0.0);
    impulse[500] = 1.0;
    const auto response = rollOff.run (impulse, rate, size_t (2 * rate));
    for (size_t t = 0; t < 500; ++t)
        ASSERT_EQ (response[t], 0.0) << "nothing before its input";
    for (const auto& p : points)
    {
        EXPECT_NEAR (20.0 * std::log10 (std::abs (rollOff.response (p.frequency))), p.decibels, 0.01) << p.frequency << " Hz";
        EXPECT_NEAR (MinimumPhase::responseDecibels (response, rate, p.frequency), p.decibels, 0.01) << p.frequency << " Hz, run";
    }
    // A step through it leaves nothing once its ringing has died away: the sampled exact response
    // on a transform's grid reaches 7e-4 of a step ahead of it, which a response cut at its start
    // keeps as DC.
    double sum = 0.0;
    for (double x : response)
        sum += x;
    EXPECT_LT (std::abs (sum), 1e-9);

    // Once its input has ended it rings on as its poles: the slowest one's decay, 2 pi 35 Hz
    // sin (pi / 8) per second, sets the envelope from some periods on.
    double slowest = 0.0;
    for (const auto& pole : rollOff.upperPoles())
    {
        EXPECT_LT (pole.real(), 0.0);
        slowest = slowest == 0.0 ? -pole.real() : std::min (slowest, -pole.real());
    }
    EXPECT_NEAR (slowest, 2.0 * std::acos (-1.0) * 35.0 * std::sin (std::acos (-1.0) / 8.0), 1e-9);
    const auto peak = [&] (double from) {
        double p = 0.0;
        for (auto t = size_t (from * rate); t < size_t ((from + 0.03) * rate); ++t)
            p = std::max (p, std::abs (response[t]));
        return p;
    };
    EXPECT_NEAR (std::log (peak (0.11) / peak (0.21)) / 0.1, slowest, 0.05 * slowest);

    EXPECT_THROW (ButterworthHighPass (3, 35.0), std::invalid_argument);
    EXPECT_THROW (ButterworthHighPass (4, 0.0), std::invalid_argument);
}

TEST (Resampler, KeepsAFiltersGainAndTimingAndItsBandToTwentyKilohertz)
{
    // A filter's response at 48 kHz converted to 44.1 kHz: the same gain (the sample values scale
    // by the rates' ratio), the impulse where it was, the same magnitude up to 20 kHz.
    std::vector<double> filter (4800, 0.0);
    filter[1000] = 1.0;
    filter[1001] = -0.5;
    const auto converted = adsp::Resampler::convert (filter, 48000.0, 44100.0);
    ASSERT_EQ (converted.size(), 4410u);
    const auto peak = std::max_element (converted.begin(), converted.end(), [] (double a, double b) { return std::abs (a) < std::abs (b); });
    EXPECT_EQ (peak - converted.begin(), 919) << "1000 samples at 48 kHz are 918.75 at 44.1 kHz";
    for (double f : { 0.0, 100.0, 1000.0, 10000.0, 19000.0 })
        EXPECT_NEAR (MinimumPhase::responseDecibels (converted, 44100.0, f), MinimumPhase::responseDecibels (filter, 48000.0, f), 0.01) << f << " Hz";
    EXPECT_EQ (adsp::Resampler::convert (filter, 48000.0, 48000.0), filter);
    EXPECT_THROW (adsp::Resampler::convert (filter, 0.0, 48000.0), std::invalid_argument);
}

TEST (LogFrequencyCurve, PassesThroughItsPointsSmoothlyAndHoldsBeyondThem)
{
    const adsp::LogFrequencyCurve curve ({ 100.0, 200.0, 400.0 }, { 0.0, 6.0, -3.0 });
    EXPECT_DOUBLE_EQ (curve (100.0), 0.0);
    EXPECT_DOUBLE_EQ (curve (200.0), 6.0);
    EXPECT_DOUBLE_EQ (curve (400.0), -3.0);
    EXPECT_DOUBLE_EQ (curve (20.0), 0.0);
    EXPECT_DOUBLE_EQ (curve (20000.0), -3.0);
    EXPECT_NEAR (curve (std::sqrt (100.0 * 200.0)), 3.0, 1e-12); // midway in log frequency
    // Flat on arrival at each point: no kink.
    for (double f : { 100.0, 200.0, 400.0 })
        EXPECT_NEAR (curve (f * 1.001), curve (f), 1e-4) << f;

    EXPECT_THROW (adsp::LogFrequencyCurve ({ 200.0, 100.0 }, { 0.0, 1.0 }), std::invalid_argument);
    EXPECT_THROW (adsp::LogFrequencyCurve ({ 100.0 }, { 0.0, 1.0 }), std::invalid_argument);
    const auto nodes = adsp::LogFrequencyCurve::nodes (150.0, 20000.0, 6.0);
    EXPECT_DOUBLE_EQ (nodes.front(), 150.0);
    EXPECT_DOUBLE_EQ (nodes.back(), 20000.0);
}

TEST (KWeighting, HasTheStandardsCoefficientsAt48kHz)
{
    const auto s = adsp::KWeighting::sections (48000.0);
    const double shelf[] = { 1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241, 0.73248077421585 };
    const double highPass[] = { 1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621 };
    const double gotShelf[] = { s[0].b0, s[0].b1, s[0].b2, s[0].a1, s[0].a2 }, gotHighPass[] = { s[1].b0, s[1].b1, s[1].b2, s[1].a1, s[1].a2 };
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_NEAR (gotShelf[i], shelf[i], 1e-9) << "shelf " << i;
        EXPECT_NEAR (gotHighPass[i], highPass[i], 1e-9) << "high-pass " << i;
    }
}

TEST (KWeighting, AFullScaleSineInOneChannelReadsMinus3Lkfs)
{
    // The standard's own check: a 997 Hz sine at 0 dBFS in one channel of two.
    for (double r : { 44100.0, 48000.0 })
    {
        std::array<std::vector<float>, 2> signal { std::vector<float> ((size_t) (5 * r)), std::vector<float> ((size_t) (5 * r), 0.0f) };
        for (size_t i = 0; i < signal[0].size(); ++i)
            signal[0][i] = (float) std::sin (2.0 * 3.14159265358979323846 * 997.0 * (double) i / r);
        EXPECT_NEAR (testsupport::loudness::integrated (signal, r), -3.01, 0.02) << r;
    }
}
