#pragma once

#include "factorycontent/ComplexFft.h"

#include <array>
#include <cmath>
#include <complex>
#include <vector>

/** Measures of binaural output shared by the tests of the rooms: reverberation time per octave,
    level and time difference between the ears. Link aurelith_factoryacoustics for the FFT.
    Thread contract: stateless functions; any thread. */
namespace testsupport::acoustics
{
using Signal = std::vector<float>;

/** One octave band of a signal: the magnitude of a sixth-order Butterworth band-pass (the
    shape of the standard octave filters), applied with zero phase. A brick-wall band would smear
    the direct sound's energy over the whole decay (its impulse response falls off only as 1/t). */
inline std::vector<double> octaveBand (const Signal& x, double centre, double rate)
{
    const adsp::ComplexFft fft (adsp::ComplexFft::sizeFor (x.size() * 2));
    auto s = fft.forwardReal (std::vector<double> (x.begin(), x.end()));
    for (uint32_t k = 0; k < fft.size(); ++k)
    {
        const double f = std::max (1e-9, double (std::min (k, fft.size() - k)) * rate / fft.size());
        const double q = (f / centre - centre / f) / std::sqrt (0.5); // 1 at the band edges
        s[k] /= std::sqrt (1.0 + std::pow (q, 6.0));
    }
    auto y = fft.inverseReal (s);
    y.resize (x.size());
    return y;
}

/** Reverberation time from Schroeder's backward integration of both ears' energy in one octave:
    a least-squares line through the decay curve between -5 and -25 dB, extended to -60 dB. */
inline double reverberationTime (const std::array<Signal, 2>& ears, double centre, double rate)
{
    const auto l = octaveBand (ears[0], centre, rate), r = octaveBand (ears[1], centre, rate);
    std::vector<double> decay (l.size());
    double sum = 0.0;
    for (size_t i = l.size(); i-- > 0;)
    {
        sum += l[i] * l[i] + r[i] * r[i];
        decay[i] = sum;
    }
    double st = 0, sd = 0, stt = 0, std_ = 0;
    int n = 0;
    for (size_t i = 0; i < decay.size(); ++i)
    {
        const double db = 10.0 * std::log10 (decay[i] / decay[0]);
        if (db <= -5.0 && db >= -25.0)
        {
            const double t = double (i) / rate;
            st += t;
            sd += db;
            stt += t * t;
            std_ += t * db;
            ++n;
        }
    }
    const double slope = (n * std_ - st * sd) / (n * stt - st * st);
    return -60.0 / slope;
}

/** Spectra of both ears on one grid. */
struct Spectra
{
    std::vector<std::complex<double>> left, right;
    double binWidth;
};

inline Spectra analyse (const Signal& left, const Signal& right, double rate)
{
    const adsp::ComplexFft fft (adsp::ComplexFft::sizeFor (left.size() * 2));
    return { fft.forwardReal (std::vector<double> (left.begin(), left.end())),
             fft.forwardReal (std::vector<double> (right.begin(), right.end())), rate / fft.size() };
}

/** Left over right energy from 1 to 8 kHz, in dB. */
inline double levelDifference (const Spectra& s)
{
    double l = 0.0, r = 0.0;
    for (size_t k = 0; k * s.binWidth <= 8000.0; ++k)
        if (k * s.binWidth >= 1000.0)
        {
            l += std::norm (s.left[k]);
            r += std::norm (s.right[k]);
        }
    return 10.0 * std::log10 (l / r);
}

/** Lag of the right ear behind the left in ms (positive: the left ear is earlier), from the
    cross-correlation of both ears below 1.5 kHz, on a grid of 1/8 sample. */
inline double lowFrequencyLag (const Spectra& s)
{
    double best = 0.0, bestValue = -1e300;
    const size_t n = s.left.size();
    for (int step = -8 * 48; step <= 8 * 48; ++step)
    {
        const double lag = step / 8.0;
        double value = 0.0;
        for (size_t k = 1; k * s.binWidth < 1500.0; ++k)
            value += std::real (std::conj (s.left[k]) * s.right[k] * std::polar (1.0, 2.0 * 3.14159265358979323846 * double (k) * lag / double (n)));
        if (value > bestValue)
        {
            bestValue = value;
            best = lag;
        }
    }
    return best / (s.binWidth * double (n)) * 1000.0;
}

} // namespace testsupport::acoustics
