/*
 * Estimates a diffuse-field power on a 1024-point grid, either from a decoder's channels weighted
 * by spherical harmonics over 2000 lattice directions or from ear responses with area weights. It
 * then turns that power into a smoothed, limited inverse magnitude curve.
 */
#include "factorycontent/DiffuseFieldEqualiser.h"

#include "factorycontent/ComplexFft.h"
#include "factorycontent/LogFrequencyCurve.h"
#include "renderdata/SphericalHarmonics.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <stdexcept>

namespace adsp
{

namespace
{

constexpr double lowestCorrected = 150.0;
constexpr double highestCorrected = 20000.0;
constexpr double range = 20.0;

std::vector<std::complex<double>> spectrumOf (const ComplexFft& fft, const std::vector<float>& taps)
{
    return fft.forwardReal (std::vector<double> (taps.begin(), taps.end()));
}

} // namespace

std::vector<double> DiffuseFieldEqualiser::decoderPower (const RenderDataGenerator::DecoderFilters& decoder, uint32_t channels)
{
    if (decoder.decoder.size() != 2 || decoder.channels < channels)
        throw std::invalid_argument ("diffuse field: a decoder of two ears and enough channels");
    // The order comes from the channel count: 16 channels give sqrt 4 and order 3, while 15 also
    // rounds to 3 and is refused by the check below.
    const uint32_t order = uint32_t (std::lround (std::sqrt (double (channels)))) - 1;
    if (SphericalHarmonics::channelCount (order) != channels)
        throw std::invalid_argument ("diffuse field: channels of a whole order");

    const ComplexFft fft (gridSize);
    const uint32_t bins = gridSize / 2 + 1;
    std::vector<std::vector<std::vector<std::complex<double>>>> spectra (2);
    for (uint32_t ear = 0; ear < 2; ++ear)
        for (uint32_t n = 0; n < channels; ++n)
            spectra[ear].push_back (spectrumOf (fft, decoder.decoder[ear][n]));

    // An even spread of directions: the Fibonacci lattice.
    constexpr uint32_t points = 2000;
    const double pi = std::acos (-1.0), golden = pi * (3.0 - std::sqrt (5.0));
    std::vector<double> power (bins, 0.0);
    std::vector<std::complex<double>> sum (bins);
    for (uint32_t p = 0; p < points; ++p)
    {
        // z steps through the centres of equal-height bands from 1 - 1/N to -1 + 1/N, each of
        // equal area on the sphere; the azimuth advances by the golden angle, folded into -180 ..
        // 180 degrees.
        const double z = 1.0 - (2.0 * p + 1.0) / points;
        const double elevation = std::asin (z) * 180.0 / pi;
        const double azimuth = std::remainder (golden * p, 2.0 * pi) * 180.0 / pi;
        const auto y = SphericalHarmonics::evaluate (order, azimuth, elevation);
        for (uint32_t ear = 0; ear < 2; ++ear)
        {
            std::fill (sum.begin(), sum.end(), std::complex<double>());
            for (uint32_t n = 0; n < channels; ++n)
                for (uint32_t k = 0; k < bins; ++k)
                    sum[k] += y[n] * spectra[ear][n][k];
            for (uint32_t k = 0; k < bins; ++k)
                power[k] += std::norm (sum[k]) / (2.0 * points);
        }
    }
    return power;
}

std::vector<double> DiffuseFieldEqualiser::responsePower (const EarResponses& responses)
{
    const ComplexFft fft (gridSize);
    const uint32_t bins = gridSize / 2 + 1;
    std::vector<double> power (bins, 0.0);
    double total = 0.0;
    for (size_t d = 0; d < responses.size(); ++d)
        for (size_t ear = 0; ear < 2; ++ear)
        {
            const auto s = fft.forwardReal (responses.response (d, ear));
            for (uint32_t k = 0; k < bins; ++k)
                power[k] += responses.weight (d) * std::norm (s[k]);
            // The weight is added once per ear, so the division averages over both ears as well.
            total += responses.weight (d);
        }
    for (auto& p : power)
        p /= total;
    return power;
}

MinimumPhase::Magnitude DiffuseFieldEqualiser::correction (const std::vector<double>& power, double sampleRate)
{
    const uint32_t bins = gridSize / 2 + 1;
    if (power.size() != bins)
        throw std::invalid_argument ("diffuse field: power on the bins of a 1024-point grid");
    const double binWidth = sampleRate / gridSize;

    // The inverse in dB of the power smoothed over a third of an octave, at nodes a sixth of an
    // octave apart.
    const auto frequencies = LogFrequencyCurve::nodes (lowestCorrected, std::min (highestCorrected, 0.45 * sampleRate), 6.0);
    std::vector<double> decibels;
    for (double f : frequencies)
    {
        // The band runs from a sixth of an octave below to a sixth above: at 1 kHz and 48 kHz, 891
        // to 1122 Hz, which holds bins 20 to 23 of 46.875 Hz.
        const double low = f * std::pow (2.0, -1.0 / 6.0), high = f * std::pow (2.0, 1.0 / 6.0);
        double sum = 0.0;
        int count = 0;
        for (uint32_t j = 0; j < bins; ++j)
            if (j * binWidth >= low && j * binWidth <= high)
            {
                sum += power[j];
                ++count;
            }
        if (count == 0)
            sum = power[std::min<uint32_t> (bins - 1, uint32_t (std::lround (f / binWidth)))], count = 1;
        // Negative dB of power is the inverse amplitude in dB, so power 0.01 gives +20 dB; the
        // 1e-12 floor caps it at 120 dB.
        decibels.push_back (-10.0 * std::log10 (std::max (sum / count, 1e-12)));
    }
    const double reference = LogFrequencyCurve (frequencies, decibels) (1000.0);
    for (auto& db : decibels)
        db = std::clamp (db, reference - range, reference + range);
    const LogFrequencyCurve curve (frequencies, decibels);
    // The curve is captured by value, so the returned function outlives this call.
    return [curve] (double f) { return std::pow (10.0, curve (f) / 20.0); };
}

} // namespace adsp
