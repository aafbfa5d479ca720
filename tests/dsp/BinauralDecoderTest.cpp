/*
 * Checks the binaural decoder chain, from a measured head response set to the renderer. It covers
 * reading the set at 44.1 and 48 kHz, the designer's delay removal and windowing, the tagged
 * decoder block's layout, and decoded sound against the measured responses. data() builds the set
 * and decoder bytes for each rate once and shares them across tests. decodePlaneWave weights the
 * block's first 16 channels by order-3 spherical harmonics of a direction and returns to the time
 * domain. analyse puts any pair on one 1024-point spectrum, so lowFrequencyLag, levelDifference
 * and octavePower compare decoded and measured pairs alike. Several tests print their errors
 * beside the assertions.
 */
#include "binauraldecoder/BinauralDecoderDesigner.h"
#include "binauraldecoder/HrirSet.h"
#include "dsp/RenderDataBlock.h"
#include "dsp/SpatialAudioRender.h"
#include "renderdata/ReferenceDft.h"
#include "renderdata/RenderDataGenerator.h"
#include "renderdata/SphericalHarmonics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <vector>

using adsp::BinauralDecoderDesigner;
using adsp::HrirSet;
using adsp::RenderDataBlock;
using adsp::RenderDataGenerator;

namespace
{

constexpr double pi = 3.14159265358979323846;
// Every rate-wide test runs at both of these.
constexpr uint32_t rates[] = { 44100, 48000 };

struct Pair
{
    // Left and right ear signals in the time domain.
    std::vector<float> left, right;
};

/** The KEMAR set at a rate and the decoder block made from it, as the tool makes them. */
struct RateData
{
    HrirSet set;
    std::vector<uint8_t> bytes;
};

// The static is built once, on first use, and shared by every later test. The normalisation gain
// comes from the set at its native rate and is used at both rates, which is what
// BothRatesDecodeAtOneLevel checks. at() throws for a rate outside rates.
const RateData& data (uint32_t rate)
{
    static const auto all = [] {
        std::map<uint32_t, RateData> made;
        const double gain = BinauralDecoderDesigner::normalisationGain (HrirSet::readSofa (AURELITH_DEFAULT_SOFA));
        for (uint32_t r : rates)
        {
            auto set = HrirSet::readSofa (AURELITH_DEFAULT_SOFA, r);
            auto bytes = RenderDataGenerator::makeDecoder (BinauralDecoderDesigner::design (set, gain), r,
                                                           RenderDataGenerator::Form::tagged);
            made.emplace (r, RateData { std::move (set), std::move (bytes) });
        }
        return made;
    }();
    return all.at (rate);
}

/** A horizontal plane wave decoded with the block's first 16 channels, as the renderer does,
    back in the time domain (the head transform of 256 points holds the whole response). */
Pair decodePlaneWave (const std::vector<uint8_t>& bytes, double azimuth, double elevation = 0.0)
{
    RenderDataBlock block (bytes.data(), bytes.size());
    RenderDataBlock::Counts c;
    EXPECT_TRUE (block.readCounts (c));
    // A head transform of size 2 * (bins - 1): 129 bins give 256 points.
    const uint32_t bins = c.headBins, size = 2 * (bins - 1);
    // 16 weights, one per order-3 harmonic, as (3 + 1)^2 = 16.
    const auto y = adsp::SphericalHarmonics::evaluate (3, azimuth, elevation);

    Pair out;
    for (uint32_t ear = 0; ear < 2; ++ear)
    {
        std::vector<double> re (bins, 0.0), im (bins, 0.0);
        std::vector<float> channel (2 * size_t (bins));
        for (uint32_t n = 0; n < 16; ++n)
        {
            // Each channel holds bins complex values, real and imaginary interleaved. Ear e,
            // channel n starts at value (e * channels + n) * bins.
            EXPECT_TRUE (block.copyValues (c, (uint64_t (ear) * c.channels + n) * bins, bins, channel.data()));
            for (uint32_t k = 0; k < bins; ++k)
            {
                re[k] += y[n] * channel[2 * k];
                im[k] += y[n] * channel[2 * k + 1];
            }
        }
        auto& signal = ear == 0 ? out.left : out.right;
        signal.assign (size, 0.0f);
        for (uint32_t t = 0; t < size; ++t)
        {
            // Inverse of a real half spectrum. DC and the top bin are counted once, the top bin's
            // sign alternating with t. Every bin between is counted twice, and the sum is divided
            // by size. The imaginary parts of DC and the top bin are ignored.
            double sum = re[0] + re[bins - 1] * (t % 2 == 0 ? 1.0 : -1.0);
            for (uint32_t k = 1; k + 1 < bins; ++k)
            {
                const double phase = 2.0 * pi * k * t / size;
                sum += 2.0 * (re[k] * std::cos (phase) - im[k] * std::sin (phase));
            }
            signal[t] = float (sum / size);
        }
    }
    return out;
}

/** Both ears' spectra on one grid of 1024 points, so decoded and measured pairs compare alike. */
struct Spectra
{
    std::vector<double> left, right;
    double binWidth;
};

Spectra analyse (const Pair& pair, double rate)
{
    const adsp::ReferenceDft dft (1024);
    // The transforms are read as interleaved real and imaginary values per bin. Bin width is rate
    // / 1024: 46.875 Hz at 48 kHz.
    return { dft.transform (pair.left), dft.transform (pair.right), rate / 1024.0 };
}

/** Lag in samples of the right ear behind the left (positive: the left ear is earlier), from
    the cross-correlation of both ears below 1.5 kHz. */
int lowFrequencyLag (const Spectra& s)
{
    int best = 0;
    double bestValue = -1e300;
    // Each lag from -60 to 60 is scored from bins below 1.5 kHz: bins 0 to 31 at 48 kHz, as 32 *
    // 46.875 is exactly 1500. Because the comparison is strict, a tie keeps the most negative lag.
    for (int lag = -60; lag <= 60; ++lag)
    {
        double value = 0.0;
        for (size_t k = 0; k * s.binWidth < 1500.0; ++k)
        {
            // Re (conj (L) R e^(i 2 pi k lag / N)), bins above 0 counted twice
            const double lr = s.left[2 * k], li = s.left[2 * k + 1], rr = s.right[2 * k], ri = s.right[2 * k + 1];
            const double pr = lr * rr + li * ri, pim = lr * ri - li * rr;
            const double phase = 2.0 * pi * double (k) * lag / 1024.0;
            value += (k == 0 ? 1.0 : 2.0) * (pr * std::cos (phase) - pim * std::sin (phase));
        }
        if (value > bestValue)
        {
            bestValue = value;
            best = lag;
        }
    }
    return best;
}

/** Left over right energy from 1 to 8 kHz, in dB. */
double levelDifference (const Spectra& s)
{
    double left = 0.0, right = 0.0;
    // Bins from 1 to 8 kHz inclusive: k = 22 (1031.25 Hz) to 170 (7968.75 Hz) at 48 kHz. A
    // positive result means the left ear is louder.
    for (size_t k = 0; k * s.binWidth <= 8000.0; ++k)
        if (k * s.binWidth >= 1000.0)
        {
            left += s.left[2 * k] * s.left[2 * k] + s.left[2 * k + 1] * s.left[2 * k + 1];
            right += s.right[2 * k] * s.right[2 * k] + s.right[2 * k + 1] * s.right[2 * k + 1];
        }
    return 10.0 * std::log10 (left / right);
}

Pair measured (const HrirSet& set, double azimuth)
{
    // The set's direction nearest the azimuth on the horizontal plane. Ear 0 is left, ear 1 right.
    const auto d = set.find (azimuth, 0.0);
    EXPECT_TRUE (d.has_value()) << azimuth;
    return { set.response (*d, 0), set.response (*d, 1) };
}

} // namespace

