#include "factorycontent/RoomModel.h"

#include "factorycontent/BiquadSection.h"
#include "factorycontent/ButterworthHighPass.h"
#include "factorycontent/ComplexFft.h"
#include "factorycontent/KWeighting.h"
#include "factorycontent/LogFrequencyCurve.h"
#include "factorycontent/Resampler.h"
#include "renderdata/SphericalHarmonics.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <stdexcept>
#include <tuple>
#include <utility>

namespace adsp
{

namespace
{

using Vector = std::array<double, 3>;
using Spectrum = std::vector<std::complex<double>>;

constexpr double pi = 3.14159265358979323846;
constexpr double degrees = 180.0 / pi;
constexpr double crossFade = 0.03; ///< s: images fade out, noise fades in
constexpr double jitterDelay = 0.00025; ///< s
constexpr double jitterDecibels = 1.5;
constexpr double matchWindow = 0.01; ///< s: windows over which the noise's level is matched
constexpr uint32_t preMargin = 2048; ///< room before time 0 for the zero-phase band filters' ringing
constexpr double differenceGuard = 0.003; ///< s before the shortest head's end where the inputs' fields become one
constexpr double differenceFade = 0.0015; ///< s over which their difference fades out
constexpr double resamplerReach = 0.0025; ///< s that a rate conversion smears a signal's ends (about 100 samples)
constexpr double lateGuard = 0.003; ///< s after the longest head's end where the binaural late part begins
constexpr double fieldRinging = 0.25; ///< s of the sound field's band filters and equaliser ringing kept past it
constexpr double fieldFade = 0.05; ///< s over which that fades out
constexpr double correctionLength = 0.015; ///< s: the span of the difference's low-frequency correction
constexpr double earlyNoiseBelow = 300.0; ///< Hz: below, the noise takes over where the late part begins
constexpr double modalTop = 200.0; ///< Hz: up to here the equaliser is drawn coarser, not to follow the room's modes
constexpr double lowMargin = 3.0; ///< dB below its 1 kHz level that every way to an ear stays below the roll-off
constexpr double directionalLow = 80.0; ///< Hz: the cross-over below which the field is W alone
/** The share of its full absorption a porous treatment of some 10 cm reaches per band. */
constexpr RoomModel::BandValues porousShare { 0.25, 0.65, 0.95, 1.0, 1.0, 1.0, 1.0 };
/** Interaural coherence of the diffuse noise per band. */
constexpr RoomModel::BandValues coherence { 0.9, 0.75, 0.4, 0.0, 0.0, 0.0, 0.0 };
constexpr double ln1000 = 6.907755278982137; ///< 60 dB of amplitude decay

double length (const Vector& v) { return std::sqrt (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

/** mt19937 (fully specified by the standard) with our own uniform and normal draws, so the same
    seed gives the same numbers on every standard library. */
class Random
{
public:
    explicit Random (uint32_t seed) : engine (seed) {}

    double uniform() { return (double (engine()) + 0.5) / 4294967296.0; } // (0, 1)
    double symmetric() { return 2.0 * uniform() - 1.0; } // (-1, 1)
    double normal()
    {
        if (hasSpare)
        {
            hasSpare = false;
            return spare;
        }
        const double r = std::sqrt (-2.0 * std::log (uniform())), phi = 2.0 * pi * uniform();
        spare = r * std::sin (phi);
        hasSpare = true;
        return r * std::cos (phi);
    }

private:
    std::mt19937 engine;
    double spare = 0.0;
    bool hasSpare = false;
};

/** Zero-phase octave-band masks on all bins of an N-point grid. */
std::vector<std::vector<double>> bandMasks (uint32_t n, double rate)
{
    std::vector<std::vector<double>> masks (OctaveBands::count, std::vector<double> (n));
    for (uint32_t k = 0; k <= n / 2; ++k)
    {
        const auto w = OctaveBands::weights (double (k) * rate / n);
        for (size_t b = 0; b < OctaveBands::count; ++b)
        {
            masks[b][k] = w[b];
            if (k > 0 && k < n / 2)
                masks[b][n - k] = w[b];
        }
    }
    return masks;
}

/** The thirds of an octave the late part is made in: three to each octave band (OctaveBands),
    centred a third of an octave apart around its centre, from 10 kHz down to 20 Hz, below the
    lowest band, whose reverberation time they take. */
constexpr size_t lowThirds = 8; ///< below the lowest band's centre
constexpr size_t thirdCount = lowThirds + 3 * OctaveBands::count - 1;

double thirdOctaveCentre (size_t j) { return OctaveBands::centres[0] * std::pow (2.0, (double (j) - double (lowThirds)) / 3.0); }

/** Zero-phase masks of the thirds on all bins of an N-point grid: raised-cosine cross-overs a
    sixth of an octave wide between neighbours, adding up to 1; the lowest reaches down to DC,
    the highest up to the Nyquist frequency. */
std::vector<std::vector<double>> thirdOctaveMasks (uint32_t n, double rate)
{
    std::vector<std::vector<double>> masks (thirdCount, std::vector<double> (n, 0.0));
    for (uint32_t k = 0; k <= n / 2; ++k)
    {
        const double f = double (k) * rate / n;
        // Position in thirds from the lowest centre; the cross-overs lie half-way, a sixth wide.
        const double x = f > 0.0 ? 3.0 * std::log2 (f / thirdOctaveCentre (0)) : -1e9;
        for (size_t j = 0; j < thirdCount; ++j)
        {
            const auto edge = [] (double d) { // 1 below -0.25, 0 above +0.25 (in thirds)
                const double u = std::clamp (d / 0.5 + 0.5, 0.0, 1.0);
                return std::cos (0.5 * pi * u) * std::cos (0.5 * pi * u);
            };
            const double below = j == 0 ? 1.0 : 1.0 - edge (x - (double (j) - 0.5));
            const double above = j + 1 == thirdCount ? 1.0 : edge (x - (double (j) + 0.5));
            masks[j][k] = below * above;
            if (k > 0 && k < n / 2)
                masks[j][n - k] = masks[j][k];
        }
    }
    return masks;
}

/** The lowest third's own span: its lower edge mirrors its upper cross-over. */
std::vector<double> thirdOctaveFloor (uint32_t n, double rate)
{
    std::vector<double> floor (n, 0.0);
    for (uint32_t k = 0; k <= n / 2; ++k)
    {
        const double f = double (k) * rate / n;
        const double x = f > 0.0 ? 3.0 * std::log2 (f / thirdOctaveCentre (0)) : -1e9;
        const double u = std::clamp ((x + 0.5) / 0.5 + 0.5, 0.0, 1.0);
        floor[k] = std::sin (0.5 * pi * u) * std::sin (0.5 * pi * u);
        if (k > 0 && k < n / 2)
            floor[n - k] = floor[k];
    }
    return floor;
}

void requireInside (const RoomModel::Room& room, const Vector& p, const char* what)
{
    for (size_t a = 0; a < 3; ++a)
        if (! (p[a] > 0.1 && p[a] < room.size[a] - 0.1))
            throw std::invalid_argument (std::string ("room model: ") + what + " is not inside the room");
}

struct Image
{
    double delay; ///< samples, from the start of the response
    double azimuth, elevation; ///< degrees, as seen from the listener
    RoomModel::BandValues gains;
};

/** Every image of one loudspeaker that arrives before the mixing time, in a fixed order. */
std::vector<Image> images (const RoomModel::Room& room, const Vector& speaker, const Vector& axis, double directDistance,
                           const RoomModel::BandValues& directivity, double rate, Random& random)
{
    const double maxDistance = directDistance + RoomModel::speedOfSound * room.mixingTime;
    int limit[3];
    for (size_t a = 0; a < 3; ++a)
        limit[a] = int (std::ceil (maxDistance / (2.0 * room.size[a]))) + 1;

    std::vector<Image> out;
    for (int mx = -limit[0]; mx <= limit[0]; ++mx)
        for (int px = 0; px < 2; ++px)
            for (int my = -limit[1]; my <= limit[1]; ++my)
                for (int py = 0; py < 2; ++py)
                    for (int mz = -limit[2]; mz <= limit[2]; ++mz)
                        for (int pz = 0; pz < 2; ++pz)
                        {
                            const int m[3] = { mx, my, mz }, p[3] = { px, py, pz };
                            Vector position, arrival;
                            int order = 0;
                            for (size_t a = 0; a < 3; ++a)
                            {
                                position[a] = (1 - 2 * p[a]) * speaker[a] + 2.0 * m[a] * room.size[a];
                                arrival[a] = position[a] - room.listener[a];
                                order += std::abs (m[a] - p[a]) + std::abs (m[a]);
                            }
                            const double r = length (arrival);
                            if (r > maxDistance)
                                continue;

                            // Jitter is drawn for every image in range, so the sequence does not
                            // depend on the rate.
                            const double delayJitter = random.symmetric() * jitterDelay;
                            const double gainJitter = std::pow (10.0, random.symmetric() * jitterDecibels / 20.0);

                            double seconds = (r - directDistance) / RoomModel::speedOfSound;
                            double gain = directDistance / r;
                            if (order >= 2)
                            {
                                seconds = std::max (0.0, seconds + delayJitter);
                                gain *= gainJitter;
                            }
                            if (seconds >= room.mixingTime)
                                continue;
                            if (seconds > room.mixingTime - crossFade)
                                gain *= std::cos (0.5 * pi * (seconds - (room.mixingTime - crossFade)) / crossFade);

                            // The direction in which the sound left the loudspeaker: the path
                            // from the image to the listener, mirrored back by each reflection.
                            double cosine = 0.0;
                            for (size_t a = 0; a < 3; ++a)
                                cosine += (1 - 2 * p[a]) * (-arrival[a] / r) * axis[a];

                            Image image;
                            image.delay = RoomModel::directSoundOffset + seconds * rate;
                            image.azimuth = std::atan2 (arrival[1], arrival[0]) * degrees;
                            image.elevation = std::asin (std::clamp (arrival[2] / r, -1.0, 1.0)) * degrees;
                            RoomModel::BandValues treated;
                            treated.fill (1.0);
                            if (order == 1)
                            {
                                // Porous treatment takes what it takes of the first reflections
                                // from 500 Hz up, less and less below.
                                const double absorbed = 1.0 - room.firstReflectionGain * room.firstReflectionGain;
                                for (size_t k = 0; k < OctaveBands::count; ++k)
                                    treated[k] = std::sqrt (1.0 - absorbed * porousShare[k]);
                            }
                            // The floor's own reflection: m = 0 and mirrored in z only.
                            if (order == 1 && mz == 0 && pz == 1)
                                gain *= room.floorReflectionGain;
                            for (size_t k = 0; k < OctaveBands::count; ++k)
                                image.gains[k] = gain * treated[k] * std::exp (-ln1000 * seconds / room.reverberationTimes[k])
                                    * std::pow (0.5 * (1.0 + cosine), directivity[k]);
                            out.push_back (image);
                        }
    return out;
}

/** Two real signals in one complex transform: a + i b. A real, even filter (a zero-phase mask)
    or the spectrum of a real filter keeps the two apart, so one transform pair filters both. */
std::vector<std::complex<double>> packed (const std::vector<double>& a, const std::vector<double>& b)
{
    std::vector<std::complex<double>> z (a.size());
    for (size_t i = 0; i < a.size(); ++i)
        z[i] = { a[i], b[i] };
    return z;
}

std::array<std::vector<double>, 2> unpacked (const std::vector<std::complex<double>>& z)
{
    std::array<std::vector<double>, 2> out { std::vector<double> (z.size()), std::vector<double> (z.size()) };
    for (size_t i = 0; i < z.size(); ++i)
    {
        out[0][i] = z[i].real();
        out[1][i] = z[i].imag();
    }
    return out;
}

/** For two channels at once: the sum over bands of mask x spectrum of each band's buffer, times
    a correction, back in time. */
std::array<std::vector<double>, 2> combineBands (const ComplexFft& fft, const std::vector<std::vector<double>>& bandsA,
                                                 const std::vector<std::vector<double>>& bandsB,
                                                 const std::vector<std::vector<double>>& masks, const Spectrum& correction)
{
    Spectrum sum (fft.size());
    for (size_t k = 0; k < bandsA.size(); ++k)
    {
        auto z = packed (bandsA[k], bandsB[k]);
        fft.forward (z);
        for (uint32_t i = 0; i < fft.size(); ++i)
            sum[i] += z[i] * masks[k][i];
    }
    for (uint32_t i = 0; i < fft.size(); ++i)
        sum[i] *= correction[i];
    fft.inverse (sum);
    return unpacked (sum);
}

/** The steady-state response a room should have at the ears, in dB: the gentle downward tilt of a
    well-set-up room (3 dB of bass warmth below 60 Hz, flat at 200 Hz, -1 dB per octave above). */
double inRoomTarget (double f)
{
    if (f <= 60.0)
        return 3.0;
    if (f <= 200.0)
        return 3.0 * std::log2 (200.0 / f) / std::log2 (200.0 / 60.0);
    return -1.0 * std::log2 (f / 200.0);
}

/** The steady-state power gains of a room at the ears, per bin of its four responses' spectra
    (input 0 to ears 0 and 1, then input 1): for two uncorrelated inputs (the sides) and for one
    signal on both (the centre), each per ear as the dry signal plays it; and each way a signal
    reaches an ear on its own: every input to every ear, and the centre to each ear. */
struct SteadyState
{
    std::vector<double> sides, centre;
    std::array<std::vector<double>, 6> ways;
};

SteadyState steadyState (const std::vector<Spectrum>& s)
{
    SteadyState out;
    const size_t bins = s.front().size() / 2 + 1;
    for (size_t k = 0; k < bins; ++k)
    {
        out.sides.push_back (0.5 * (std::norm (s[0][k]) + std::norm (s[1][k]) + std::norm (s[2][k]) + std::norm (s[3][k])));
        out.centre.push_back (0.5 * (std::norm (s[0][k] + s[2][k]) + std::norm (s[1][k] + s[3][k])));
        for (size_t w = 0; w < 4; ++w)
            out.ways[w].push_back (std::norm (s[w][k]));
        out.ways[4].push_back (std::norm (s[0][k] + s[2][k]));
        out.ways[5].push_back (std::norm (s[1][k] + s[3][k]));
    }
    return out;
}

/** The mean of a power spectrum over `halfWidth` Hz either side of `f` (at least one bin). */
double smoothed (const std::vector<double>& power, double f, double halfWidth, double rate)
{
    const size_t bins = power.size(), n = 2 * (bins - 1);
    const auto from = std::min (bins - 1, size_t (std::max (0.0, f - halfWidth) * n / rate));
    const auto to = std::min (bins, std::max (from + 1, size_t ((f + halfWidth) * n / rate)));
    double sum = 0.0;
    for (size_t k = from; k < to; ++k)
        sum += power[k];
    return sum / double (to - from);
}

/** The equaliser that gives a room's whole steady-state response before the loudspeakers'
    roll-off (the mean of its sides and centre, smoothed) the target's shape: drawn through points
    a sixth of an octave apart, within +-15 dB of its value at 1 kHz, held above 20 kHz. Below
    twice the roll-off frequency the images, which all arrive in phase at the lowest frequencies,
    build up a bass far beyond what the loudspeakers play, while the roll-off is to be the whole
    of the room's low end: there it only cuts (by up to 40 dB), and from the roll-off frequency
    down (between them it passes over) it brings every way a signal reaches an ear (each input,
    and both alike) to `lowMargin` under its own level at 1 kHz. */
MinimumPhase::Magnitude inRoomEqualiser (const SteadyState& state, double rate, double lowCutoff)
{
    const size_t bins = state.sides.size();
    std::vector<double> mean (bins);
    for (size_t k = 0; k < bins; ++k)
        mean[k] = 0.5 * (state.sides[k] + state.centre[k]);
    const double shelf = 2.0 * lowCutoff;
    // A third of an octave; between the roll-off and `modalTop` two thirds and at least 20 Hz:
    // narrower there, it would follow the room's modes one by one, and an equaliser drawn
    // through them rings as long as they do (which the decays in the lowest bands show). Below
    // the roll-off that ringing is the roll-off's to take away.
    const auto halfWidth = [&] (double f) {
        if (f < lowCutoff)
            return f * (std::pow (2.0, 1.0 / 6.0) - 1.0);
        if (f < modalTop)
            return std::max (f * (std::pow (2.0, 1.0 / 3.0) - 1.0), 10.0);
        return f * (std::pow (2.0, 1.0 / 6.0) - 1.0);
    };
    const auto level = [&] (const std::vector<double>& power, double f) { return smoothed (power, f, halfWidth (f), rate); };
    const double meanAt1k = level (mean, 1000.0);
    std::array<double, 6> waysAt1k {};
    for (size_t w = 0; w < state.ways.size(); ++w)
        waysAt1k[w] = level (state.ways[w], 1000.0);

    // 0 at twice the roll-off, 1 from the roll-off frequency down.
    const auto below = [&] (double f) { return std::clamp (std::log2 (shelf / f), 0.0, 1.0); };
    // Points a sixth of an octave apart, a third between the roll-off and `modalTop` (as above).
    const double top = std::min (20000.0, 0.45 * rate), coarse = std::clamp (modalTop, lowCutoff, top);
    std::vector<double> frequencies;
    for (const auto& [from, to, perOctave] : { std::tuple { 4.0, std::max (4.0, lowCutoff), 6.0 }, std::tuple { std::max (4.0, lowCutoff), coarse, 3.0 },
                                              std::tuple { coarse, top, 6.0 } })
        if (to > from)
            for (double f : LogFrequencyCurve::nodes (from, to, perOctave))
                if (frequencies.empty() || f > frequencies.back())
                    frequencies.push_back (f);
    std::vector<double> gains;
    for (double f : frequencies)
    {
        double measured = 10.0 * std::log10 (std::max (level (mean, f), 1e-30)), aim = inRoomTarget (f);
        if (f < shelf)
        {
            double loudest = -1e300;
            for (size_t w = 0; w < state.ways.size(); ++w)
                loudest = std::max (loudest, 10.0 * std::log10 (std::max (level (state.ways[w], f) / waysAt1k[w] * meanAt1k, 1e-30)));
            const double x = below (f);
            measured += x * (loudest - measured);
            aim += x * (inRoomTarget (1000.0) - lowMargin - aim);
        }
        gains.push_back (aim - measured);
    }
    const double reference = LogFrequencyCurve (frequencies, gains) (1000.0);
    for (size_t i = 0; i < gains.size(); ++i)
        gains[i] = std::clamp (gains[i] - reference, frequencies[i] < shelf ? -40.0 : -15.0, 15.0);
    // Below twice the roll-off it only takes away: it lifts nothing there above its level at
    // twice the roll-off.
    const double atShelf = LogFrequencyCurve (frequencies, gains) (shelf);
    for (size_t i = 0; i < gains.size(); ++i)
        if (frequencies[i] < shelf)
            gains[i] = std::min (gains[i], atShelf);
    const LogFrequencyCurve curve (frequencies, gains);
    return [curve] (double f) { return std::pow (10.0, curve (f) / 20.0); };
}

/** Power spectral density (per hertz) of the programmes a room is levelled with: pink noise, and
    speech (the long-term spectrum of male speech: flat per octave to 300 Hz, falling 6 dB per
    octave above it and 12 dB below 100 Hz). */
double pinkDensity (double f) { return 1.0 / f; }

double speechDensity (double f)
{
    const double below = f < 100.0 ? std::pow (f / 100.0, 2.0) : 1.0, above = f > 300.0 ? 300.0 / f : 1.0;
    return below * below * above * above / f;
}

/** The loudness (K-weighted power, BS.1770) a steady programme gains through a power response, in dB. */
double loudnessGain (const std::vector<double>& power, double rate, double (*density) (double))
{
    const size_t bins = power.size(), n = 2 * (bins - 1);
    double through = 0.0, dry = 0.0;
    for (size_t k = 1; k < bins; ++k)
    {
        const double f = double (k) * rate / double (n);
        if (f < 20.0)
            continue;
        const double weight = density (f) * KWeighting::powerGain (f, rate);
        through += weight * power[k];
        dry += weight;
    }
    return 10.0 * std::log10 (through / dry);
}

/** An image of the sound field: where it lies, its band gains and its spherical harmonics. */
struct FieldImage
{
    size_t at;
    RoomModel::BandValues gains;
    std::vector<double> harmonics;
};

/** The seconds of ringing after which the roll-off has fallen 120 dB: its slowest pole's. */
double rollOffRinging (const ButterworthHighPass& rollOff)
{
    double slowest = 1e300;
    for (const auto& p : rollOff.upperPoles())
        slowest = std::min (slowest, -p.real());
    return 13.8 / slowest;
}

/** The spectra of the N-point transforms of real signals, two transformed at once. */
std::vector<Spectrum> realSpectra (const ComplexFft& fft, const std::vector<std::vector<double>>& signals)
{
    const uint32_t n = fft.size();
    std::vector<Spectrum> out (signals.size());
    for (size_t first = 0; first < signals.size(); first += 2)
    {
        const auto& a = signals[first];
        const auto& b = first + 1 < signals.size() ? signals[first + 1] : std::vector<double>();
        Spectrum z (n);
        for (size_t i = 0; i < a.size() && i < n; ++i)
            z[i].real (a[i]);
        for (size_t i = 0; i < b.size() && i < n; ++i)
            z[i].imag (b[i]);
        fft.forward (z);
        out[first].resize (n);
        if (first + 1 < signals.size())
            out[first + 1].resize (n);
        for (uint32_t k = 0; k < n; ++k)
        {
            const auto zc = std::conj (z[(n - k) % n]);
            out[first][k] = 0.5 * (z[k] + zc);
            if (first + 1 < signals.size())
                out[first + 1][k] = std::complex<double> (0.0, -0.5) * (z[k] - zc);
        }
    }
    return out;
}

/** A sound field (channel after channel, from time 0) decoded to both ears. */
std::array<std::vector<double>, 2> decoded (const std::vector<std::vector<double>>& field, const RenderDataGenerator::DecoderFilters& decoder)
{
    size_t length = 0;
    for (const auto& channel : field)
        length = std::max (length, channel.size());
    const size_t taps = decoder.decoder[0][0].size();
    const ComplexFft fft (ComplexFft::sizeFor (uint64_t (length + taps)));
    const auto x = realSpectra (fft, field);
    Spectrum sum (fft.size());
    for (size_t ear = 0; ear < 2; ++ear)
    {
        std::vector<std::vector<double>> filters;
        for (size_t n = 0; n < field.size(); ++n)
            filters.emplace_back (decoder.decoder[ear][n].begin(), decoder.decoder[ear][n].end());
        const auto d = realSpectra (fft, filters);
        // Both ears in one inverse transform: ear 0 real, ear 1 imaginary.
        const std::complex<double> unit = ear == 0 ? 1.0 : std::complex<double> (0.0, 1.0);
        for (size_t n = 0; n < field.size(); ++n)
            for (uint32_t k = 0; k < fft.size(); ++k)
                sum[k] += unit * x[n][k] * d[n][k];
    }
    fft.inverse (sum);
    auto out = unpacked (sum);
    for (auto& o : out)
        o.resize (length + taps - 1);
    return out;
}

/** Solves the small system a x = b (Gaussian elimination with partial pivoting). */
std::vector<double> solve (std::vector<std::vector<double>> a, std::vector<double> b)
{
    const size_t n = b.size();
    for (size_t c = 0; c < n; ++c)
    {
        size_t pivot = c;
        for (size_t r = c + 1; r < n; ++r)
            if (std::abs (a[r][c]) > std::abs (a[pivot][c]))
                pivot = r;
        std::swap (a[c], a[pivot]);
        std::swap (b[c], b[pivot]);
        if (a[c][c] == 0.0)
            throw std::invalid_argument ("room model: the difference's correction is singular");
        for (size_t r = c + 1; r < n; ++r)
        {
            const double f = a[r][c] / a[c][c];
            for (size_t k = c; k < n; ++k)
                a[r][k] -= f * a[c][k];
            b[r] -= f * b[c];
        }
    }
    std::vector<double> x (n);
    for (size_t c = n; c-- > 0;)
    {
        double v = b[c];
        for (size_t k = c + 1; k < n; ++k)
            v -= a[c][k] * x[k];
        x[c] = v / a[c][c];
    }
    return x;
}

/** A filter for W (which the renderer's rotation leaves alone) that makes the decoder `to`
    decode it at low frequencies as `from`, converted to that rate, does: their ratio up to
    `directionalLow` (below it the field is W alone; both ears decode W alike; the two rates'
    decoders differ there by 0.5 dB), passing over to none at twice that. `2 half + 1` taps
    centred on tap `half`. */
std::vector<double> omniMatch (const RenderDataGenerator::DecoderFilters& from, double fromRate,
                               const RenderDataGenerator::DecoderFilters& to, double toRate, uint32_t half)
{
    constexpr uint32_t grid = 4096;
    const ComplexFft fft (grid);
    std::vector<double> taps (from.decoder[0][0].begin(), from.decoder[0][0].end());
    taps.resize (taps.size() + 256, 0.0);
    const auto a = fft.forwardReal (Resampler::convert (taps, fromRate, toRate));
    const auto b = fft.forwardReal (std::vector<double> (to.decoder[0][0].begin(), to.decoder[0][0].end()));
    Spectrum ratio (grid, 1.0);
    for (uint32_t k = 0; k <= grid / 2; ++k)
    {
        const double f = double (k) * toRate / grid;
        const double x = std::clamp (std::log2 (f / directionalLow + 1e-300), 0.0, 1.0), w = 0.5 * (1.0 + std::cos (pi * x));
        auto g = w * (std::abs (b[k]) > 1e-9 * std::abs (a[k]) ? a[k] / b[k] : 1.0) + (1.0 - w);
        if (k == 0 || k == grid / 2)
            g = g.real();
        ratio[k] = g;
        if (k > 0 && k < grid / 2)
            ratio[grid - k] = std::conj (g);
    }
    const auto circular = fft.inverseReal (ratio);
    std::vector<double> out (2 * half + 1);
    for (uint32_t i = 0; i <= 2 * half; ++i)
    {
        const double w = std::cos (0.5 * pi * (double (i) - half) / (half + 1));
        out[i] = circular[(i + grid - half) % grid] * w * w;
    }
    return out;
}

/** `x` through a filter of `2 half + 1` taps centred on tap `half`, from time 0 (what it sends
    before time 0 is cut), as long as `x`. */
std::vector<double> centred (const std::vector<double>& x, const std::vector<double>& taps, size_t half)
{
    std::vector<double> out (x.size(), 0.0);
    for (size_t t = 0; t < x.size(); ++t)
        if (x[t] != 0.0)
            for (size_t i = 0; i < taps.size(); ++i)
                if (t + i >= half && t + i - half < out.size())
                    out[t + i - half] += x[t] * taps[i];
    return out;
}

/** A realisation at one rate, the roll-off applied: the shared sound field, the difference
    (which ends inside the head), and the binaural late part. */
struct RolledOff
{
    uint32_t head = 0;
    std::vector<std::vector<double>> common, difference;
    std::array<std::vector<double>, 2> late;
};

/** The tail partitions that cover `seconds` at a rate. */
uint32_t partitionsFor (double seconds, double rate, uint32_t head)
{
    const double total = std::ceil (seconds * rate);
    return std::max<uint32_t> (1, uint32_t (std::ceil ((total - head) / head)));
}

/** A realisation's parts as they are, before the roll-off, at the rate they were made at. */
RolledOff unrolled (const RoomModel::Realisation& r)
{
    return { 0, r.common, r.difference, r.late };
}

RolledOff rollOff (const RoomModel::Realisation& r, const RoomModel::Context& context)
{
    const double rate = context.sampleRate;
    RolledOff out;
    out.head = context.frameSize * context.headPartitions;
    const double headSeconds = out.head / rate;
    if (! (rate <= r.sampleRate * (1.0 + 1e-12)) || headSeconds < r.differenceEnd + resamplerReach || headSeconds + resamplerReach > r.lateStart)
        throw std::invalid_argument ("room model: the realisation was not made for this rate");

    const ButterworthHighPass rollOff (4, r.lowCutoff);
    const size_t ringing = size_t (std::ceil (rollOffRinging (rollOff) * rate));
    const auto convert = [&] (const std::vector<double>& x) { return Resampler::convert (x, r.sampleRate, rate); };
    // Another rate's decoder was designed on its own: W, which carries the field's low end, is
    // matched to the decoder the realisation was made for (in the shared field: the inputs'
    // difference there is small and must end inside the head).
    constexpr uint32_t half = 1024;
    const auto matching = rate != r.sampleRate ? omniMatch (r.decoder, r.sampleRate, *context.decoder, rate, half) : std::vector<double>();

    // The shared field rings on into the tail; the difference must not (below).
    out.common.resize (r.channels);
    out.difference.resize (r.channels);
    for (size_t c = 0; c < r.channels; ++c)
    {
        auto x = convert (r.common[c]);
        if (c == 0 && ! matching.empty())
            x = centred (x, matching, half);
        out.common[c] = rollOff.run (x, rate, x.size() + ringing);
        const auto y = convert (r.difference[c]);
        out.difference[c] = rollOff.run (y, rate, y.size() + ringing);
    }

    // The renderer's tail is fed with the sum of both inputs, so what one input's field rings on
    // past the head cannot be its own there. Past `differenceEnd` the inputs' fields are one, but
    // the roll-off rings on from what they held before, as the sum of its poles' damped
    // sinusoids: a correction made of those sinusoids, shaped to start and end quietly just
    // before `differenceEnd`, takes the excitation of each pole out of the difference, so that
    // it ends inside the head of every rate and each input keeps the whole roll-off. Its low
    // end stays in the head, where it belongs to one input; it is a little of the cut-off
    // frequency at the level the roll-off's ringing had left there.
    const double end = r.differenceEnd;
    const auto from = size_t ((end - correctionLength) * rate), to = size_t (end * rate);
    std::vector<std::vector<double>> basis;
    for (const auto& p : rollOff.upperPoles())
        for (int phase = 0; phase < 2; ++phase)
        {
            std::vector<double> phi (to + 1, 0.0);
            for (size_t t = from; t <= to; ++t)
            {
                const double s = double (t) / rate - end, w = std::sin (pi * double (t - from) / double (to - from));
                phi[t] = w * w * std::exp (-p.real() * s) * (phase == 0 ? std::cos (p.imag() * s) : std::sin (p.imag() * s));
            }
            basis.push_back (std::move (phi));
        }
    std::vector<std::vector<double>> rung;
    for (const auto& phi : basis)
        rung.push_back (rollOff.run (phi, rate, to + ringing));
    const auto fitFrom = size_t (std::ceil ((end + resamplerReach) * rate)), fitTo = to + ringing;
    std::vector<std::vector<double>> gram (basis.size(), std::vector<double> (basis.size(), 0.0));
    for (size_t i = 0; i < basis.size(); ++i)
        for (size_t j = 0; j < basis.size(); ++j)
            for (size_t t = fitFrom; t < fitTo; ++t)
                gram[i][j] += rung[i][t] * rung[j][t];
    for (auto& d : out.difference)
    {
        std::vector<double> projection (basis.size(), 0.0);
        for (size_t i = 0; i < basis.size(); ++i)
            for (size_t t = fitFrom; t < fitTo && t < d.size(); ++t)
                projection[i] += rung[i][t] * d[t];
        const auto a = solve (gram, projection);
        for (size_t i = 0; i < basis.size(); ++i)
            for (size_t t = 0; t < rung[i].size() && t < d.size(); ++t)
                d[t] -= a[i] * rung[i][t];
    }

    for (size_t ear = 0; ear < 2; ++ear)
    {
        const auto x = convert (r.late[ear]);
        out.late[ear] = rollOff.run (x, rate, x.size() + ringing);
    }
    return out;
}

/** The four responses (input 0 to ears 0 and 1, then input 1) of a realisation at the
    context's rate, as the renderer plays them: each input's field decoded, the late part. */
std::vector<std::vector<double>> responses (const RolledOff& r, const RoomModel::Context& context)
{
    std::vector<std::vector<double>> out;
    for (double sign : { 1.0, -1.0 })
    {
        auto field = r.common;
        for (size_t n = 0; n < field.size(); ++n)
            for (size_t t = 0; t < r.difference[n].size() && t < field[n].size(); ++t)
                field[n][t] += sign * r.difference[n][t];
        const auto ears = decoded (field, *context.decoder);
        for (size_t ear = 0; ear < 2; ++ear)
        {
            auto response = ears[ear];
            response.resize (std::max (response.size(), r.late[ear].size()), 0.0);
            for (size_t t = 0; t < r.late[ear].size(); ++t)
                response[t] += r.late[ear][t];
            out.push_back (std::move (response));
        }
    }
    return out;
}

std::vector<Spectrum> spectra (const std::vector<std::vector<double>>& responses)
{
    size_t length = 0;
    for (const auto& r : responses)
        length = std::max (length, r.size());
    const ComplexFft fft (ComplexFft::sizeFor (length));
    return realSpectra (fft, responses);
}

} // namespace

uint32_t RoomModel::tailPartitions (const Room& room, const Context& context)
{
    const double longest = *std::max_element (room.reverberationTimes.begin(), room.reverberationTimes.end());
    return partitionsFor (1.2 * longest + 0.05, context.sampleRate, context.frameSize * context.headPartitions);
}

namespace
{

/** One pass of the model at the context's rate, before the roll-off and the level. */
RoomModel::Realisation synthesise (const RoomModel::Room& room, const RoomModel::LoudspeakerPair& pair, const RoomModel::Context& context,
                                   const MinimumPhase::Magnitude& equaliser)
{
    const double rate = context.sampleRate;
    const uint32_t head = context.frameSize * context.headPartitions;
    const uint32_t channels = SphericalHarmonics::channelCount (context.order);
    const double longest = *std::max_element (room.reverberationTimes.begin(), room.reverberationTimes.end());

    RoomModel::Realisation out;
    out.sampleRate = rate;
    out.channels = channels;
    out.lowCutoff = pair.lowCutoff;
    out.decoder = *context.decoder;
    out.length = 1.2 * longest + 0.05;
    // The head ends earliest in time at this rate, latest at the lowest: the inputs' fields
    // differ only where every rate's head holds them, and the binaural late part begins where
    // every rate's tail does. Between them lie the images both inputs share.
    out.differenceEnd = head / rate - differenceGuard;
    out.lateStart = head / (context.lowestRate > 0.0 ? context.lowestRate : rate) + lateGuard;
    const double ownEnd = out.differenceEnd - differenceFade;
    const double fadeStart = room.mixingTime - crossFade;
    if (ownEnd < 0.01 || fadeStart < out.lateStart + matchWindow)
        throw std::invalid_argument ("room model: the head or the mixing time is too short for the rates asked for");

    const auto total = uint32_t (head * (1 + partitionsFor (out.length, rate, head)));
    const auto fieldLength = uint32_t (std::ceil ((out.lateStart + fieldRinging) * rate));
    const ComplexFft fieldFft (ComplexFft::sizeFor (uint64_t (preMargin) + fieldLength + 4096));
    const ComplexFft tailFft (ComplexFft::sizeFor (uint64_t (preMargin) + total + 4096));
    const double ringing = rollOffRinging (ButterworthHighPass (4, pair.lowCutoff));
    if (ringing + 0.1 * out.length >= out.length - room.mixingTime)
        throw std::invalid_argument ("room model: the tail is too short for the loudspeakers' roll-off");
    const auto fieldMasks = bandMasks (fieldFft.size(), rate);
    const auto tailMasks = bandMasks (tailFft.size(), rate);
    // Both parts pass the in-room equaliser, which shapes the whole response; the diffuse noise
    // stands for the late sound at the ears once diffuse-field equalised, which is flat, so it
    // takes the equaliser only. The loudspeakers' roll-off comes last, on each rate's filters.
    const auto fieldCorrection = MinimumPhase::spectrum ([&] (double f) { return context.headCorrection (f) * equaliser (f); }, rate, fieldFft.size());
    const auto tailCorrection = MinimumPhase::spectrum ([&] (double f) { return context.tailCorrection (f) * equaliser (f); }, rate, tailFft.size());
    const auto noiseShape = MinimumPhase::spectrum (equaliser, rate, tailFft.size());

    // Each input's own images, those both share, and the late images of both loudspeakers per
    // band and ear on an absolute time axis.
    std::array<std::vector<FieldImage>, 2> own;
    std::vector<FieldImage> shared;
    std::vector<std::vector<std::vector<double>>> lateBands (2, std::vector<std::vector<double>> (OctaveBands::count, std::vector<double> (tailFft.size(), 0.0)));
    // The same late images each with a sign drawn at random: the energy they would have if they
    // did not add in phase or cancel, which sets the level of the diffuse noise (below).
    auto scattered = lateBands;
    Random signs (room.seed * 104729u + 3u);

    const Vector& listener = room.listener;
    requireInside (room, listener, "the listener");
    Random random (room.seed);
    // What both inputs share reaches the ears of both: uncorrelated inputs then hear its level.
    const double sharedScale = std::sqrt (0.5);

    for (uint32_t input = 0; input < 2; ++input)
    {
        const double azimuth = (input == 0 ? pair.halfAngle : -pair.halfAngle) / degrees;
        const double elevation = pair.elevation / degrees;
        const Vector direction { std::cos (elevation) * std::cos (azimuth), std::cos (elevation) * std::sin (azimuth), std::sin (elevation) };
        Vector speaker, axis;
        for (size_t a = 0; a < 3; ++a)
        {
            speaker[a] = listener[a] + pair.distance * direction[a];
            axis[a] = -direction[a];
        }
        requireInside (room, speaker, "a loudspeaker");

        for (const auto& image : images (room, speaker, axis, pair.distance, pair.directivity, rate, random))
        {
            const auto at = size_t (std::lround (image.delay));
            if (at < ownEnd * rate)
            {
                own[input].push_back ({ at, image.gains, SphericalHarmonics::evaluate (context.order, image.azimuth, image.elevation) });
                continue;
            }
            if (at < out.lateStart * rate)
            {
                auto gains = image.gains;
                for (auto& g : gains)
                    g *= sharedScale;
                shared.push_back ({ at, gains, SphericalHarmonics::evaluate (context.order, image.azimuth, image.elevation) });
                continue;
            }
            const size_t d = context.ears->nearest (image.azimuth, image.elevation);
            const double sign = signs.uniform() < 0.5 ? -1.0 : 1.0;
            for (size_t ear = 0; ear < 2; ++ear)
            {
                const auto& ir = context.ears->response (d, ear);
                for (size_t k = 0; k < OctaveBands::count; ++k)
                {
                    const double g = image.gains[k] * sharedScale;
                    auto& target = lateBands[ear][k];
                    auto& other = scattered[ear][k];
                    for (size_t t = 0; t < ir.size() && preMargin + at + t < target.size(); ++t)
                    {
                        target[preMargin + at + t] += g * ir[t];
                        other[preMargin + at + t] += sign * g * ir[t];
                    }
                }
            }
        }
    }

    // The band-weighted, equalised sound field, two channels at a time: the part both inputs
    // share, and their difference, which fades out before `differenceEnd`.
    out.common.assign (channels, {});
    out.difference.assign (channels, {});
    // The default decoders of the two rates decode the higher orders at low frequencies each in
    // its own way (their order-1 gains differ by up to 30 dB below 100 Hz, the interaural level
    // difference of a source at 30 degrees by up to 4 dB, and neither follows the measured set's,
    // which is flat), while W they decode alike; at these wavelengths the ears hear the same
    // pressure. So the higher orders pass the high-pass of a fourth-order Linkwitz-Riley
    // cross-over at `directionalLow`, and W the all-pass its two halves add up to, which has the
    // same phase: above the cross-over the field keeps its directions whole, and everything is
    // causal, so nothing of it comes before the sound.
    const auto directional = [&] (std::vector<double>& x, bool omni) {
        const double k = std::tan (pi * directionalLow / rate), d = std::sqrt (2.0), a0 = 1.0 + d * k + k * k;
        const double a1 = (2.0 * k * k - 2.0) / a0, a2 = (1.0 - d * k + k * k) / a0;
        if (omni)
        {
            BiquadSection { a2, a1, 1.0, a1, a2 }.filter (x);
            return;
        }
        const BiquadSection highPass { 1.0 / a0, -2.0 / a0, 1.0 / a0, a1, a2 };
        for (int twice = 0; twice < 2; ++twice)
            highPass.filter (x);
    };
    for (uint32_t n = 0; n < channels;)
    {
        // W alone, then the other channels two at a time.
        const uint32_t count = n == 0 || n + 1 == channels ? 1 : 2;
        for (bool difference : { false, true })
        {
            std::array<std::vector<std::vector<double>>, 2> bands;
            for (auto& b : bands)
                b.assign (OctaveBands::count, std::vector<double> (fieldFft.size(), 0.0));
            const auto add = [&] (const std::vector<FieldImage>& list, double scale) {
                for (const auto& image : list)
                    for (uint32_t c = 0; c < count; ++c)
                        for (size_t k = 0; k < OctaveBands::count; ++k)
                            bands[c][k][preMargin + image.at] += scale * image.gains[k] * image.harmonics[n + c];
            };
            add (own[0], 0.5);
            add (own[1], difference ? -0.5 : 0.5);
            if (! difference)
                add (shared, 1.0);
            const auto signals = combineBands (fieldFft, bands[0], bands[1], fieldMasks, fieldCorrection);
            for (uint32_t c = 0; c < count; ++c)
            {
                std::vector<double> x (signals[c].begin() + preMargin, signals[c].begin() + preMargin + fieldLength);
                directional (x, n == 0);
                // What the filters still ring of the field at its end fades out, rather than
                // stop in a click.
                const auto fade = size_t (fieldFade * rate);
                for (size_t t = 0; t < fade; ++t)
                    x[fieldLength - fade + t] *= 0.5 * (1.0 + std::cos (pi * double (t + 1) / double (fade + 1)));
                if (difference)
                {
                    // Zeros past the end, so that a rate conversion's smear is kept.
                    x.resize (size_t (std::ceil ((out.differenceEnd + resamplerReach) * rate)));
                    for (size_t t = 0; t < x.size(); ++t)
                    {
                        const double s = (double (t) / rate - ownEnd) / differenceFade;
                        if (s > 0.0)
                            x[t] *= s >= 1.0 ? 0.0 : 0.5 * (1.0 + std::cos (pi * s));
                    }
                }
                (difference ? out.difference : out.common)[n + c] = std::move (x);
            }
        }
        n += count;
    }

    // The late part, per third of an octave: the images there, then the diffuse noise that
    // continues them at their level, and the two held to the decay that level implies.
    const double windowStart = std::max (out.lateStart, fadeStart - 0.08);
    Random noiseRandom (room.seed * 7919u + 17u);
    std::vector<std::vector<double>> noise (2, std::vector<double> (tailFft.size(), 0.0));
    for (auto& channel : noise)
        for (uint32_t t = 0; t < total; ++t)
            channel[preMargin + t] = noiseRandom.normal();

    // The spectra of all late images (each band's through its mask and the tail's correction)
    // and of the noise shaped as the equalised diffuse field, two ears and two noises packed.
    Spectrum imageSpectrum (tailFft.size()), scatteredSpectrum (tailFft.size()), noiseSpectrum = packed (noise[0], noise[1]);
    {
        const auto all = combineBands (tailFft, lateBands[0], lateBands[1], tailMasks, tailCorrection);
        imageSpectrum = packed (all[0], all[1]);
        tailFft.forward (imageSpectrum);
        const auto incoherent = combineBands (tailFft, scattered[0], scattered[1], tailMasks, tailCorrection);
        scatteredSpectrum = packed (incoherent[0], incoherent[1]);
        tailFft.forward (scatteredSpectrum);
        tailFft.forward (noiseSpectrum);
        for (uint32_t i = 0; i < tailFft.size(); ++i)
            noiseSpectrum[i] *= noiseShape[i];
    }
    const auto through = [&] (const Spectrum& spectrum, const std::vector<double>& mask) {
        auto z = spectrum;
        for (uint32_t i = 0; i < tailFft.size(); ++i)
            z[i] *= mask[i];
        tailFft.inverse (z);
        auto two = unpacked (z);
        for (auto& x : two)
            x = std::vector<double> (x.begin() + preMargin, x.begin() + preMargin + total);
        return two;
    };

    out.late.fill (std::vector<double> (total, 0.0));
    const auto thirds = thirdOctaveMasks (tailFft.size(), rate);
    for (size_t j = 0; j < thirds.size(); ++j)
    {
        const double centre = thirdOctaveCentre (j);
        // The lowest third reaches down to DC, where the images (which all arrive in phase
        // there) build up a bass the noise does not have, and which the roll-off and the
        // equaliser take away: its levels are measured within its own third, above that.
        const bool lowest = j == 0;
        const auto floor = lowest ? thirdOctaveFloor (tailFft.size(), rate) : std::vector<double>();
        const double t60 = OctaveBands::interpolate (room.reverberationTimes, centre);
        const double decay = ln1000 / t60;
        const double c0 = OctaveBands::interpolate (coherence, centre);
        const double a = std::sqrt (0.5 * (1.0 + c0)), c = std::sqrt (0.5 * (1.0 - c0));

        const auto images = through (imageSpectrum, thirds[j]);
        const auto noises = through (noiseSpectrum, thirds[j]);

        // The third's noise at each ear, partly coherent at low frequencies, given a steady
        // short-time power and the decay: a noise left as drawn comes and goes by chance, and in
        // the low thirds, whose few degrees of freedom a short room's decay leaves, that is a
        // bump of several decibels in the decay (a real room's modes differ with every seat; a
        // drawn noise should not pick one).
        const auto window = size_t (std::lround (std::max (0.01, 2.0 / centre) * rate));
        std::array<std::vector<double>, 2> diffuse;
        for (size_t ear = 0; ear < 2; ++ear)
        {
            std::vector<double> n (total);
            for (uint32_t t = 0; t < total; ++t)
                n[t] = a * noises[0][t] + (ear == 0 ? c : -c) * noises[1][t];
            std::vector<double> cumulative (total + 1, 0.0);
            for (uint32_t t = 0; t < total; ++t)
                cumulative[t + 1] = cumulative[t] + n[t] * n[t];
            diffuse[ear].assign (total, 0.0);
            for (uint32_t t = 0; t < total; ++t)
            {
                const size_t from = t > window / 2 ? t - window / 2 : 0, to = std::min<size_t> (total, t + window / 2 + 1);
                const double power = (cumulative[to] - cumulative[from]) / double (to - from);
                const double seconds = (double (t) - RoomModel::directSoundOffset) / rate;
                diffuse[ear][t] = power > 0.0 ? n[t] / std::sqrt (power) * std::exp (-decay * seconds) : 0.0;
            }
        }
        const auto floored = [&] (const std::array<std::vector<double>, 2>& x) {
            if (! lowest)
                return x;
            Spectrum z (tailFft.size());
            for (uint32_t t = 0; t < total; ++t)
                z[preMargin + t] = { x[0][t], x[1][t] };
            tailFft.forward (z);
            return through (z, floor);
        };

        // The noise continues the images: the median, over windows of at least two periods, of
        // the ratio of their energies up to the mixing time (the noise weighted as the images
        // fade out there), so that one strong late reflection does not set the level of the
        // whole tail.
        const auto matchedImages = floored (through (scatteredSpectrum, thirds[j])), matchedNoise = floored (diffuse);
        std::vector<double> ratios;
        const double span = std::min (std::max (matchWindow, 2.0 / centre), room.mixingTime - windowStart);
        for (double start = windowStart; start + span <= room.mixingTime + 1e-9; start += span)
        {
            double imageEnergy = 0.0, noiseEnergy = 0.0;
            const auto from = uint32_t (start * rate) + RoomModel::directSoundOffset, to = uint32_t ((start + span) * rate) + RoomModel::directSoundOffset;
            for (size_t ear = 0; ear < 2; ++ear)
                for (uint32_t t = from; t < to && t < total; ++t)
                {
                    const double seconds = (double (t) - RoomModel::directSoundOffset) / rate;
                    const double fade = seconds <= fadeStart ? 1.0 : std::cos (0.5 * pi * std::min (1.0, (seconds - fadeStart) / crossFade));
                    imageEnergy += matchedImages[ear][t] * matchedImages[ear][t];
                    noiseEnergy += fade * fade * matchedNoise[ear][t] * matchedNoise[ear][t];
                }
            if (noiseEnergy > 0.0)
                ratios.push_back (imageEnergy / noiseEnergy);
        }
        if (ratios.empty())
            throw std::invalid_argument ("room model: no images before the mixing time to continue");
        std::sort (ratios.begin(), ratios.end());
        const double median = ratios.size() % 2 == 1 ? ratios[ratios.size() / 2]
                                                     : 0.5 * (ratios[ratios.size() / 2 - 1] + ratios[ratios.size() / 2]);
        const double level = std::sqrt (median);

        // Below 300 Hz, where a small room's late images are few to a period, the noise takes
        // over from them where the late part begins.
        const double start = centre < earlyNoiseBelow ? out.lateStart : fadeStart, stop = start + crossFade;
        std::array<std::vector<double>, 2> late;
        for (size_t ear = 0; ear < 2; ++ear)
        {
            late[ear].assign (total, 0.0);
            for (uint32_t t = 0; t < total; ++t)
            {
                const double seconds = (double (t) - RoomModel::directSoundOffset) / rate;
                const double fadeIn = seconds <= start ? 0.0
                    : seconds >= stop           ? 1.0
                                                           : std::sin (0.5 * pi * (seconds - start) / crossFade);
                const double imageFade = start < fadeStart ? std::sqrt (std::max (0.0, 1.0 - fadeIn * fadeIn)) : 1.0;
                late[ear][t] = imageFade * images[ear][t] + level * fadeIn * diffuse[ear][t];
            }
        }

        // Images and noise together held to that decay: their short-time power over a few
        // periods is brought to what the noise alone has there. The late images arrive in
        // clumps, which in the lower thirds of a small room bend the decay by decibels; what
        // each image contributes within its window stays as it is.
        {
            const auto measured = floored (late);
            double share = 1.0;
            if (lowest)
            {
                double within = 0.0, all = 0.0;
                for (size_t ear = 0; ear < 2; ++ear)
                    for (uint32_t t = 0; t < total; ++t)
                    {
                        within += matchedNoise[ear][t] * matchedNoise[ear][t];
                        all += diffuse[ear][t] * diffuse[ear][t];
                    }
                share = all > 0.0 ? within / all : 1.0;
            }
            const auto smoothing = size_t (std::lround (std::max (0.01, 2.0 / centre) * rate));
            std::vector<double> cumulative (total + 1, 0.0);
            for (uint32_t t = 0; t < total; ++t)
                cumulative[t + 1] = cumulative[t] + measured[0][t] * measured[0][t] + measured[1][t] * measured[1][t];
            const auto begin = size_t (std::ceil (out.lateStart * rate));
            for (uint32_t t = uint32_t (begin); t < total; ++t)
            {
                const size_t from = std::max (begin, t > smoothing / 2 ? t - smoothing / 2 : 0), to = std::min<size_t> (total, t + smoothing / 2 + 1);
                const double power = (cumulative[to] - cumulative[from]) / double (to - from);
                const double seconds = (double (t) - RoomModel::directSoundOffset) / rate;
                const double wanted = 2.0 * share * level * level * std::exp (-2.0 * decay * seconds);
                // In over the first window after the late part's start.
                const double in = std::min (1.0, double (t - begin) / double (smoothing));
                const double gain = power > 0.0 ? std::clamp (std::sqrt (wanted / power), 0.25, 4.0) : 1.0;
                for (size_t ear = 0; ear < 2; ++ear)
                    late[ear][t] *= 1.0 + in * (gain - 1.0);
            }
        }

        // The tail's last tenth fades out, ending where every rate's tail still runs; the thirds
        // near and below the roll-off end earlier by its ringing, which would otherwise be cut off
        // at the end of the tail and leave the bass it was to take away.
        const double end = out.length - (centre < 4.0 * pair.lowCutoff ? ringing : 0.0), fadeOut = 0.1 * out.length;
        for (size_t ear = 0; ear < 2; ++ear)
            for (uint32_t t = 0; t < total; ++t)
            {
                const double x = std::clamp ((double (t) / rate - (end - fadeOut)) / fadeOut, 0.0, 1.0);
                out.late[ear][t] += late[ear][t] * 0.5 * (1.0 + std::cos (pi * x));
            }
    }

    // Nothing of the late part before its start: the band filters ring ahead of each late image.
    // Then the cross-over's all-pass, as the field's W has it, so that the two parts of the
    // response keep their phase at low frequencies.
    for (auto& ear : out.late)
    {
        std::fill (ear.begin(), ear.begin() + long (std::ceil (out.lateStart * rate)), 0.0);
        directional (ear, true);
    }
    return out;
}

} // namespace

RoomModel::Realisation RoomModel::realise (const Room& room, const LoudspeakerPair& pair, const Context& context)
{
    if (context.ears == nullptr || context.decoder == nullptr || ! context.headCorrection || ! context.tailCorrection
        || context.frameSize == 0 || context.headPartitions < 2 || ! (context.sampleRate > 0.0)
        || context.ears->sampleRate() != context.sampleRate || context.lowestRate > context.sampleRate)
        throw std::invalid_argument ("room model: incomplete context");
    if (room.mixingTime <= crossFade)
        throw std::invalid_argument ("room model: the mixing time must exceed the cross-fade");

    if (! (pair.lowCutoff > 0.0))
        throw std::invalid_argument ("room model: the loudspeakers need a bass roll-off frequency");
    const uint32_t channels = SphericalHarmonics::channelCount (context.order);
    if (context.decoder->channels < channels || context.decoder->decoder.size() != 2)
        throw std::invalid_argument ("room model: the decoder lacks channels");

    // Two passes: the first measures the room's whole steady-state response at the ears, the
    // second renders it again through the equaliser that gives it the in-room target's shape.
    const MinimumPhase::Magnitude flat = [] (double) { return 1.0; };
    const auto first = synthesise (room, pair, context, flat);
    const auto equaliser = inRoomEqualiser (steadyState (spectra (responses (unrolled (first), context))), context.sampleRate, pair.lowCutoff);
    auto result = synthesise (room, pair, context, equaliser);

    // Level: the loudness of pink noise and of speech, on both inputs apart and on both at once,
    // as the renderer will play them; the room sits in the middle of the four, at the level the
    // context asks for.
    const auto state = steadyState (spectra (responses (rollOff (result, context), context)));
    const double gains[] = { loudnessGain (state.sides, context.sampleRate, pinkDensity),
                             loudnessGain (state.centre, context.sampleRate, pinkDensity),
                             loudnessGain (state.sides, context.sampleRate, speechDensity),
                             loudnessGain (state.centre, context.sampleRate, speechDensity) };
    const auto [lowest, highest] = std::minmax_element (std::begin (gains), std::end (gains));
    const double scale = std::pow (10.0, (context.levelDecibels - 0.5 * (*lowest + *highest)) / 20.0);
    for (auto* part : { &result.common, &result.difference })
        for (auto& channel : *part)
            for (auto& x : channel)
                x *= scale;
    for (auto& ear : result.late)
        for (auto& x : ear)
            x *= scale;
    return result;
}

RenderDataGenerator::EncoderFilters RoomModel::encode (const Realisation& realisation, const Context& context)
{
    if (context.decoder == nullptr || context.frameSize == 0 || context.headPartitions < 2
        || context.decoder->channels < realisation.channels || context.decoder->decoder.size() != 2)
        throw std::invalid_argument ("room model: incomplete context");
    const auto r = rollOff (realisation, context);
    const uint32_t b = context.frameSize, head = r.head, channels = realisation.channels;
    const uint32_t pt = partitionsFor (realisation.length, context.sampleRate, head);
    const size_t total = size_t (head) * (1 + pt);

    RenderDataGenerator::EncoderFilters filters;
    filters.frameSize = b;
    filters.channels = channels;
    filters.head.assign (2, std::vector<std::vector<std::vector<float>>> (context.headPartitions, std::vector<std::vector<float>> (channels, std::vector<float> (b))));
    for (uint32_t input = 0; input < 2; ++input)
        for (uint32_t j = 0; j < context.headPartitions; ++j)
            for (uint32_t n = 0; n < channels; ++n)
                for (uint32_t t = 0; t < b; ++t)
                {
                    const size_t at = size_t (j) * b + t;
                    const double difference = at < r.difference[n].size() ? r.difference[n][at] : 0.0;
                    const double common = at < r.common[n].size() ? r.common[n][at] : 0.0;
                    filters.head[input][j][n][t] = float (common + (input == 0 ? difference : -difference));
                }

    // Past the head the field is the same for both inputs: it goes into the tail decoded, once.
    auto beyond = r.common;
    for (auto& channel : beyond)
        std::fill (channel.begin(), channel.begin() + std::min<size_t> (head, channel.size()), 0.0);
    const auto spill = decoded (beyond, *context.decoder);

    filters.tail.assign (2, std::vector<std::vector<float>> (pt, std::vector<float> (head)));
    for (size_t ear = 0; ear < 2; ++ear)
        for (uint32_t k = 0; k < pt; ++k)
            for (uint32_t t = 0; t < head; ++t)
            {
                const size_t at = size_t (head) * (k + 1) + t;
                const double late = at < r.late[ear].size() ? r.late[ear][at] : 0.0;
                filters.tail[ear][k][t] = float (late + (at < spill[ear].size() ? spill[ear][at] : 0.0));
            }
    (void) total;
    return filters;
}

RenderDataGenerator::EncoderFilters RoomModel::render (const Room& room, const LoudspeakerPair& pair, const Context& context)
{
    return encode (realise (room, pair, context), context);
}

} // namespace adsp
