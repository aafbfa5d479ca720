/*
 * Checks the factory rooms by running the generated render data through the real engine, for each
 * space, playback system and rate. `blocks` reads one encoder file and the default profile's
 * decoder file from the generated tree. `render` streams the input through the engine in
 * 512-sample blocks and removes the latency, so output sample 0 lines up with input sample 0. The
 * tests then measure each octave's T30 against the room's design, check the interaural level and
 * time differences for each loudspeaker, and check for clipping or non-finite output. They also
 * write WAV pairs for listening.
 */
#include "dsp/RenderDataBlock.h"
#include "dsp/SpatialAudioRender.h"
#include "factorycontent/ComplexFft.h"
#include "factorycontent/FactoryCatalogue.h"
#include "factorycontent/OctaveBands.h"
#include "renderdata/RenderDataGenerator.h"
#include "support/AcousticMeasures.h"
#include "support/RoomTestSignals.h"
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
using namespace testsupport::acoustics;
using testsupport::phrase;
using testsupport::pinkNoise;

namespace
{

// Every test repeats its checks at both rates, so a room's data must work at each rate it is
// generated for.
constexpr uint32_t rates[] = { 44100, 48000 };
constexpr double pi = 3.14159265358979323846;

const FactoryCatalogue& catalogue()
{
    // A function-local static, so the catalogue is built on first use and shared by every test.
    static const auto c = FactoryCatalogue::standard (1);
    return c;
}

std::vector<uint8_t> readTreeFile (const std::string& relativePath)
{
    std::vector<uint8_t> bytes;
    // EXPECT rather than ASSERT: a missing file is reported with its path, and the caller goes on
    // with an empty vector.
    EXPECT_TRUE (adsp::RenderDataGenerator::readFile (std::string (AURELITH_GENERATED_FACTORY_TREE) + "/" + relativePath, bytes))
        << relativePath;
    return bytes;
}

std::string folderName (int64_t id, const std::string& name)
{
    // For example, id 3 and name "Small Hall" give "3_Small_Hall". The same rule must match the
    // folders the generator wrote.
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
    // `.at` throws std::out_of_range for a space or system index past the end, rather than reading
    // out of bounds.
    const auto& s = catalogue().spaces.at (space);
    const auto& p = s.playbackSystems.at (system);
    const auto& profile = catalogue().defaultProfile;
    return { readTreeFile ("Spaces/" + folderName (s.id, s.name) + "/" + p.subFolder + "/"
                           + adsp::RenderDataBlock::fileNameForRate (p.binFileBaseName, rate)),
             readTreeFile ("BinauralProfiles/" + folderName (profile.id, profile.name) + "/"
                           + adsp::RenderDataBlock::fileNameForRate (profile.binFileBaseName, rate)) };
}

/** Both ears of the engine's output for the two input signals, without the engine's latency. */
std::array<Signal, 2> render (const Blocks& b, const Signal& left, const Signal& right)
{
    adsp::SpatialAudioRender engine (3, 192, 2);
    EXPECT_TRUE (engine.loadRenderData (RenderDataBlock (b.encoder.data(), b.encoder.size()),
                                        RenderDataBlock (b.decoder.data(), b.decoder.size())));
    // Both inputs are padded with `latency` zeros so the delayed tail still comes out. For
    // example, 1000 input samples and a latency of 256 render 1256 samples; after the erase, 1000
    // remain.
    const size_t latency = engine.latency();
    const size_t length = left.size() + latency;
    Signal inL (left), inR (right);
    inL.resize (length, 0.0f);
    inR.resize (length, 0.0f);
    std::array<Signal, 2> out { Signal (length), Signal (length) };
    for (size_t start = 0; start < length; start += 512)
    {
        // The last block may be short: 1256 samples run as 512, 512 and 232.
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
    // A unit impulse on the chosen input and silence on the other give that loudspeaker's impulse
    // response at both ears.
    impulse[0] = 1.0f;
    return input == 0 ? render (b, impulse, silence) : render (b, silence, impulse);
}

} // namespace

TEST (FactoryRooms, DecayWithTheirDesignedReverberationTimes)
{
    const auto& spaces = catalogue().spaces;
    for (uint32_t rate : rates)
    {
        // Reset for each rate. At 500 Hz, each room's T30 must exceed that of the room before it
        // in catalogue order.
        double previous = 0.0;
        for (size_t s = 0; s < spaces.size(); ++s)
            for (size_t p = 0; p < spaces[s].playbackSystems.size(); ++p)
            {
                SCOPED_TRACE (spaces[s].name + ", " + spaces[s].playbackSystems[p].name + ", " + std::to_string (rate) + " Hz");
                const auto b = blocks (s, p, rate);
                const auto& design = spaces[s].room.reverberationTimes;
                // The response is made long enough for the slowest band to decay: 2.5 times the
                // longest designed time plus 0.2 s. A longest time of 2.0 s at 48 kHz gives 5.2 s,
                // or 249600 samples.
                const auto ir = impulseResponse (b, 0, size_t ((2.5 * *std::max_element (design.begin(), design.end()) + 0.2) * rate));
                // T30 in every octave, at both rates (the host tests measure the plug-in at 48 kHz).
                std::printf ("%s, %s, %u Hz: T30", spaces[s].name.c_str(), spaces[s].playbackSystems[p].name.c_str(), rate);
                const auto curves = decayCurves (ir, { decayOctaves.begin(), decayOctaves.end() }, rate);
                for (size_t band = 0; band < decayOctaves.size(); ++band)
                {
                    const double centre = decayOctaves[band];
                    // The design holds one time per octave band, so the measured band's centre
                    // frequency is mapped to its index.
                    const double wanted = design[adsp::OctaveBands::indexOf (centre)];
                    const double measured = decayTime (curves[band], rate);
                    std::printf ("  %.0f Hz %.3f s (%.2f)", centre, measured, wanted);
                    // Each band may differ from its design by up to 20 percent either way.
                    EXPECT_NEAR (measured, wanted, 0.2 * wanted) << centre << " Hz";
                    // Only the first playback system's 500 Hz result feeds the ordering check, so
                    // each room counts once.
                    if (p == 0 && centre == 500.0)
                    {
                        EXPECT_GT (measured, previous) << "rooms out of order";
                        previous = measured;
                    }
                }
                std::printf ("\n");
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
                    // Flipping the sign for input 1 lets one pair of bounds serve both
                    // loudspeakers. Each must win by at least 3 dB and lead by 0.25 ms, give or
                    // take 0.1 ms.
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
    // Each value is written in host byte order, which is the little-endian order WAV uses only on
    // little-endian hosts.
    auto u32 = [&out] (uint32_t v) { out.write (reinterpret_cast<const char*> (&v), 4); };
    auto u16 = [&out] (uint16_t v) { out.write (reinterpret_cast<const char*> (&v), 2); };
    const auto frames = uint32_t (channels[0].size());
    out.write ("RIFF", 4);
    // The RIFF size counts everything after this field: 36 header bytes plus 8 bytes per stereo
    // float frame.
    u32 (36 + frames * 8);
    out.write ("WAVEfmt ", 8);
    u32 (16);
    // Format 3 is IEEE float, followed by 2 channels.
    u16 (3);
    u16 (2);
    u32 (rate);
    // Byte rate and block align are both per frame: 2 channels of 4 bytes, so 384000 bytes per
    // second at 48 kHz.
    u32 (rate * 8);
    u16 (8);
    u16 (32);
    out.write ("data", 4);
    u32 (frames * 8);
    // Frames are interleaved, left then right, as WAV requires.
    for (uint32_t i = 0; i < frames; ++i)
        for (const auto& c : channels)
            out.write (reinterpret_cast<const char*> (&c[i]), 4);
}

} // namespace

TEST (FactoryRooms, RenderLoudSignalsWithoutClippingAndLeaveExamplesToListenTo)
{
    // -6 dBFS in, through the engine at unity gain: the rooms' level keeps the output finite and
    // below full scale. Each room's phrase, dry and wet at 48 kHz, stays in the build folder.
    const auto& spaces = catalogue().spaces;
    // The folder is relative to the working directory, and the command's result is not checked; a
    // failed write only loses the listening files.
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
                            // Non-finite samples are counted separately because `std::max` with a
                            // NaN as its second argument keeps the old peak, so the peak check
                            // alone would miss them.
                            notFinite += std::isfinite (x) ? 0 : 1;
                            peak = std::max (peak, std::fabs (x));
                        }
                    std::printf ("%s, %s, %s, %u Hz: output peak %.1f dBFS\n", spaces[s].name.c_str(),
                                 spaces[s].playbackSystems[p].name.c_str(), name, rate, 20.0 * std::log10 (peak));
                    EXPECT_EQ (notFinite, 0u);
                    EXPECT_LT (peak, 1.0f);
                    // 0.05 is about -26 dBFS.
                    EXPECT_GT (peak, 0.05f) << "the room should not swallow the signal";
                    // Only one pair is written per room: at 48 kHz, for the first playback system,
                    // with the phrase.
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