TEST (HrirSet, ReadsTheInstalledKemarSetAtEitherRate)
{
    const auto native = HrirSet::readSofa (AURELITH_DEFAULT_SOFA);
    for (uint32_t rate : { 0u, 44100u, 48000u })
    {
        SCOPED_TRACE (rate);
        // Rate 0 reads the set at its own rate, 44.1 kHz.
        const auto set = rate == 0 ? native : HrirSet::readSofa (AURELITH_DEFAULT_SOFA, rate);
        EXPECT_EQ (set.sampleRate(), rate == 48000 ? 48000.0 : 44100.0);
        EXPECT_EQ (set.directionCount(), 710u);
        // Resampling lengthens the responses: 512 * 48000 / 44100 = 557.3, giving 558 samples.
        EXPECT_EQ (set.length(), rate == 48000 ? 558u : 512u);
        double lowest = 90.0;
        size_t horizontal = 0;
        for (size_t d = 0; d < set.directionCount(); ++d)
        {
            lowest = std::min (lowest, set.direction (d).elevation);
            horizontal += set.direction (d).elevation == 0.0 ? 1 : 0;
        }
        EXPECT_EQ (lowest, -40.0);
        // 72 horizontal directions, one every 5 degrees.
        EXPECT_EQ (horizontal, 72u);

        // Ear 0 is the left one: louder for a source on the left.
        const auto side = measured (set, 90.0);
        const Spectra s = analyse (side, set.sampleRate());
        EXPECT_GT (levelDifference (s), 6.0);
        // The right ear lags by over 20 samples for a source on the left.
        EXPECT_GT (lowFrequencyLag (s), 20);

        // Resampling keeps the frequency response: the same level from 1 to 8 kHz at the front.
        const Spectra front = analyse (measured (set, 0.0), set.sampleRate());
        const Spectra frontNative = analyse (measured (native, 0.0), native.sampleRate());
        double energy = 0.0, energyNative = 0.0;
        for (size_t k = 0; k < 1024 / 2; ++k)
        {
            if (k * front.binWidth >= 1000.0 && k * front.binWidth <= 8000.0)
                energy += front.left[2 * k] * front.left[2 * k] + front.left[2 * k + 1] * front.left[2 * k + 1];
            if (k * frontNative.binWidth >= 1000.0 && k * frontNative.binWidth <= 8000.0)
                energyNative += frontNative.left[2 * k] * frontNative.left[2 * k]
                    + frontNative.left[2 * k + 1] * frontNative.left[2 * k + 1];
        }
        // Dividing by the number of bins in the 7000 Hz band (7000 / binWidth) gives energy per
        // Hz. The rates' different bin widths then compare within 0.1 dB.
        const double perHz = energy / (7000.0 / front.binWidth), perHzNative = energyNative / (7000.0 / frontNative.binWidth);
        EXPECT_NEAR (10.0 * std::log10 (perHz / perHzNative), 0.0, 0.1);
    }
}

