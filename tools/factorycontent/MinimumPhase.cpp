#include "factorycontent/MinimumPhase.h"

#include "factorycontent/ComplexFft.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace adsp
{

std::vector<std::complex<double>> MinimumPhase::spectrum (const Magnitude& magnitude, double sampleRate, uint32_t fftSize)
{
    const ComplexFft fft (fftSize);
    const uint32_t n = fftSize;
    std::vector<std::complex<double>> logMagnitude (n);
    for (uint32_t k = 0; k <= n / 2; ++k)
    {
        const double m = magnitude (double (k) * sampleRate / n);
        if (! (m > 0.0) || ! std::isfinite (m))
            throw std::invalid_argument ("MinimumPhase: the magnitude must be positive and finite");
        logMagnitude[k] = std::log (m);
        if (k > 0 && k < n / 2)
            logMagnitude[n - k] = logMagnitude[k];
    }
    auto cepstrum = logMagnitude;
    fft.inverse (cepstrum);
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

std::vector<double> MinimumPhase::impulse (const Magnitude& magnitude, double sampleRate, uint32_t fftSize, uint32_t taps,
                                           uint32_t fadeTaps)
{
    if (taps == 0 || taps > fftSize || fadeTaps > taps)
        throw std::invalid_argument ("MinimumPhase: taps must fit the grid and the fade the taps");
    const ComplexFft fft (fftSize);
    const auto full = fft.inverseReal (spectrum (magnitude, sampleRate, fftSize));
    std::vector<double> out (full.begin(), full.begin() + taps);
    const double pi = std::acos (-1.0);
    for (uint32_t i = 0; i < fadeTaps; ++i)
    {
        const double w = 0.5 * (1.0 + std::cos (pi * double (i + 1) / double (fadeTaps + 1)));
        out[taps - fadeTaps + i] *= w;
    }
    return out;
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
