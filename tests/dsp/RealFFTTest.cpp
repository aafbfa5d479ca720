/*
 * Checks the real-input FFT against a direct DFT and against signals with known spectra, over a
 * fixed list of sizes from 8 to 8192. Each parameterised case builds a RealFFT and runs forward
 * into n/2 + 1 interleaved re/im bins. The round trip then runs inverse on that spectrum and
 * compares the result with the noise it started from. A last test requires the constructor to
 * throw std::invalid_argument for each listed size.
 */
#include "dsp/RealFFT.h"
#include "renderdata/ReferenceDft.h"
#include "support/ErrorStatistics.h"
#include "support/SeededNoise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

using adsp::RealFFT;
using testsupport::seededNoise;

namespace
{

class RealFFTSizes : public ::testing::TestWithParam<uint32_t>
{
};

} // namespace

TEST_P (RealFFTSizes, ForwardMatchesDirectDft)
{
    const uint32_t n = GetParam();
    RealFFT fft (n);
    // If a size is added to the instantiation list, its expected radix must be added to this table
    // too.
    EXPECT_EQ (fft.radix(), (n == 512 || n == 2048) ? 4u : 2u);

    for (uint32_t seed : { 1u, 2u })
    {
        const auto input = seededNoise (n, seed);
        const auto reference = adsp::ReferenceDft (n).transform (input);

        // The reference was computed from the untouched input, so forward gets a writable scratch
        // copy.
        auto work = input;
        // The spectrum is prefilled with 123 so any bin that forward leaves unwritten shows up as
        // a large error. For n = 8 this buffer holds 2 * 5 = 10 floats.
        std::vector<float> spectrum (2 * (n / 2 + 1), 123.0f);
        fft.forward (work.data(), spectrum.data());

        // The error is taken relative to the largest reference magnitude, so the 1e-5 bound does
        // not depend on signal level.
        double maxError = 0.0, maxRef = 0.0;
        for (uint32_t k = 0; k <= n / 2; ++k)
        {
            const double dr = spectrum[2 * k] - reference[2 * k];
            const double di = spectrum[2 * k + 1] - reference[2 * k + 1];
            maxError = std::max (maxError, std::hypot (dr, di));
            maxRef = std::max (maxRef, std::hypot (reference[2 * k], reference[2 * k + 1]));
        }
        EXPECT_LE (maxError / maxRef, 1e-5) << "N = " << n;
        // The DC bin's imaginary part sits at index 1. The Nyquist bin n/2 has its imaginary part
        // at 2 * (n/2) + 1 = n + 1, so for n = 8 that is index 9. Both must be exactly zero, not
        // just small.
        EXPECT_EQ (spectrum[1], 0.0f);
        EXPECT_EQ (spectrum[n + 1], 0.0f);
    }
}

TEST_P (RealFFTSizes, ImpulseOnesAndRoundTrip)
{
    const uint32_t n = GetParam();
    RealFFT fft (n);
    std::vector<float> spectrum (2 * (n / 2 + 1));

    std::vector<float> impulse (n, 0.0f);
    impulse[0] = 1.0f;
    fft.forward (impulse.data(), spectrum.data());
    for (uint32_t k = 0; k <= n / 2; ++k)
    {
        ASSERT_NEAR (spectrum[2 * k], 1.0f, 1e-6f) << k;
        ASSERT_NEAR (spectrum[2 * k + 1], 0.0f, 1e-6f) << k;
    }

    // The DC bin of all ones equals n, with a tolerance that scales with n. The other bins get a
    // looser bound than the impulse case.
    std::vector<float> ones (n, 1.0f);
    fft.forward (ones.data(), spectrum.data());
    EXPECT_NEAR (spectrum[0], float (n), 1e-6f * n);
    EXPECT_EQ (spectrum[1], 0.0f);
    for (uint32_t k = 1; k <= n / 2; ++k)
    {
        ASSERT_NEAR (spectrum[2 * k], 0.0f, 1e-4f) << k;
        ASSERT_NEAR (spectrum[2 * k + 1], 0.0f, 1e-4f) << k;
    }

    const auto input = seededNoise (n, 7);
    auto work = input;
    fft.forward (work.data(), spectrum.data());
    // This copy lets the check below show that inverse does not write into its spectrum argument.
    const auto spectrumCopy = spectrum;
    std::vector<float> back (n, 99.0f);
    fft.inverse (spectrum.data(), back.data());
    EXPECT_EQ (spectrum, spectrumCopy); // the inverse leaves its input alone
    // Forward left an impulse unscaled, with 1 in every bin. Matching the input here therefore
    // requires inverse to apply the 1/n itself.
    EXPECT_LE (testsupport::compareSignals (back, input).maxError(), 2e-6);
}

INSTANTIATE_TEST_SUITE_P (Sizes, RealFFTSizes, ::testing::Values (8u, 256u, 512u, 1024u, 2048u, 4096u, 8192u));

TEST (RealFFT, RefusesSizesThatAreNotPowersOfTwo)
{
    // The list holds 0 and 2 along with 6, 384 and 1000, and every one must throw.
    for (uint32_t n : { 0u, 2u, 6u, 384u, 1000u })
        EXPECT_THROW (RealFFT fft (n), std::invalid_argument) << n;
}