TEST (HrirSet, RefusesWhatIsNotAnHrirSet)
{
    const std::string garbage = ::testing::TempDir() + "not_a_set.sofa";
    std::ofstream (garbage, std::ios::binary) << "not a SOFA file";
    // A missing file and a file that is not a set both throw runtime_error.
    for (const std::string& path : { std::string ("/nonexistent/set.sofa"), garbage })
        EXPECT_THROW (HrirSet::readSofa (path), std::runtime_error) << path;
    std::remove (garbage.c_str());
}

TEST (BinauralDecoderDesigner, RemovesTheCommonDelayAndFadesOut)
{
    // Two directions whose earliest onset (first sample within 20 dB of the peak) is at 20:
    // 8 samples before it are kept; the window is 128 taps with a falling end.
    std::vector<std::array<std::vector<float>, 2>> irs (2, { std::vector<float> (400, 0.0f), std::vector<float> (400, 0.0f) });
    irs[0][0][19] = 0.05f; // below the onset threshold
    irs[0][0][20] = 1.0f;
    irs[0][1][35] = 0.5f;
    irs[1][0][30] = 2.0f;
    irs[1][1][27] = 0.3f;
    for (auto& pair : irs)
        for (auto& ir : pair)
            std::fill (ir.begin() + 40, ir.end(), 0.01f);
    const HrirSet set (48000.0, { { 0.0, 0.0 }, { 90.0, 0.0 } }, irs);

    const BinauralDecoderDesigner::Settings settings;
    // Direction 0's left onset is at 20 (the 0.05 at 19 is below 0.1 of its 1.0 peak). Direction 1
    // starts later: left 30, right 27. The earliest onset, 20, minus the 8 kept samples gives a
    // delay of 12.
    ASSERT_EQ (BinauralDecoderDesigner::commonDelay (set, settings), 12u);
    const auto w = BinauralDecoderDesigner::window (set.response (0, 0), 12, 2.0, settings);
    ASSERT_EQ (w.size(), 128u);
    // Tap 8 is input sample 20 times the gain 2.0, and tap 7 is sample 19 scaled the same.
    EXPECT_DOUBLE_EQ (w[8], 2.0);
    EXPECT_DOUBLE_EQ (w[7], 2.0 * 0.05f);
    // Tap 111 is input sample 123, in the 0.01 tail. The fade starts at tap 112 and falls at every
    // tap to below 0.001 at 127.
    EXPECT_DOUBLE_EQ (w[111], 2.0 * 0.01f); // last tap before the fade
    EXPECT_LT (w[112], w[111]);
    EXPECT_LT (w[127], 0.001);
    for (size_t t = 113; t < 128; ++t)
        EXPECT_LT (w[t], w[t - 1]) << t;

    // A decoder longer than 130 taps would wrap around in the renderer's head transform.
    auto tooLong = settings;
    tooLong.taps = 131;
    EXPECT_THROW (BinauralDecoderDesigner::design (set, 1.0, tooLong), std::invalid_argument);
}

