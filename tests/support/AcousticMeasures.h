#pragma once

#include "factorycontent/ComplexFft.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <vector>

/** Measures of binaural output shared by the tests of the rooms: reverberation time per octave,
    level and time difference between the ears, band powers and sine amplitudes. Link
    aurelith_factoryacoustics for the FFT.
    Thread contract: stateless functions; any thread. */
namespace testsupport::acoustics
{
using Signal = std::vector<float>;

/** The magnitude of a sixth-order Butterworth band-pass (the shape of the standard octave
    filters) applied with zero phase to a spectrum of `fft`'s size, the band `length` samples
    long. A brick-wall band would smear the direct sound's energy over the whole decay (its
    impulse response falls off only as 1/t). */
inline std::vector<double> octaveBandOf (const adsp::ComplexFft& fft, std::vector<std::complex<double>> s, size_t length,
                                         double centre, double rate)
{
    for (uint32_t k = 0; k < fft.size(); ++k)
    {
        const double f = std::max (1e-9, double (std::min (k, fft.size() - k)) * rate / fft.size());
        const double q = (f / centre - centre / f) / std::sqrt (0.5); // 1 at the band edges
        s[k] /= std::sqrt (1.0 + std::pow (q, 6.0));
    }
    auto y = fft.inverseReal (std::move (s));
    y.resize (length);
    return y;
}

/** One octave band of a signal (see octaveBandOf). */
inline std::vector<double> octaveBand (const Signal& x, double centre, double rate)
{
    const adsp::ComplexFft fft (adsp::ComplexFft::sizeFor (x.size() * 2));
    return octaveBandOf (fft, fft.forwardReal (std::vector<double> (x.begin(), x.end())), x.size(), centre, rate);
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

/** Schroeder's backward integration of both ears' energy in each of the octaves around
    `centres`, in dB re its start: the ears' spectra (of signals of one length) are taken once
    for all of them. */
template <typename Centres>
std::vector<std::vector<double>> decayCurves (const std::array<Signal, 2>& ears, const Centres& centres, double rate)
{
    const adsp::ComplexFft fft (adsp::ComplexFft::sizeFor (ears[0].size() * 2));
    const auto spectrumOf = [&] (const Signal& x) { return fft.forwardReal (std::vector<double> (x.begin(), x.end())); };
    const auto left = spectrumOf (ears[0]), right = spectrumOf (ears[1]);
    std::vector<std::vector<double>> curves;
    for (const double centre : centres)
    {
        const auto l = octaveBandOf (fft, left, ears[0].size(), centre, rate), r = octaveBandOf (fft, right, ears[1].size(), centre, rate);
        std::vector<double> decay (l.size());
        double sum = 0.0;
        for (size_t i = l.size(); i-- > 0;)
        {
            sum += l[i] * l[i] + r[i] * r[i];
            decay[i] = sum;
        }
        for (auto& d : decay)
            d = 10.0 * std::log10 (std::max (d / sum, 1e-30));
        curves.push_back (std::move (decay));
    }
    return curves;
}

/** Slope (dB per second) and intercept of the least-squares line through the curve's samples from
    `first` to `last`. */
inline std::pair<double, double> lineThrough (const std::vector<double>& curve, size_t first, size_t last, double rate)
{
    double st = 0, sd = 0, stt = 0, std_ = 0;
    double n = 0;
    for (size_t i = first; i <= last && i < curve.size(); ++i)
    {
        const double t = double (i) / rate;
        st += t;
        sd += curve[i];
        stt += t * t;
        std_ += t * curve[i];
        n += 1.0;
    }
    const double slope = (n * std_ - st * sd) / (n * stt - st * st);
    return { slope, (sd - slope * st) / n };
}

/** The first sample at or below `level` dB, or the curve's length. */
inline size_t firstBelow (const std::vector<double>& curve, double level)
{
    for (size_t i = 0; i < curve.size(); ++i)
        if (curve[i] <= level)
            return i;
    return curve.size();
}

/** Decay time (to -60 dB) of the line through a decay curve from `upper` to `lower` dB: T30 for
    -5 and -35 dB. */
inline double decayTime (const std::vector<double>& curve, double rate, double upper = -5.0, double lower = -35.0)
{
    return -60.0 / lineThrough (curve, firstBelow (curve, upper), firstBelow (curve, lower), rate).first;
}

/** How far a decay curve rises above its own course, in dB: for each 20 ms window (in steps of
    5 ms) from 50 ms after the curve has fallen 10 dB (past the direct sound and the first
    reflections) until it reaches -45 dB, the window's mean level above the straight line fitted
    to all of the decay before it, from that -10 dB point on. A late echo or a level step in the
    reverberation shows as a plateau of several decibels; a sound decay bends by a few tenths. */
inline double largestRiseAboveDecay (const std::vector<double>& curve, double rate)
{
    const auto window = size_t (0.02 * rate);
    const size_t fitFrom = firstBelow (curve, -10.0), end = firstBelow (curve, -45.0);
    double largest = -1e300;
    for (size_t from = fitFrom + size_t (0.05 * rate); from + window <= end; from += window / 4)
    {
        const auto [slope, intercept] = lineThrough (curve, fitFrom, from, rate);
        double excess = 0.0;
        for (size_t i = from; i < from + window; ++i)
            excess += curve[i] - (intercept + slope * double (i) / rate);
        largest = std::max (largest, excess / double (window));
    }
    return largest;
}

/** The seven octaves from 125 Hz to 8 kHz, and those from 250 Hz to 16 kHz. */
constexpr std::array<double, 7> decayOctaves { 125.0, 250.0, 500.0, 1000.0, 2000.0, 4000.0, 8000.0 };
constexpr std::array<double, 7> upperOctaves { 250.0, 500.0, 1000.0, 2000.0, 4000.0, 8000.0, 16000.0 };

/** The steady-state gain (linear power) of an impulse response for pink noise in each octave:
    its power spectrum weighted as pink noise is (1 / f), averaged over the octave's bins. An
    octave that reaches past the Nyquist frequency is cut there. */
template <size_t count>
std::array<double, count> pinkOctavePowers (const Signal& response, const std::array<double, count>& centres, double rate)
{
    const adsp::ComplexFft fft (adsp::ComplexFft::sizeFor (response.size()));
    const auto s = fft.forwardReal (std::vector<double> (response.begin(), response.end()));
    std::array<double, count> out {};
    for (size_t b = 0; b < count; ++b)
    {
        double power = 0.0, weight = 0.0;
        for (uint32_t k = 1; k <= fft.size() / 2; ++k)
        {
            const double f = double (k) * rate / fft.size();
            if (f >= centres[b] / std::sqrt (2.0) && f < centres[b] * std::sqrt (2.0))
            {
                power += std::norm (s[k]) / f;
                weight += 1.0 / f;
            }
        }
        out[b] = weight > 0.0 ? power / weight : 0.0;
    }
    return out;
}

/** The mean power gain of a response over `fraction` of an octave around `centre`: its power
    spectrum averaged over the bins in the band (so that responses of other lengths and rates
    compare), the band cut at `top` Hz. */
inline double bandPower (const Signal& response, double centre, double fraction, double rate, double top = 1e300)
{
    const adsp::ComplexFft fft (adsp::ComplexFft::sizeFor (response.size()));
    const auto s = fft.forwardReal (std::vector<double> (response.begin(), response.end()));
    const double low = centre * std::pow (2.0, -0.5 * fraction), high = std::min (top, centre * std::pow (2.0, 0.5 * fraction));
    double power = 0.0;
    int bins = 0;
    for (uint32_t k = 1; k <= fft.size() / 2; ++k)
    {
        const double f = double (k) * rate / fft.size();
        if (f >= low && f < high)
        {
            power += std::norm (s[k]);
            ++bins;
        }
    }
    return bins > 0 ? power / bins : 0.0;
}

/** The amplitude of the sine at `frequency` in a signal from sample `from`, over `length`
    samples (a whole number of its periods), by correlation with it. */
inline double sineAmplitude (const Signal& x, double frequency, double rate, size_t from, size_t length)
{
    double re = 0.0, im = 0.0;
    const double w = 2.0 * 3.14159265358979323846 * frequency / rate;
    for (size_t i = 0; i < length && from + i < x.size(); ++i)
    {
        re += x[from + i] * std::cos (w * double (i));
        im += x[from + i] * std::sin (w * double (i));
    }
    return 2.0 * std::sqrt (re * re + im * im) / double (length);
}

/** Slope in dB per octave of the least-squares line through octave levels in dB, one octave apart. */
template <size_t count>
double slopePerOctave (const std::array<double, count>& decibels)
{
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (size_t i = 0; i < count; ++i)
    {
        sx += double (i);
        sy += decibels[i];
        sxx += double (i) * double (i);
        sxy += double (i) * decibels[i];
    }
    return (count * sxy - sx * sy) / (count * sxx - sx * sx);
}

/** The first sample of either ear within a tenth of the larger ear's peak: the direct sound. */
inline size_t onset (const std::array<Signal, 2>& ears)
{
    float peak = 0.0f;
    for (const auto& e : ears)
        for (float x : e)
            peak = std::max (peak, std::fabs (x));
    size_t first = ears[0].size();
    for (const auto& e : ears)
        for (size_t i = 0; i < e.size() && i < first; ++i)
            if (std::fabs (e[i]) >= 0.1f * peak)
                first = i;
    return first;
}

/** The part of a signal between two times (s), cut with raised-cosine edges of 0.25 ms centred on
    them; the rest is zero. Cutting before band filtering keeps a short window's energy from
    spreading into its neighbour's. */
inline Signal timeWindow (const Signal& x, double from, double to, double rate)
{
    const double edge = 0.00025;
    Signal out (x.size(), 0.0f);
    for (size_t i = 0; i < x.size(); ++i)
    {
        const double t = double (i) / rate;
        auto ramp = [&] (double at) { return t <= at - edge / 2 ? 0.0 : t >= at + edge / 2 ? 1.0
                                                                                           : 0.5 - 0.5 * std::cos (3.14159265358979323846 * (t - at + edge / 2) / edge); };
        const double w = ramp (from) * (1.0 - ramp (to));
        out[i] = float (x[i] * w);
    }
    return out;
}

/** Energy of both ears in one octave between two times (s; the cut as in timeWindow). */
inline double octaveEnergy (const std::array<Signal, 2>& ears, double centre, double from, double to, double rate)
{
    double sum = 0.0;
    for (const auto& e : ears)
        for (double x : octaveBand (timeWindow (e, from, to, rate), centre, rate))
            sum += x * x;
    return sum;
}

/** Direct-to-reverberant ratio and clarity C80 of a response in one octave, both ears' energy, in
    dB: the direct sound is the first `directLength` seconds from the onset (from 0.5 ms before
    it), the early part the first 80 ms. */
struct EnergyRatios
{
    double directToReverberant = 0.0, c80 = 0.0;
};

inline EnergyRatios energyRatios (const std::array<Signal, 2>& ears, double centre, double rate, double directLength)
{
    const double start = double (onset (ears)) / rate - 0.0005, end = double (ears[0].size()) / rate + 1.0;
    const double direct = octaveEnergy (ears, centre, start, start + 0.0005 + directLength, rate);
    const double reverberant = octaveEnergy (ears, centre, start + 0.0005 + directLength, end, rate);
    const double early = octaveEnergy (ears, centre, start, start + 0.0805, rate);
    const double late = octaveEnergy (ears, centre, start + 0.0805, end, rate);
    return { 10.0 * std::log10 (direct / reverberant), 10.0 * std::log10 (early / late) };
}

/** Barron's revised theory of the sound energy in a hall (Barron and Lee, 1988), relative to the
    direct sound of an omnidirectional source of the same power at 10 m: direct 100 Q / r^2;
    reflected energy 31200 T / V e^(-0.04 r / T) in all, the part after 80 ms being
    e^(-1.11 / T) of it. Q is the source's directivity factor towards the listener. */
inline EnergyRatios barronRevisedTheory (double volume, double reverberationTime, double distance, double directivityFactor)
{
    const double direct = 100.0 * directivityFactor / (distance * distance);
    const double reflected = 31200.0 * reverberationTime / volume * std::exp (-0.04 * distance / reverberationTime);
    const double late = reflected * std::exp (-1.11 / reverberationTime);
    return { 10.0 * std::log10 (direct / reflected), 10.0 * std::log10 ((direct + reflected - late) / late) };
}

} // namespace testsupport::acoustics
