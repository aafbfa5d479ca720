/*
 * Turns a magnitude function into a minimum-phase spectrum or FIR through the real cepstrum.
 * design doubles the grid, starting at the requested size; on each grid, cepstrumOf samples and
 * checks the log magnitude and middleHalfDecibels judges the aliasing. design then folds the
 * accepted cepstrum and exponentiates its transform. spectrum decimates that fine spectrum to the
 * requested grid, and impulse inverse-transforms it, truncates it and fades its tail.
 */
#include "factorycontent/MinimumPhase.h"

#include "factorycontent/ComplexFft.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace adsp
{

namespace
{

/** The real cepstrum of the log magnitude on an N-point grid (the log magnitude checked on the way). */
std::vector<std::complex<double>> cepstrumOf (const MinimumPhase::Magnitude& magnitude, double sampleRate, const ComplexFft& fft)
{
    const uint32_t n = fft.size();
    std::vector<std::complex<double>> logMagnitude (n);
    double largest = -1e300, smallest = 1e300;
    // Only bins 0 to n/2 are sampled; the rest mirror them, making the log magnitude real and
    // even. Bins 0 and n/2 have no mirror.
    for (uint32_t k = 0; k <= n / 2; ++k)
    {
        const double m = magnitude (double (k) * sampleRate / n);
        if (! (m > 0.0) || ! std::isfinite (m))
            throw std::invalid_argument ("MinimumPhase: the magnitude must be positive and finite");
        const double l = std::log (m);
        largest = std::max (largest, l);
        smallest = std::min (smallest, l);
        logMagnitude[k] = l;
        if (k > 0 && k < n / 2)
            logMagnitude[n - k] = l;
    }
    // The range is checked in dB by converting from natural logs as 20·l/ln 10. Magnitudes of 1
    // and 1e-6 span 120 dB and are refused.
    if (20.0 * (largest - smallest) / std::log (10.0) > MinimumPhase::maxRangeDecibels)
        throw std::invalid_argument ("MinimumPhase: the magnitude falls more than 100 dB below its maximum; apply deep "
                                     "nulls and steep roll-offs analytically");
    fft.inverse (logMagnitude);
    return logMagnitude;
}

double middleHalfDecibels (const std::vector<std::complex<double>>& cepstrum)
{
    const size_t n = cepstrum.size();
    double middle = 0.0, all = 0.0;
    // Quefrency 0, the mean log level, is left out of both sums, so a plain gain cannot count as
    // aliasing.
    for (size_t i = 1; i < n; ++i)
    {
        const double e = std::norm (cepstrum[i]);
        all += e;
        if (i >= n / 4 && i < 3 * n / 4)
            middle += e;
    }
    // A cepstrum that is zero beyond index 0, as a flat magnitude gives, reports -3000 dB and
    // passes the check.
    return all > 0.0 ? 10.0 * std::log10 (std::max (middle / all, 1e-300)) : -3000.0;
}

/** The minimum-phase spectrum on the smallest grid of at least `fftSize` points (a power-of-two
    multiple of it) on which the cepstrum does not alias. */
std::vector<std::complex<double>> design (const MinimumPhase::Magnitude& magnitude, double sampleRate, uint32_t fftSize)
{
    for (uint32_t grid = fftSize;; grid *= 2)
    {
        const ComplexFft fft (grid);
        auto cepstrum = cepstrumOf (magnitude, sampleRate, fft);
        if (middleHalfDecibels (cepstrum) > MinimumPhase::aliasingDecibels)
        {
            if (grid >= MinimumPhase::maxGrid)
                throw std::invalid_argument ("MinimumPhase: the magnitude's cepstrum aliases on every grid up to 2^22 points");
            continue;
        }
        const uint32_t n = grid;
        // Folding doubles the causal quefrencies, zeroes the anti-causal ones and keeps 0 and n/2
        // once; the exponential of the folded cepstrum's transform is the minimum-phase spectrum.
        for (uint32_t i = 1; i < n / 2; ++i)
        {
            cepstrum[i] = 2.0 * cepstrum[i].real();
            cepstrum[n - i] = 0.0;
        }
        cepstrum[0] = cepstrum[0].real();
        cepstrum[n / 2] = cepstrum[n / 2].real();
        fft.forward (cepstrum);
        for (auto& value : cepstrum)
            value = std::exp (value);
        return cepstrum;
    }
}

} // namespace

std::vector<std::complex<double>> MinimumPhase::spectrum (const Magnitude& magnitude, double sampleRate, uint32_t fftSize)
{
    const auto fine = design (magnitude, sampleRate, fftSize);
    // The fine grid is fftSize times a power of two, so every step-th bin falls on a requested
    // bin. A 16384-point design sampled to 4096 points takes every 4th bin.
    const size_t step = fine.size() / fftSize;
    std::vector<std::complex<double>> out (fftSize);
    for (size_t k = 0; k < fftSize; ++k)
        out[k] = fine[k * step];
    return out;
}

std::vector<double> MinimumPhase::impulse (const Magnitude& magnitude, double sampleRate, uint32_t fftSize, uint32_t taps,
                                           uint32_t fadeTaps)
{
    if (taps == 0 || taps > fftSize || fadeTaps > taps)
        throw std::invalid_argument ("MinimumPhase: taps must fit the grid and the fade the taps");
    const auto fine = design (magnitude, sampleRate, fftSize);
    // The taps come from the fine grid's impulse, not from the decimated spectrum, so truncation
    // keeps the start of the longer response.
    const auto full = ComplexFft (uint32_t (fine.size())).inverseReal (fine);
    std::vector<double> out (full.begin(), full.begin() + taps);
    const double pi = std::acos (-1.0);
    for (uint32_t i = 0; i < fadeTaps; ++i)
    {
        // The weights never reach 1 or 0: a fadeTaps of 3 gives about 0.85, 0.5 and 0.15.
        const double w = 0.5 * (1.0 + std::cos (pi * double (i + 1) / double (fadeTaps + 1)));
        out[taps - fadeTaps + i] *= w;
    }
    return out;
}

double MinimumPhase::cepstralAliasingDecibels (const Magnitude& magnitude, double sampleRate, uint32_t fftSize)
{
    return middleHalfDecibels (cepstrumOf (magnitude, sampleRate, ComplexFft (fftSize)));
}

double MinimumPhase::responseDecibels (const std::vector<double>& taps, double sampleRate, double frequency)
{
    const double w = 2.0 * std::acos (-1.0) * frequency / sampleRate;
    std::complex<double> sum;
    for (size_t t = 0; t < taps.size(); ++t)
        sum += taps[t] * std::polar (1.0, -w * double (t));
    return 20.0 * std::log10 (std::max (std::abs (sum), 1e-30));
}

} // namespace adsp