TEST (BinauralDecoder, FilesAreTaggedDecoderBlocksTheRendererLoads)
{
    for (uint32_t rate : rates)
    {
        SCOPED_TRACE (rate);
        const auto& bytes = data (rate).bytes;
        // 256 header bytes plus 36 channels * 2 ears * 129 bins * 2 floats * 4 bytes = 74304,
        // total 74560.
        EXPECT_EQ (bytes.size(), 74560u);
        RenderDataBlock block (bytes.data(), bytes.size());
        bool ok = false;
        const auto report = RenderDataGenerator::describe (block, ok);
        EXPECT_TRUE (ok) << report;
        RenderDataBlock::Counts c;
        ASSERT_TRUE (block.readCounts (c));
        EXPECT_EQ (block.kind(), RenderDataBlock::Kind::taggedDecoder);
        EXPECT_EQ (c.frameSize, 64u);
        EXPECT_EQ (c.channels, 36u);
        // 129 = 256 / 2 + 1 bins of the 256-point transform read below.
        EXPECT_EQ (c.headBins, 129u);
        EXPECT_EQ (c.ears, 2u);
        EXPECT_EQ (c.payloadOffset, 256u);
        uint32_t fft = 0, storedRate = 0;
        ASSERT_TRUE (block.readU32 (24, fft) && block.readU32 (40, storedRate));
        EXPECT_EQ (fft, 256u);
        EXPECT_EQ (storedRate, rate);

        const auto encoder = RenderDataGenerator::makeEncoder (RenderDataGenerator::makeNoiseEncoder (1, 64, 16, 4, 2), rate,
                                                               RenderDataGenerator::Form::tagged);
        adsp::SpatialAudioRender engine (3, 192, 2);
        // The renderer must accept this decoder paired with an encoder of the same rate and form.
        EXPECT_TRUE (engine.loadRenderData (RenderDataBlock (encoder.data(), encoder.size()), block));

        // The factory's default profile is made from these bytes: a second run gives the same.
        const auto again = RenderDataGenerator::makeDecoder (
            BinauralDecoderDesigner::design (HrirSet::readSofa (AURELITH_DEFAULT_SOFA, rate),
                                             BinauralDecoderDesigner::normalisationGain (HrirSet::readSofa (AURELITH_DEFAULT_SOFA))),
            rate, RenderDataGenerator::Form::tagged);
        // The design is deterministic: rebuilding from the set gives identical bytes.
        EXPECT_TRUE (again == bytes);
    }
}

