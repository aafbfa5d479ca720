#include "factorycontent/RoomModel.h"

#include "factorycontent/ButterworthHighPass.h"
#include "factorycontent/ComplexFft.h"
#include "factorycontent/KWeighting.h"
#include "factorycontent/LogFrequencyCurve.h"
#include "renderdata/SphericalHarmonics.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <stdexcept>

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
constexpr uint32_t headGuard = 32; ///< images this close to the end of the head go to the tail
constexpr uint32_t preMargin = 2048; ///< room before time 0 for the zero-phase band filters' ringing
constexpr uint32_t spillLength = 4096; ///< samples of head past PH x b that are decoded into the tail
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
                            if (order == 1)
                                gain *= room.firstReflectionGain;
                            // The floor's own reflection: m = 0 and mirrored in z only.
                            if (order == 1 && mz == 0 && pz == 1)
                                gain *= room.floorReflectionGain;
                            for (size_t k = 0; k < OctaveBands::count; ++k)
                                image.gains[k] = gain * std::exp (-ln1000 * seconds / room.reverberationTimes[k])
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

/** Two signals through one band mask (and a correction, if given). */
std::array<std::vector<double>, 2> filtered (const ComplexFft& fft, const std::vector<double>& a, const std::vector<double>& b,
                                             const std::vector<double>& mask, const Spectrum* correction)
{
    auto z = packed (a, b);
    fft.forward (z);
    for (uint32_t i = 0; i < fft.size(); ++i)
        z[i] *= correction != nullptr ? (*correction)[i] * mask[i] : std::complex<double> (mask[i]);
    fft.inverse (z);
    return unpacked (z);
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
    signal on both (the centre), each per ear as the dry signal plays it. */
struct SteadyState
{
    std::vector<double> sides, centre;
};

SteadyState steadyState (const std::vector<Spectrum>& s)
{
    SteadyState out;
    const size_t bins = s.front().size() / 2 + 1;
    for (size_t k = 0; k < bins; ++k)
    {
        out.sides.push_back (0.5 * (std::norm (s[0][k]) + std::norm (s[1][k]) + std::norm (s[2][k]) + std::norm (s[3][k])));
        out.centre.push_back (0.5 * (std::norm (s[0][k] + s[2][k]) + std::norm (s[1][k] + s[3][k])));
    }
    return out;
}

/** The equaliser that gives a room's whole steady-state response (the mean of its sides and
    centre, smoothed over a third of an octave) the target's shape: drawn through points a sixth
    of an octave apart, within +-15 dB of its value at 1 kHz, held below twice the loudspeakers'
    roll-off (which it must not chase) and above 20 kHz. */
MinimumPhase::Magnitude inRoomEqualiser (const SteadyState& state, double rate, double lowCutoff)
{
    const size_t bins = state.sides.size(), n = 2 * (bins - 1);
    std::vector<double> cumulative (bins + 1, 0.0);
    for (size_t k = 0; k < bins; ++k)
        cumulative[k + 1] = cumulative[k] + 0.5 * (state.sides[k] + state.centre[k]);

    const auto frequencies = LogFrequencyCurve::nodes (std::max (20.0, 2.0 * lowCutoff), std::min (20000.0, 0.45 * rate), 6.0);
    std::vector<double> gains;
    for (double f : frequencies)
    {
        const auto from = std::min (bins - 1, size_t (f * std::pow (2.0, -1.0 / 6.0) * n / rate));
        const auto to = std::min (bins, std::max (from + 1, size_t (f * std::pow (2.0, 1.0 / 6.0) * n / rate)));
        const double mean = (cumulative[to] - cumulative[from]) / double (to - from);
        gains.push_back (inRoomTarget (f) - 10.0 * std::log10 (std::max (mean, 1e-30)));
    }
    const double reference = LogFrequencyCurve (frequencies, gains) (1000.0);
    for (auto& g : gains)
        g = std::clamp (g - reference, -15.0, 15.0);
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

struct Synthesis
{
    uint32_t head = 0, total = 0, channels = 0;
    std::vector<std::vector<double>> headSignals; ///< per input: channel after channel, head samples each
    std::vector<std::vector<double>> late; ///< per ear, from time 0
};

} // namespace

uint32_t RoomModel::tailPartitions (const Room& room, const Context& context)
{
    const double longest = *std::max_element (room.reverberationTimes.begin(), room.reverberationTimes.end());
    const double head = double (context.frameSize) * context.headPartitions;
    const double total = std::ceil ((1.2 * longest + 0.05) * context.sampleRate);
    return std::max<uint32_t> (1, uint32_t (std::ceil ((total - head) / head)));
}

namespace
{

/** One pass of the model: the equalised head (per input, channel after channel) and the late
    part (per ear, from time 0; the head's span is left empty), before the level is set. */
Synthesis synthesise (const RoomModel::Room& room, const RoomModel::LoudspeakerPair& pair, const RoomModel::Context& context,
                      const MinimumPhase::Magnitude& equaliser)
{
    const double rate = context.sampleRate;
    const uint32_t head = context.frameSize * context.headPartitions;
    const uint32_t pt = RoomModel::tailPartitions (room, context);
    const uint32_t total = head * (1 + pt);
    const uint32_t channels = SphericalHarmonics::channelCount (context.order);
    Synthesis out;
    out.head = head;
    out.total = total;
    out.channels = channels;
    out.headSignals.assign (2, std::vector<double> (size_t (channels) * head, 0.0));
    out.late.assign (2, std::vector<double> (total, 0.0));

    const ComplexFft headFft (ComplexFft::sizeFor (uint64_t (preMargin) + head + spillLength + 4096));
    const ComplexFft tailFft (ComplexFft::sizeFor (uint64_t (preMargin) + total + 4096));
    const auto headMasks = bandMasks (headFft.size(), rate);
    const auto tailMasks = bandMasks (tailFft.size(), rate);
    // The loudspeakers' bass roll-off rides on both corrections, so the room plays nothing far
    // below what a loudspeaker of its kind would. It goes on as its exact response: its magnitude
    // reaches zero at DC, which a cepstral design cannot take.
    const ButterworthHighPass rollOff (4, pair.lowCutoff);
    const auto withRollOff = [&] (std::vector<std::complex<double>> spectrum) {
        const auto h = rollOff.spectrum (rate, uint32_t (spectrum.size()));
        for (size_t k = 0; k < spectrum.size(); ++k)
            spectrum[k] *= h[k];
        return spectrum;
    };
    // Both parts pass the in-room equaliser, which shapes the whole response.
    const auto headCorrection = withRollOff (MinimumPhase::spectrum (
        [&] (double f) { return context.headCorrection (f) * equaliser (f); }, rate, headFft.size()));
    const auto tailCorrection = withRollOff (MinimumPhase::spectrum (
        [&] (double f) { return context.tailCorrection (f) * equaliser (f); }, rate, tailFft.size()));
    // The diffuse noise stands for the late sound at the ears once diffuse-field equalised, which
    // is flat: it takes the equaliser and the roll-off only.
    const auto noiseShape = withRollOff (MinimumPhase::spectrum (equaliser, rate, tailFft.size()));

    // Late images of both loudspeakers, per band and ear, on an absolute time axis; the head's
    // ringing past PH x b, decoded, per ear.
    std::vector<std::vector<std::vector<double>>> lateBands (2, std::vector<std::vector<double>> (OctaveBands::count, std::vector<double> (tailFft.size(), 0.0)));
    std::vector<std::vector<double>> spill (2, std::vector<double> (total + context.decoder->decoder[0][0].size(), 0.0));

    const Vector& listener = room.listener;
    requireInside (room, listener, "the listener");
    Random random (room.seed);
    const double lateScale = std::sqrt (0.5);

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

        std::vector<std::vector<std::vector<double>>> headBands (channels, std::vector<std::vector<double>> (OctaveBands::count, std::vector<double> (headFft.size(), 0.0)));
        for (const auto& image : images (room, speaker, axis, pair.distance, pair.directivity, rate, random))
        {
            const auto at = size_t (std::lround (image.delay));
            if (at + headGuard < head)
            {
                const auto y = SphericalHarmonics::evaluate (context.order, image.azimuth, image.elevation);
                for (uint32_t n = 0; n < channels; ++n)
                    for (size_t k = 0; k < OctaveBands::count; ++k)
                        headBands[n][k][preMargin + at] += image.gains[k] * y[n];
                continue;
            }
            const size_t d = context.ears->nearest (image.azimuth, image.elevation);
            for (size_t ear = 0; ear < 2; ++ear)
            {
                const auto& ir = context.ears->response (d, ear);
                for (size_t k = 0; k < OctaveBands::count; ++k)
                {
                    const double g = image.gains[k] * lateScale;
                    auto& target = lateBands[ear][k];
                    for (size_t t = 0; t < ir.size() && preMargin + at + t < target.size(); ++t)
                        target[preMargin + at + t] += g * ir[t];
                }
            }
        }

        // Band-weighted and equalised sound field, two channels at a time; the part past the
        // head is decoded for the tail.
        for (uint32_t pairStart = 0; pairStart < channels; pairStart += 2)
        {
            const uint32_t second = std::min (pairStart + 1, channels - 1);
            const auto signals = combineBands (headFft, headBands[pairStart], headBands[second], headMasks, headCorrection);
            for (uint32_t n = pairStart; n <= second; ++n)
            {
                const auto& signal = signals[n - pairStart];
                std::copy (signal.begin() + preMargin, signal.begin() + preMargin + head, out.headSignals[input].begin() + size_t (n) * head);
                for (size_t ear = 0; ear < 2; ++ear)
                {
                    const auto& dec = context.decoder->decoder[ear][n];
                    for (uint32_t t = 0; t < spillLength; ++t)
                    {
                        const double x = signal[preMargin + head + t] * lateScale;
                        if (x == 0.0)
                            continue;
                        for (size_t j = 0; j < dec.size() && head + t + j < spill[ear].size(); ++j)
                            spill[ear][head + t + j] += x * dec[j];
                    }
                }
            }
        }
    }

    // The late part per band and ear: images, then the diffuse noise that continues them.
    const double fadeStart = room.mixingTime - crossFade;
    const double windowStart = std::max ((head + headGuard) / rate, fadeStart - 0.08);
    Random noiseRandom (room.seed * 7919u + 17u);
    std::vector<std::vector<double>> noise (2, std::vector<double> (tailFft.size(), 0.0));
    for (auto& channel : noise)
        for (uint32_t t = 0; t < total; ++t)
            channel[preMargin + t] = noiseRandom.normal();

    for (size_t k = 0; k < OctaveBands::count; ++k)
    {
        std::vector<double> diffuse[2];
        const auto images = filtered (tailFft, lateBands[0][k], lateBands[1][k], tailMasks[k], &tailCorrection);
        const double a = std::sqrt (0.5 * (1.0 + coherence[k])), c = std::sqrt (0.5 * (1.0 - coherence[k]));
        const double decay = ln1000 / room.reverberationTimes[k];

        // The band's noise, shaped as the equalised diffuse field with the loudspeakers' roll-off
        // (so that it continues the images in shape within the band, not only in level), then
        // given a steady short-time power: a noise left as drawn comes and goes by chance, and in
        // the low bands, whose few degrees of freedom a short room's decay leaves, that is a bump
        // of several decibels in the decay (a real room's modes differ with every seat; a drawn
        // noise should not pick one).
        const auto noiseBands = filtered (tailFft, noise[0], noise[1], tailMasks[k], &noiseShape);
        const auto window = size_t (std::lround (std::max (0.01, 4.0 / OctaveBands::centres[k]) * rate));
        for (size_t ear = 0; ear < 2; ++ear)
        {
            std::vector<double> n (total);
            for (uint32_t t = 0; t < total; ++t)
                n[t] = a * noiseBands[0][preMargin + t] + (ear == 0 ? c : -c) * noiseBands[1][preMargin + t];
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
        // The noise continues the images: the median over short windows of the ratio of their
        // energies, so that one strong late reflection does not set the level of the whole tail.
        std::vector<double> ratios;
        for (double start = windowStart; start + matchWindow <= fadeStart + 1e-9; start += matchWindow)
        {
            double imageEnergy = 0.0, noiseEnergy = 0.0;
            const auto from = uint32_t (start * rate) + RoomModel::directSoundOffset, to = uint32_t ((start + matchWindow) * rate) + RoomModel::directSoundOffset;
            for (size_t ear = 0; ear < 2; ++ear)
                for (uint32_t t = from; t < to && t < total; ++t)
                {
                    imageEnergy += images[ear][preMargin + t] * images[ear][preMargin + t];
                    noiseEnergy += diffuse[ear][t] * diffuse[ear][t];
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
        for (size_t ear = 0; ear < 2; ++ear)
            for (uint32_t t = 0; t < total; ++t)
            {
                const double seconds = (double (t) - RoomModel::directSoundOffset) / rate;
                const double fadeIn = seconds <= fadeStart ? 0.0
                    : seconds >= room.mixingTime           ? 1.0
                                                           : std::sin (0.5 * pi * (seconds - fadeStart) / crossFade);
                out.late[ear][t] += images[ear][preMargin + t] + level * fadeIn * diffuse[ear][t];
            }
    }

    const uint32_t fadeOut = total / 10;
    for (size_t ear = 0; ear < 2; ++ear)
        for (uint32_t t = 0; t < total; ++t)
        {
            out.late[ear][t] += spill[ear][t];
            if (t >= total - fadeOut)
                out.late[ear][t] *= 0.5 * (1.0 + std::cos (pi * double (t - (total - fadeOut) + 1) / double (fadeOut + 1)));
        }

    return out;
}

/** The spectra of the four responses (each input to each ear) as the renderer plays them: the
    head decoded, the late part after it. */
std::vector<Spectrum> spectra (const ComplexFft& fft, const Synthesis& s, const RoomModel::Context& context)
{
    std::vector<Spectrum> out;
    for (uint32_t input = 0; input < 2; ++input)
        for (size_t ear = 0; ear < 2; ++ear)
        {
            std::vector<double> response (fft.size(), 0.0);
            for (uint32_t t = s.head; t < s.total; ++t)
                response[t] = s.late[ear][t];
            for (uint32_t n = 0; n < s.channels; ++n)
            {
                const auto& dec = context.decoder->decoder[ear][n];
                const double* x = s.headSignals[input].data() + size_t (n) * s.head;
                for (uint32_t t = 0; t < s.head; ++t)
                    if (x[t] != 0.0)
                        for (size_t j = 0; j < dec.size(); ++j)
                            response[t + j] += x[t] * dec[j];
            }
            out.push_back (fft.forwardReal (response));
        }
    return out;
}

} // namespace

RenderDataGenerator::EncoderFilters RoomModel::render (const Room& room, const LoudspeakerPair& pair, const Context& context)
{
    if (context.ears == nullptr || context.decoder == nullptr || ! context.headCorrection || ! context.tailCorrection
        || context.frameSize == 0 || context.headPartitions < 2 || ! (context.sampleRate > 0.0)
        || context.ears->sampleRate() != context.sampleRate)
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
    const ComplexFft levelFft (ComplexFft::sizeFor (uint64_t (first.total) + 256));
    const auto equaliser = inRoomEqualiser (steadyState (spectra (levelFft, first, context)), context.sampleRate, pair.lowCutoff);
    const auto result = synthesise (room, pair, context, equaliser);

    // Level: the loudness of pink noise and of speech, on both inputs apart and on both at once,
    // as the renderer will play them; the room sits in the middle of the four, at the level the
    // context asks for.
    const auto state = steadyState (spectra (levelFft, result, context));
    const double gains[] = { loudnessGain (state.sides, context.sampleRate, pinkDensity),
                             loudnessGain (state.centre, context.sampleRate, pinkDensity),
                             loudnessGain (state.sides, context.sampleRate, speechDensity),
                             loudnessGain (state.centre, context.sampleRate, speechDensity) };
    const auto [lowest, highest] = std::minmax_element (std::begin (gains), std::end (gains));
    const double scale = std::pow (10.0, (context.levelDecibels - 0.5 * (*lowest + *highest)) / 20.0);

    const uint32_t b = context.frameSize, head = result.head, pt = result.total / head - 1;
    RenderDataGenerator::EncoderFilters filters;
    filters.frameSize = b;
    filters.channels = channels;
    filters.head.assign (2, std::vector<std::vector<std::vector<float>>> (context.headPartitions, std::vector<std::vector<float>> (channels, std::vector<float> (b))));
    for (uint32_t input = 0; input < 2; ++input)
        for (uint32_t j = 0; j < context.headPartitions; ++j)
            for (uint32_t n = 0; n < channels; ++n)
                for (uint32_t t = 0; t < b; ++t)
                    filters.head[input][j][n][t] = float (scale * result.headSignals[input][size_t (n) * head + size_t (j) * b + t]);

    filters.tail.assign (2, std::vector<std::vector<float>> (pt, std::vector<float> (head)));
    for (size_t ear = 0; ear < 2; ++ear)
        for (uint32_t k = 0; k < pt; ++k)
            for (uint32_t t = 0; t < head; ++t)
                filters.tail[ear][k][t] = float (scale * result.late[ear][size_t (head) * (k + 1) + t]);
    return filters;
}

} // namespace adsp
