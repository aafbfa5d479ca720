#include "dsp/RenderDataBlock.h"
#include "dsp/SpatialAudioRender.h"
#include "factorycontent/ComplexFft.h"
#include "factorycontent/FactoryCatalogue.h"
#include "factorycontent/OctaveBands.h"
#include "renderdata/RenderDataGenerator.h"
#include "support/SeededNoise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <vector>

using adsp::ComplexFft;
using adsp::FactoryCatalogue;
using adsp::RenderDataBlock;

namespace
{

constexpr uint32_t rates[] = { 44100, 48000 };
constexpr double pi = 3.14159265358979323846;

const FactoryCatalogue& catalogue()
{
    static const auto c = FactoryCatalogue::standard (1);
    return c;
}

std::vector<uint8_t> readTreeFile (const std::string& relativePath)
{
    std::vector<uint8_t> bytes;
    EXPECT_TRUE (adsp::RenderDataGenerator::readFile (std::string (AURELITH_GENERATED_FACTORY_TREE) + "/" + relativePath, bytes))
        << relativePath;
    return bytes;
}

std::string folderName (int64_t id, const std::string& name)
{
    auto folder = std::to_string (id) + "_" + name;
    std::replace (folder.begin(), folder.end(), ' ', '_');
    return folder;
}

struct Blocks
{
    std::vector<uint8_t> encoder, decoder;
};

/** A playback system's encoder block and the default profile's decoder block, as the generator
    wrote them into the tree for this test run. */
Blocks blocks (size_t space, size_t system, uint32_t rate)
{
    const auto& s = catalogue().spaces.at (space);
    const auto& p = s.playbackSystems.at (system);
    const auto& profile = catalogue().defaultProfile;
    return { readTreeFile ("Spaces/" + folderName (s.id, s.name) + "/" + p.subFolder + "/"
                           + adsp::RenderDataBlock::fileNameForRate (p.binFileBaseName, rate)),
             readTreeFile ("BinauralProfiles/" + folderName (profile.id, profile.name) + "/"
                           + adsp::RenderDataBlock::fileNameForRate (profile.binFileBaseName, rate)) };
}

using Signal = std::vector<float>;

/** Both ears of the engine's output for the two input signals, without the engine's latency. */
std::array<Signal, 2> render (const Blocks& b, const Signal& left, const Signal& right)
{
    adsp::SpatialAudioRender engine (3, 192, 2);
    EXPECT_TRUE (engine.loadRenderData (RenderDataBlock (b.encoder.data(), b.encoder.size()),
                                        RenderDataBlock (b.decoder.data(), b.decoder.size())));
    const size_t latency = engine.latency();
    const size_t length = left.size() + latency;
    Signal inL (left), inR (right);
    inL.resize (length, 0.0f);
    inR.resize (length, 0.0f);
    std::array<Signal, 2> out { Signal (length), Signal (length) };
    for (size_t start = 0; start < length; start += 512)
    {
        const auto n = uint32_t (std::min<size_t> (512, length - start));
        const float* in[2] = { inL.data() + start, inR.data() + start };
        float* o[2] = { out[0].data() + start, out[1].data() + start };
        engine.process (in, o, 2, n);
    }
    for (auto& ear : out)
        ear.erase (ear.begin(), ear.begin() + long (latency));
    return out;
}

std::array<Signal, 2> impulseResponse (const Blocks& b, int input, size_t length)
{
    Signal impulse (length, 0.0f), silence (length, 0.0f);
    impulse[0] = 1.0f;
    return input == 0 ? render (b, impulse, silence) : render (b, silence, impulse);
}

/** One octave band of a signal: the magnitude of a sixth-order Butterworth band-pass (the
    shape of the standard octave filters), applied with zero phase. A brick-wall band would smear
    the direct sound's energy over the whole decay (its impulse response falls off only as 1/t). */
std::vector<double> octaveBand (const Signal& x, double centre, double rate)
{
    const ComplexFft fft (ComplexFft::sizeFor (x.size() * 2));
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
double reverberationTime (const std::array<Signal, 2>& ears, double centre, double rate)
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

Spectra analyse (const Signal& left, const Signal& right, double rate)
{
    const ComplexFft fft (ComplexFft::sizeFor (left.size() * 2));
    return { fft.forwardReal (std::vector<double> (left.begin(), left.end())),
             fft.forwardReal (std::vector<double> (right.begin(), right.end())), rate / fft.size() };
}

/** Left over right energy from 1 to 8 kHz, in dB. */
double levelDifference (const Spectra& s)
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
double lowFrequencyLag (const Spectra& s)
{
    double best = 0.0, bestValue = -1e300;
    const size_t n = s.left.size();
    for (int step = -8 * 48; step <= 8 * 48; ++step)
    {
        const double lag = step / 8.0;
        double value = 0.0;
        for (size_t k = 1; k * s.binWidth < 1500.0; ++k)
            value += std::real (std::conj (s.left[k]) * s.right[k] * std::polar (1.0, 2.0 * pi * double (k) * lag / double (n)));
        if (value > bestValue)
        {
            bestValue = value;
            best = lag;
        }
    }
    return best / (s.binWidth * double (n)) * 1000.0;
}

} // namespace

TEST (FactoryRooms, DecayWithTheirDesignedReverberationTimes)
{
    const auto& spaces = catalogue().spaces;
    for (uint32_t rate : rates)
    {
        double previous = 0.0;
        for (size_t s = 0; s < spaces.size(); ++s)
            for (size_t p = 0; p < spaces[s].playbackSystems.size(); ++p)
            {
                SCOPED_TRACE (spaces[s].name + ", " + spaces[s].playbackSystems[p].name + ", " + std::to_string (rate) + " Hz");
                const auto b = blocks (s, p, rate);
                const auto& design = spaces[s].room.reverberationTimes;
                const auto ir = impulseResponse (b, 0, size_t ((2.5 * *std::max_element (design.begin(), design.end()) + 0.2) * rate));
                for (double centre : { 500.0, 1000.0 })
                {
                    const double wanted = design[adsp::OctaveBands::indexOf (centre)];
                    const double measured = reverberationTime (ir, centre, rate);
                    std::printf ("%s, %s, %u Hz: RT60 at %.0f Hz %.3f s (design %.2f s)\n", spaces[s].name.c_str(),
                                 spaces[s].playbackSystems[p].name.c_str(), rate, centre, measured, wanted);
                    EXPECT_NEAR (measured, wanted, 0.2 * wanted) << centre << " Hz";
                    if (p == 0 && centre == 500.0)
                    {
                        EXPECT_GT (measured, previous) << "rooms out of order";
                        previous = measured;
                    }
                }
            }
    }
}

TEST (FactoryRooms, EachLoudspeakerReachesItsOwnEarLouderAndEarlier)
{
    const auto& spaces = catalogue().spaces;
    for (uint32_t rate : rates)
        for (size_t s = 0; s < spaces.size(); ++s)
            for (size_t p = 0; p < spaces[s].playbackSystems.size(); ++p)
                for (int input : { 0, 1 })
                {
                    SCOPED_TRACE (spaces[s].name + ", " + spaces[s].playbackSystems[p].name + ", " + std::to_string (rate)
                                  + " Hz, input " + std::to_string (input));
                    // A burst of noise 10 ms long, and the ears over the burst's length from its
                    // first arrival: the direct sound with the reflections that follow it closely
                    // (later ones reach both ears alike and would only measure the room).
                    const size_t burst = size_t (0.01 * rate);
                    const Signal noise = testsupport::seededNoise (burst, 7, 0.5f), silence (burst, 0.0f);
                    const auto b = blocks (s, p, rate);
                    auto ears = input == 0 ? render (b, noise, silence) : render (b, silence, noise);
                    for (auto& ear : ears)
                        ear.resize (burst);
                    const auto spectra = analyse (ears[0], ears[1], rate);
                    const double level = levelDifference (spectra), lag = lowFrequencyLag (spectra);
                    std::printf ("%s, %s, %u Hz, input %d: ILD %.2f dB, ITD %.3f ms\n", spaces[s].name.c_str(),
                                 spaces[s].playbackSystems[p].name.c_str(), rate, input, level, lag);
                    const double sign = input == 0 ? 1.0 : -1.0;
                    EXPECT_GE (sign * level, 3.0);
                    EXPECT_NEAR (sign * lag, 0.25, 0.1);
                }
}

namespace
{

/** A stereo 32-bit float WAV (format 3), written here so this test needs no audio library. */
void writeWav (const std::string& path, const std::array<Signal, 2>& channels, uint32_t rate)
{
    std::ofstream out (path, std::ios::binary);
    auto u32 = [&out] (uint32_t v) { out.write (reinterpret_cast<const char*> (&v), 4); };
    auto u16 = [&out] (uint16_t v) { out.write (reinterpret_cast<const char*> (&v), 2); };
    const auto frames = uint32_t (channels[0].size());
    out.write ("RIFF", 4);
    u32 (36 + frames * 8);
    out.write ("WAVEfmt ", 8);
    u32 (16);
    u16 (3);
    u16 (2);
    u32 (rate);
    u32 (rate * 8);
    u16 (8);
    u16 (32);
    out.write ("data", 4);
    u32 (frames * 8);
    for (uint32_t i = 0; i < frames; ++i)
        for (const auto& c : channels)
            out.write (reinterpret_cast<const char*> (&c[i]), 4);
}

/** A short phrase to listen to: a kick and hats in the middle, plucked notes alternating between
    left and right. Peaks at -6 dBFS. */
std::array<Signal, 2> phrase (uint32_t rate)
{
    const size_t length = size_t (4.0 * rate);
    std::array<Signal, 2> out { Signal (length, 0.0f), Signal (length, 0.0f) };
    testsupport::NoiseSource noise (3);
    const double beat = 0.5;
    for (int n = 0; n * beat < 3.5; ++n)
    {
        const auto start = size_t (n * beat * rate);
        double phase = 0.0;
        for (size_t t = 0; t < size_t (0.25 * rate) && start + t < length; ++t)
        {
            const double s = double (t) / rate;
            phase += 2.0 * pi * (50.0 + 90.0 * std::exp (-s / 0.03)) / rate;
            const float kick = float (0.8 * std::sin (phase) * std::exp (-s / 0.12));
            const float hat = t < size_t (0.05 * rate) ? 0.15f * noise.next() * float (std::exp (-s / 0.01)) : 0.0f;
            out[0][start + t] += kick;
            out[1][start + t] += kick;
            const auto offbeat = start + size_t (0.25 * rate) + t;
            if (offbeat < length)
            {
                out[0][offbeat] += hat;
                out[1][offbeat] += hat;
            }
        }
    }
    // Plucked strings (a delay line with a gentle low-pass), A minor pentatonic.
    const double notes[] = { 220.0, 261.63, 293.66, 329.63, 392.0, 440.0, 392.0, 329.63 };
    for (int n = 0; n < 14; ++n)
    {
        const double f = notes[n % 8] * (n >= 8 ? 2.0 : 1.0);
        const auto start = size_t (n * 0.25 * rate);
        const auto period = size_t (std::lround (rate / f));
        Signal line (period);
        for (auto& x : line)
            x = 0.5f * noise.next();
        auto& channel = out[n % 2];
        for (size_t t = 0; t < size_t (1.2 * rate) && start + t < length; ++t)
        {
            const size_t i = t % period;
            const float y = line[i];
            line[i] = 0.497f * (line[i] + line[(i + 1) % period]);
            channel[start + t] += y;
        }
    }
    float peak = 0.0f;
    for (const auto& c : out)
        for (float x : c)
            peak = std::max (peak, std::fabs (x));
    for (auto& c : out)
        for (auto& x : c)
            x *= 0.5f / peak;
    return out;
}

/** Pink noise from 20 Hz to 20 kHz (random phases, power falling 3 dB per octave), the same on
    both channels or not, peaking at -6 dBFS. */
std::array<Signal, 2> pinkNoise (size_t length, double rate, bool correlated)
{
    const ComplexFft fft (ComplexFft::sizeFor (length));
    std::mt19937 random (11);
    std::uniform_real_distribution<double> phase (0.0, 2.0 * pi);
    std::array<Signal, 2> out;
    for (size_t c = 0; c < 2; ++c)
    {
        std::vector<std::complex<double>> spectrum (fft.size());
        for (uint32_t k = 1; k < fft.size() / 2; ++k)
        {
            const double f = double (k) * rate / fft.size();
            if (f >= 20.0 && f <= 20000.0)
            {
                spectrum[k] = std::polar (1.0 / std::sqrt (f), phase (random));
                spectrum[fft.size() - k] = std::conj (spectrum[k]);
            }
        }
        const auto samples = fft.inverseReal (spectrum);
        out[c].assign (samples.begin(), samples.begin() + long (length));
    }
    if (correlated)
        out[1] = out[0];
    float peak = 0.0f;
    for (const auto& c : out)
        for (float x : c)
            peak = std::max (peak, std::fabs (x));
    for (auto& c : out)
        for (auto& x : c)
            x *= 0.5f / peak;
    return out;
}

} // namespace

TEST (FactoryRooms, RenderLoudSignalsWithoutClippingAndLeaveExamplesToListenTo)
{
    // -6 dBFS in, through the engine at unity gain: the rooms' level keeps the output finite and
    // below full scale. Each room's phrase, dry and wet at 48 kHz, stays in the build folder.
    const auto& spaces = catalogue().spaces;
    std::system ("mkdir -p listening");
    for (uint32_t rate : rates)
        for (size_t s = 0; s < spaces.size(); ++s)
            for (size_t p = 0; p < spaces[s].playbackSystems.size(); ++p)
            {
                const auto b = blocks (s, p, rate);
                const std::pair<const char*, std::array<Signal, 2>> inputs[] = {
                    { "phrase", phrase (rate) },
                    { "pink noise", pinkNoise (size_t (3 * rate), rate, false) },
                    { "pink noise, mono", pinkNoise (size_t (3 * rate), rate, true) },
                };
                for (const auto& [name, dry] : inputs)
                {
                    SCOPED_TRACE (spaces[s].name + ", " + spaces[s].playbackSystems[p].name + ", " + name + ", " + std::to_string (rate) + " Hz");
                    const auto wet = render (b, dry[0], dry[1]);
                    float peak = 0.0f;
                    size_t notFinite = 0;
                    for (const auto& c : wet)
                        for (float x : c)
                        {
                            notFinite += std::isfinite (x) ? 0 : 1;
                            peak = std::max (peak, std::fabs (x));
                        }
                    std::printf ("%s, %s, %s, %u Hz: output peak %.1f dBFS\n", spaces[s].name.c_str(),
                                 spaces[s].playbackSystems[p].name.c_str(), name, rate, 20.0 * std::log10 (peak));
                    EXPECT_EQ (notFinite, 0u);
                    EXPECT_LT (peak, 1.0f);
                    EXPECT_GT (peak, 0.05f) << "the room should not swallow the signal";
                    if (rate == 48000 && p == 0 && std::string (name) == "phrase")
                    {
                        auto file = spaces[s].name;
                        std::replace (file.begin(), file.end(), ' ', '_');
                        writeWav ("listening/" + file + "_dry.wav", dry, rate);
                        writeWav ("listening/" + file + "_wet.wav", wet, rate);
                    }
                }
            }
}