TEST (BinauralDecoder, HorizontalPlaneWavesKeepTheMeasuredTimeAndLevelDifferences)
{
    for (uint32_t rate : rates)
    {
        SCOPED_TRACE (rate);
        const auto& d = data (rate);
        int worstLag = 0;
        double smallestSideLevel = 1e9, largestLevelError = 0.0;
        for (int step = 0; step < 72; ++step)
        {
            // 72 directions, 5 degrees apart, all around the horizontal plane.
            const double azimuth = 5.0 * step;
            const Spectra decoded = analyse (decodePlaneWave (d.bytes, azimuth), rate);
            const Spectra kemar = analyse (measured (d.set, azimuth), rate);

            const int lag = lowFrequencyLag (decoded), kemarLag = lowFrequencyLag (kemar);
            // The decoded time difference must lie within 3 samples of the measured one.
            EXPECT_LE (std::abs (lag - kemarLag), 3) << azimuth << ": decoded " << lag << ", measured " << kemarLag;
            worstLag = std::max (worstLag, std::abs (lag - kemarLag));

            const double level = levelDifference (decoded), kemarLevel = levelDifference (kemar);
            largestLevelError = std::max (largestLevelError, std::fabs (level - kemarLevel));
            // remainder maps e.g. 270 to -90, so fromSide is 90: the same distance from the front
            // on either side.
            const double fromSide = std::fabs (std::remainder (azimuth, 360.0)); // 0 front .. 180 back
            if (fromSide >= 30.0 && fromSide <= 150.0)
            {
                // Between 30 and 150 degrees from the front, the decoded level difference must
                // match the measured one's sign and be at least 2 dB.
                EXPECT_GT (level * kemarLevel, 0.0) << azimuth << ": decoded " << level << " dB, measured " << kemarLevel;
                EXPECT_GE (std::fabs (level), 2.0) << azimuth;
                smallestSideLevel = std::min (smallestSideLevel, std::fabs (level));
            }
        }
        std::printf ("%u Hz: worst ITD error %d samples; smallest |ILD| at 30-150 deg %.2f dB; largest ILD error %.2f dB\n",
                     rate, worstLag, smallestSideLevel, largestLevelError);
    }
}

TEST (BinauralDecoder, BothRatesDecodeAtOneLevel)
{
    // One normalisation for both rates: the same plane wave gives the same level from 1 to
    // 8 kHz at either rate.
    for (double azimuth : { 0.0, 60.0, 180.0, 270.0 })
    {
        double perHz[2] = {};
        for (size_t i = 0; i < 2; ++i)
        {
            const Spectra s = analyse (decodePlaneWave (data (rates[i]).bytes, azimuth), rates[i]);
            double energy = 0.0;
            size_t count = 0;
            for (size_t k = 0; k * s.binWidth <= 8000.0; ++k)
                if (k * s.binWidth >= 1000.0)
                {
                    energy += s.left[2 * k] * s.left[2 * k] + s.left[2 * k + 1] * s.left[2 * k + 1]
                        + s.right[2 * k] * s.right[2 * k] + s.right[2 * k + 1] * s.right[2 * k + 1];
                    ++count;
                }
            // Energy per bin over both ears from 1 to 8 kHz. The counts differ by rate, so per-bin
            // values compare.
            perHz[i] = energy / double (count);
        }
        // The two rates must agree within 0.3 dB.
        EXPECT_NEAR (10.0 * std::log10 (perHz[1] / perHz[0]), 0.0, 0.3) << azimuth;
    }
}

TEST (BinauralDecoder, PlaneWaveRenderPutsTheLouderEarlierEarOnTheSourceSide)
{
    struct Case
    {
        double leftAzimuth, rightAzimuth;
        int input;
        bool expectLeft;
    };
    // Two inputs, each a plane wave at one azimuth. Only the input named in a case gets the
    // impulse. A positive azimuth is on the left, as the 90-degree check in HrirSet shows.
    const Case cases[] = {
        { 60.0, -60.0, 0, true },
        { 60.0, -60.0, 1, false },
        { -120.0, 120.0, 0, false },
        { -120.0, 120.0, 1, true },
        { 90.0, 30.0, 1, true },
    };
    for (uint32_t rate : rates)
        for (const auto& k : cases)
        {
            SCOPED_TRACE (std::to_string (rate) + " Hz, input " + std::to_string (k.input) + " at "
                          + std::to_string (k.input == 0 ? k.leftAzimuth : k.rightAzimuth));
            const double azimuths[2] = { k.leftAzimuth, k.rightAzimuth };
            const auto encoder = RenderDataGenerator::makeEncoder (
                RenderDataGenerator::makePlaneWaveEncoder (64, 16, 2, 1, azimuths), rate, RenderDataGenerator::Form::tagged);
            const auto& decoder = data (rate).bytes;
            adsp::SpatialAudioRender engine (3, 192, 2);
            ASSERT_TRUE (engine.loadRenderData (RenderDataBlock (encoder.data(), encoder.size()),
                                                RenderDataBlock (decoder.data(), decoder.size())));

            const size_t length = 64 * 8;
            std::vector<float> silent (length, 0.0f), impulse (length, 0.0f), outL (length), outR (length);
            impulse[0] = 1.0f;
            const float* in[2] = { k.input == 0 ? impulse.data() : silent.data(), k.input == 1 ? impulse.data() : silent.data() };
            float* out[2] = { outL.data(), outR.data() };
            // An impulse on one input, 512 samples rendered.
            engine.process (in, out, 2, uint32_t (length));

            // 400 samples of each output from sample 64 onward are analysed.
            const Pair rendered { std::vector<float> (outL.begin() + 64, outL.begin() + 64 + 400),
                                  std::vector<float> (outR.begin() + 64, outR.begin() + 64 + 400) };
            const Spectra s = analyse (rendered, rate);
            const double level = levelDifference (s);
            const int lag = lowFrequencyLag (s);
            // The source side's ear must be louder by over 2 dB and earlier by over 5 samples.
            EXPECT_GT (k.expectLeft ? level : -level, 2.0) << level << " dB";
            EXPECT_GT (k.expectLeft ? lag : -lag, 5) << lag << " samples";
        }
}

namespace
{

/** Power per bin of a signal in one octave, on the grid of analyse(). */
double octavePower (const std::vector<double>& spectrum, double binWidth, double centre)
{
    double power = 0.0;
    int bins = 0;
    // Bins from k = 1 lying in [centre / sqrt 2, centre * sqrt 2). For 1000 Hz at 48 kHz that is
    // 707 to 1414 Hz: bins 16 (750 Hz) to 30 (1406.25 Hz). The result is the mean power per bin.
    for (size_t k = 1; 2 * k + 1 < spectrum.size(); ++k)
        if (k * binWidth >= centre / std::sqrt (2.0) && k * binWidth < centre * std::sqrt (2.0))
        {
            power += spectrum[2 * k] * spectrum[2 * k] + spectrum[2 * k + 1] * spectrum[2 * k + 1];
            ++bins;
        }
    return power / bins;
}

/** A direction's pair as the decoder was fitted to it: scaled, its common delay removed, cut. */
Pair windowed (const HrirSet& set, size_t direction)
{
    const BinauralDecoderDesigner::Settings settings;
    // The native-rate gain, computed once, as data() uses for both rates.
    static const double gain = BinauralDecoderDesigner::normalisationGain (HrirSet::readSofa (AURELITH_DEFAULT_SOFA));
    // Same settings and common delay as the design, so this is the target the decoder was fitted
    // to.
    const auto delay = BinauralDecoderDesigner::commonDelay (set, settings);
    Pair out;
    for (size_t ear = 0; ear < 2; ++ear)
    {
        const auto w = BinauralDecoderDesigner::window (set.response (direction, ear), delay, gain, settings);
        (ear == 0 ? out.left : out.right).assign (w.begin(), w.end());
    }
    return out;
}

double decibels (double ratio) { return 10.0 * std::log10 (ratio); }

} // namespace

TEST (BinauralDecoder, HighFrequencyCuesAndDiffusePowerFollowTheHrirSet)
{
    // What an order-3 sound field fitted by least squares lost above 2 kHz: the near ear 4 to
    // 16 dB, the level difference with it, the diffuse field's power 2 to 12 dB. The fit of the
    // magnitudes keeps them.
    const uint32_t rate = 48000;
    const auto& d = data (rate);
    // The set's direction nearest 30 degrees left. The left ear is the near ear.
    const auto side = d.set.find (30.0, 0.0);
    ASSERT_TRUE (side.has_value());
    const Spectra decoded = analyse (decodePlaneWave (d.bytes, 30.0), rate), wanted = analyse (windowed (d.set, *side), rate);
    std::printf ("Left source at 30 degrees   near ear (dB re the set)   ILD decoded / set (dB)\n");
    for (double centre : { 2000.0, 4000.0, 8000.0 })
    {
        const double near = decibels (octavePower (decoded.left, decoded.binWidth, centre) / octavePower (wanted.left, wanted.binWidth, centre));
        const double ild = decibels (octavePower (decoded.left, decoded.binWidth, centre) / octavePower (decoded.right, decoded.binWidth, centre));
        const double wantedIld = decibels (octavePower (wanted.left, wanted.binWidth, centre) / octavePower (wanted.right, wanted.binWidth, centre));
        std::printf ("%6.0f Hz                    %+6.2f                   %5.1f / %5.1f\n", centre, near, ild, wantedIld);
        // The near ear's octave power must stay within 2 dB of the target, and the level
        // difference within 2.5 dB of the set's.
        EXPECT_NEAR (near, 0.0, 2.0) << centre << " Hz";
        EXPECT_NEAR (ild, wantedIld, 2.5) << centre << " Hz";
    }

    // The diffuse field: the decoder's power over an even spread of directions against the set's
    // over its own (each direction for the area it stands for).
    const auto weights = BinauralDecoderDesigner::areaWeights (d.set);
    const std::vector<double> octaves { 250.0, 500.0, 1000.0, 2000.0, 4000.0, 8000.0, 16000.0 };
    std::vector<double> setPower (octaves.size(), 0.0), decodedPower (octaves.size(), 0.0);
    // The set's diffuse power: each direction's mean over both ears, weighted by the area it
    // stands for.
    for (size_t dir = 0; dir < d.set.directionCount(); ++dir)
    {
        const auto s = analyse (windowed (d.set, dir), rate);
        for (size_t b = 0; b < octaves.size(); ++b)
            setPower[b] += weights[dir] * 0.5 * (octavePower (s.left, s.binWidth, octaves[b]) + octavePower (s.right, s.binWidth, octaves[b]));
    }
    constexpr int points = 400;
    const double golden = pi * (3.0 - std::sqrt (5.0));
    for (int p = 0; p < points; ++p)
    {
        // Each point's z has an equal share of the sphere, from 1 - 1/400 down to -(1 - 1/400).
        // Elevation is asin(z), and azimuth is p golden angles wrapped to plus or minus 180
        // degrees. Every point weighs 1/400.
        const double z = 1.0 - (2.0 * p + 1.0) / points;
        const auto s = analyse (decodePlaneWave (d.bytes, std::remainder (golden * p, 2.0 * pi) * 180.0 / pi, std::asin (z) * 180.0 / pi), rate);
        for (size_t b = 0; b < octaves.size(); ++b)
            decodedPower[b] += 0.5 * (octavePower (s.left, s.binWidth, octaves[b]) + octavePower (s.right, s.binWidth, octaves[b])) / points;
    }
    std::printf ("Diffuse-field power, decoded re the set (dB):");
    for (size_t b = 0; b < octaves.size(); ++b)
    {
        std::printf ("  %.0f Hz %+5.2f", octaves[b], decibels (decodedPower[b] / setPower[b]));
        // Each octave's decoded diffuse power must lie within 1 dB of the set's.
        EXPECT_NEAR (decibels (decodedPower[b] / setPower[b]), 0.0, 1.0) << octaves[b] << " Hz";
    }
    std::printf ("\n");
}

TEST (BinauralDecoder, TheLowFrequenciesKeepTheMeasuredLevels)
{
    // The fit is exact below the crossover; what the filters' taps cut of the magnitude fit's
    // ringing must not leak into the weak bass (it once bent it by up to 4 dB).
    const uint32_t rate = 48000;
    const auto& d = data (rate);
    double worst = 0.0;
    for (int step = 0; step < 24; ++step)
    {
        // 24 directions, 15 degrees apart, each checked on both ears at the 250 and 500 Hz
        // octaves, within 2 dB of the target.
        const double azimuth = 15.0 * step;
        const auto direction = d.set.find (azimuth, 0.0);
        ASSERT_TRUE (direction.has_value()) << azimuth;
        const auto decoded = analyse (decodePlaneWave (d.bytes, azimuth), rate), wanted = analyse (windowed (d.set, *direction), rate);
        for (double centre : { 250.0, 500.0 })
            for (const auto& [a, b] : { std::pair<const std::vector<double>*, const std::vector<double>*> { &decoded.left, &wanted.left }, { &decoded.right, &wanted.right } })
            {
                const double error = decibels (octavePower (*a, decoded.binWidth, centre) / octavePower (*b, wanted.binWidth, centre));
                worst = std::max (worst, std::fabs (error));
                EXPECT_NEAR (error, 0.0, 2.0) << azimuth << " degrees, " << centre << " Hz";
            }
    }
    std::printf ("Largest level error at 250 and 500 Hz on the horizontal plane: %.2f dB\n", worst);
}
