// The factory content as a user hears it: the built bundle in our test host on a freshly
// generated factory tree (tests/content makes it), with an empty documents folder of the test's
// own. The items are chosen with the host's --select (the processor's own setters); every figure
// is measured on what comes out of the plug-in's whole chain, octave by octave, never corrected by
// the chain's own gains, and printed beside its design value.
#include "HostedProcessorFiles.h"
#include "TestHostRun.h"
#include "support/ReadWav.h"

#include "binauraldecoder/HrirSet.h"
#include "content/VeldhallDCLoader.h"
#include "factorycontent/ButterworthHighPass.h"
#include "factorycontent/ComplexFft.h"
#include "factorycontent/FactoryCatalogue.h"
#include "factorycontent/HeadphoneFilterDesigner.h"
#include "factorycontent/OctaveBands.h"
#include "processor/VeldhallAudioProcessor.h"
#include "processor/foundation/GuardedXMLReader.h"
#include "support/AcousticMeasures.h"
#include "support/Loudness.h"
#include "support/RoomTestSignals.h"
#include "support/ScopedEnvironmentVariable.h"
#include "support/SeededNoise.h"
#include "support/XmlTreeSize.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>

using testhost::bundle;
using testhost::host;
using testsupport::acoustics::Signal;

namespace
{
const adsp::FactoryCatalogue& catalogue()
{
    static const auto c = adsp::FactoryCatalogue::standard (1);
    return c;
}

juce::File factoryTree() { return juce::File (AURELITH_GENERATED_FACTORY_TREE); }

using hostfiles::documents;
using hostfiles::quoted;
using hostfiles::testFolder;

std::string environment (const juce::File& factory = factoryTree()) { return hostfiles::environmentFor (factory); }

/** Runs `body` on a processor that sees the factory tree and this test's documents folder. */
void withProcessor (const std::function<void (VeldhallAudioProcessor&)>& body)
{
    hostfiles::withProcessor (factoryTree(), documents(), body);
}

juce::File makeState (const juce::String& name, const std::function<void (VeldhallAudioProcessor&)>& setUp)
{
    return hostfiles::writeState (testFolder().getChildFile (name), factoryTree(), documents(), setUp);
}

using testsupport::readWav;

/** A copy for people to look at, replacing the one before in one step: runs of the test side by
    side never leave a half-written file there. */
void publish (const juce::File& file, const juce::File& shown)
{
    EXPECT_TRUE (testhost::publish (file.getFullPathName().toStdString(), shown.getFullPathName().toStdString())) << shown.getFullPathName();
}

juce::File writeWav (const juce::File& file, const std::array<Signal, 2>& channels, double rate)
{
    juce::AudioBuffer<float> samples (2, (int) channels[0].size());
    for (int ch = 0; ch < 2; ++ch)
        samples.copyFrom (ch, 0, channels[(size_t) ch].data(), samples.getNumSamples());
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (file.createOutputStream().release(), rate, 2, 32, {}, 0));
    EXPECT_TRUE (writer != nullptr && writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples())) << file.getFullPathName();
    return file;
}

/** Both ears of an output, from `from` on, `length` samples (or to the end). */
std::array<Signal, 2> ears (const juce::AudioBuffer<float>& output, int from, int length = -1)
{
    const int end = length < 0 ? output.getNumSamples() : std::min (output.getNumSamples(), from + length);
    std::array<Signal, 2> e;
    for (int ch = 0; ch < 2; ++ch)
        e[(size_t) ch].assign (output.getReadPointer (ch) + from, output.getReadPointer (ch) + end);
    return e;
}

/** One run of the plug-in: `in` played at `rate` after restoring `state` (when given). */
struct Play
{
    juce::File in;
    juce::String name; ///< of the output file
    std::string rate;
    juce::File state;
    std::string extra;
    juce::File factory = factoryTree(); ///< the factory content the plug-in sees
};

struct Played
{
    juce::AudioBuffer<float> output;
    int latency = 0;
};

/** The runs side by side, each checked for a clean exit and finite output. The settle lets the
    renderer's loads finish before the signal, with a margin for a busy machine: the live engine
    (our states turn head tracking on) is ready once its data is read, a pre-rendered room (the
    default without a state) only after its rendering. */
std::vector<Played> playAll (const std::vector<Play>& plays)
{
    std::vector<testhost::Command> commands;
    for (const auto& p : plays)
        commands.push_back ({ "process " + bundle() + " --rate " + p.rate + " --block 512" + (p.state == juce::File() ? " --settle 5" : " --settle 2") + " --in " + quoted (p.in) + " --out "
                                  + quoted (testFolder().getChildFile (p.name + ".wav"))
                                  + (p.state == juce::File() ? std::string() : " --state " + quoted (p.state)) + p.extra,
                              environment (p.factory) });
    const auto runs = testhost::hostAll (commands);
    std::vector<Played> played;
    for (size_t i = 0; i < runs.size(); ++i)
    {
        EXPECT_EQ (runs[i].exitCode, 0) << runs[i].output;
        EXPECT_EQ (runs[i]["nan"], "0") << runs[i].output;
        EXPECT_EQ (runs[i]["inf"], "0") << runs[i].output;
        played.push_back ({ readWav (testFolder().getChildFile (plays[i].name + ".wav")), std::atoi (runs[i]["latency"].c_str()) });
    }
    return played;
}

/** A room, rendered live (head tracking on), which is ready as soon as its data is loaded. */
juce::File spaceState (juce::int64 space)
{
    return makeState ("space-" + juce::String (space) + ".state", [=] (VeldhallAudioProcessor& p) {
        p.setSelectedSpace (space);
        p.setHeadtrackerOn (true);
    });
}
} // namespace

namespace
{
namespace acoustics = testsupport::acoustics;

constexpr double rate = 48000.0;

double decibels (double power) { return 10.0 * std::log10 (power); }

/** A unit impulse on the chosen inputs, then silence for `seconds`, at `at` Hz. */
juce::File impulseFile (const juce::String& name, bool left, bool right, double seconds, double at = rate)
{
    const auto length = (size_t) (seconds * at);
    std::array<Signal, 2> impulse { Signal (length, 0.0f), Signal (length, 0.0f) };
    impulse[0][0] = left ? 1.0f : 0.0f;
    impulse[1][0] = right ? 1.0f : 0.0f;
    return writeWav (testFolder().getChildFile (name + ".wav"), impulse, at);
}

/** The programmes the levels are measured with: pink noise and speech, on both inputs apart
    (stereo) and on both alike (centre). */
struct Programme
{
    const char* name;
    std::array<Signal, 2> signal;
};

const std::vector<Programme>& programmes()
{
    static const std::vector<Programme> all {
        { "pink stereo", testsupport::pinkNoise ((size_t) (4.0 * rate), rate, false) },
        { "pink centre", testsupport::pinkNoise ((size_t) (4.0 * rate), rate, true) },
        { "speech stereo", testsupport::speechLike ((size_t) (6.0 * rate), rate, false) },
        { "speech centre", testsupport::speechLike ((size_t) (6.0 * rate), rate, true) },
    };
    return all;
}

/** A system given by its four impulse responses (input to ear). */
struct Responses
{
    std::array<std::array<Signal, 2>, 2> h; ///< [input][ear]
};

/** Loudness (LKFS) of stereo programmes through systems, by transforms on one grid long enough
    for the longest programme and response: each programme and response is transformed once. */
class LoudnessMeter
{
public:
    explicit LoudnessMeter (size_t longestResponse)
        : longest (longestResponse), fft (adsp::ComplexFft::sizeFor (programmeLength() + longestResponse))
    {
    }

    using Spectra = std::array<std::array<std::vector<std::complex<double>>, 2>, 2>;

    /** A system's responses on the meter's grid, to measure several programmes through. */
    Spectra transformed (const Responses& r) const
    {
        Spectra h;
        for (size_t input = 0; input < 2; ++input)
            for (size_t ear = 0; ear < 2; ++ear)
                h[input][ear] = transform (r.h[input][ear]);
        return h;
    }

    double through (size_t programme, const Spectra& h)
    {
        const auto& x = spectraOf (programme);
        std::array<Signal, 2> out;
        const size_t length = programmes()[programme].signal[0].size() + longest;
        for (size_t ear = 0; ear < 2; ++ear)
        {
            std::vector<std::complex<double>> y (fft.size());
            for (size_t k = 0; k < y.size(); ++k)
                y[k] = x[0][k] * h[0][ear][k] + x[1][k] * h[1][ear][k];
            const auto samples = fft.inverseReal (y);
            out[ear].assign (samples.begin(), samples.begin() + (long) length);
        }
        return testsupport::loudness::integrated (out, rate);
    }

private:
    static size_t programmeLength();

    std::vector<std::complex<double>> transform (const Signal& s) const { return fft.forwardReal (std::vector<double> (s.begin(), s.end())); }

    const std::array<std::vector<std::complex<double>>, 2>& spectraOf (size_t programme)
    {
        auto& cached = programmeSpectra[programme];
        if (cached[0].empty())
            for (size_t c = 0; c < 2; ++c)
                cached[c] = transform (programmes()[programme].signal[c]);
        return cached;
    }

    size_t longest;
    adsp::ComplexFft fft;
    std::map<size_t, std::array<std::vector<std::complex<double>>, 2>> programmeSpectra;
};

size_t LoudnessMeter::programmeLength()
{
    size_t longest = 0;
    for (const auto& p : programmes())
        longest = std::max (longest, p.signal[0].size());
    return longest;
}

/** The impulse responses of a run that played an impulse (the latency taken off). */
std::array<Signal, 2> responsesOf (const Played& played) { return ears (played.output, played.latency); }

/** The dry signal as the plug-in plays it without any item: the direct mode of a library that
    holds only the compensations, none chosen. */
juce::File compensationsOnlyLibrary()
{
    const auto library = testFolder().getChildFile ("compensations-only");
    library.deleteRecursively();
    EXPECT_TRUE (factoryTree().getChildFile ("Compensations").copyDirectoryTo (library.getChildFile ("Compensations")));
    return library;
}

/** The magnitude in dB of a response at a frequency (a direct evaluation). */
double decibelsAt (const Signal& response, double f)
{
    std::complex<double> sum;
    const double w = 2.0 * 3.14159265358979323846 * f / rate;
    for (size_t t = 0; t < response.size(); ++t)
        sum += (double) response[t] * std::polar (1.0, -w * (double) t);
    return 20.0 * std::log10 (std::abs (sum));
}

/** The largest deviation of a response from a wanted one, 100 Hz to 10 kHz, 1/24 octave apart. */
double largestDeviation (const Signal& response, const std::function<double (double)>& wanted)
{
    double largest = 0.0;
    for (double f = 100.0; f <= 10000.0 * 1.0001; f *= std::pow (2.0, 1.0 / 24.0))
    {
        const double deviation = decibelsAt (response, f) - wanted (f);
        if (std::abs (deviation) > std::abs (largest))
            largest = deviation;
    }
    return largest;
}

struct RoomCase
{
    const adsp::FactoryCatalogue::Space* space;
    const adsp::FactoryCatalogue::PlaybackSystem* system;
    std::string name;
};

std::vector<RoomCase> roomCases()
{
    std::vector<RoomCase> cases;
    for (const auto& space : catalogue().spaces)
        for (const auto& system : space.playbackSystems)
            cases.push_back ({ &space, &system, space.name + " / " + system.name });
    return cases;
}
} // namespace

TEST (FactoryContentInHost, EachRoomDecaysLocalisesAndSoundsAsDesigned)
{
    // The control room is what a new instance plays: its midfield pair runs without --select,
    // after the processor has shown it chooses that room at start.
    const auto& first = *std::min_element (catalogue().spaces.begin(), catalogue().spaces.end(),
                                           [] (const auto& a, const auto& b) { return a.sort < b.sort; });
    withProcessor ([&] (VeldhallAudioProcessor& p) {
        EXPECT_EQ ((juce::int64) p.getNonParameterValue (0), first.id);
        EXPECT_EQ ((juce::int64) p.getNonParameterValue (1), first.playbackSystems.front().id);
        EXPECT_EQ ((juce::int64) p.getNonParameterValue (3), catalogue().defaultProfile.id);
    });

    // Impulse responses of every playback system from each input, as the user hears the rooms by
    // default (head tracking off: pre-rendered), and the dry chain for the levels.
    const auto cases = roomCases();
    double longest = 0.0;
    for (const auto& space : catalogue().spaces)
        longest = std::max (longest, *std::max_element (space.room.reverberationTimes.begin(), space.room.reverberationTimes.end()));
    const auto left = impulseFile ("impulse-left", true, false, 1.2 * longest + 0.4);
    const auto right = impulseFile ("impulse-right", false, true, 1.2 * longest + 0.4);
    std::vector<Play> plays;
    for (const auto& c : cases)
        for (int input : { 0, 1 })
        {
            const bool isDefault = c.space == &first && c.system == &first.playbackSystems.front();
            const auto select = isDefault ? std::string()
                                          : " --select space=" + std::to_string (c.space->id) + " --select playback-system=" + std::to_string (c.system->id);
            plays.push_back ({ input == 0 ? left : right, "ir-" + juce::String (c.system->id) + "-" + juce::String (input), "48000", {}, select });
        }
    plays.push_back ({ left, "dry", "48000", {}, {}, compensationsOnlyLibrary() });
    const auto played = playAll (plays);
    ASSERT_EQ (played.size(), 2 * cases.size() + 1);

    const auto set = adsp::HrirSet::readSofa (AURELITH_DEFAULT_SOFA, rate);
    const auto front30 = set.find (30.0, 0.0);
    ASSERT_TRUE (front30.has_value());
    const std::array<Signal, 2> hrir { set.response (*front30, 0), set.response (*front30, 1) };
    const std::array<double, 3> ildBands { 2000.0, 4000.0, 8000.0 };
    // Direct sound: 2.5 ms from half a millisecond before its onset, before the first reflection.
    auto directLevelDifference = [&] (const std::array<Signal, 2>& e, double centre) {
        const double from = (double) acoustics::onset (e) / rate - 0.0005, to = from + 0.0025;
        const auto length = std::min (e[0].size(), (size_t) ((to + 0.05) * rate));
        const Signal left (e[0].begin(), e[0].begin() + (long) length), right (e[1].begin(), e[1].begin() + (long) length), silent (length, 0.0f);
        return decibels (acoustics::octaveEnergy ({ left, silent }, centre, from, to, rate)
                         / acoustics::octaveEnergy ({ silent, right }, centre, from, to, rate));
    };

    // Each room's responses to the end of its tail (1.2 times its longest reverberation time),
    // [case][input].
    std::vector<std::array<std::array<Signal, 2>, 2>> responses;
    size_t longestResponse = 0;
    for (size_t i = 0; i < cases.size(); ++i)
    {
        const auto& t = cases[i].space->room.reverberationTimes;
        const auto length = (size_t) ((1.2 * *std::max_element (t.begin(), t.end()) + 0.15) * rate);
        std::array<std::array<Signal, 2>, 2> r;
        for (size_t input = 0; input < 2; ++input)
        {
            r[input] = responsesOf (played[2 * i + input]);
            for (auto& ear : r[input])
                ear.resize (std::min (ear.size(), length));
        }
        longestResponse = std::max (longestResponse, r[0][0].size());
        responses.push_back (r);
    }
    const auto dryResponse = responsesOf (played.back());
    const Responses dry { { { { dryResponse[0], Signal (1, 0.0f) }, { Signal (1, 0.0f), dryResponse[0] } } } };
    LoudnessMeter meter (longestResponse);
    std::vector<double> dryLoudness;
    const auto drySpectra = meter.transformed (dry);
    for (size_t p = 0; p < programmes().size(); ++p)
        dryLoudness.push_back (meter.through (p, drySpectra));

    // (How evenly each decays, at both rates: EachRoomIsOneRealisationAtBothRatesAndDecaysEvenly.)
    std::printf ("\nReverberation: T30 per octave, measured / design (s, within 20 %%)\n");
    std::printf ("%-30s", "room");
    for (double c : acoustics::decayOctaves)
        std::printf ("%20.0f", c);
    std::printf ("\n");
    for (size_t i = 0; i < cases.size(); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE (c.name);
        const auto& e = responses[i][0];
        std::printf ("%-30s", c.name.c_str());
        const auto curves = acoustics::decayCurves (e, acoustics::decayOctaves, rate);
        for (size_t b = 0; b < acoustics::decayOctaves.size(); ++b)
        {
            const double centre = acoustics::decayOctaves[b];
            const auto& curve = curves[b];
            const double t30 = acoustics::decayTime (curve, rate), design = c.space->room.reverberationTimes[adsp::OctaveBands::indexOf (centre)];
            std::printf ("          %5.3f/%4.2f", t30, design);
            EXPECT_NEAR (t30, design, 0.2 * design) << centre << " Hz";
        }
        std::printf ("\n");
    }

    std::printf ("\nLeft loudspeaker: direct-sound ILD (dB) beside the HRIR set's at 30 degrees; steady pink-noise ILD (dB, at least 3);\n"
                 "the right ear's lag below 1.5 kHz over the first 10 ms (ms, 0.25 +-0.1)\n");
    std::printf ("%-30s %-32s %-34s %s\n", "room", "direct 2 / 4 / 8 kHz", "steady 1 / 2 / 4 / 8 kHz", "lag");
    std::printf ("%-30s", "HRIR set");
    for (double centre : ildBands)
        std::printf ("  %5.1f", directLevelDifference (hrir, centre));
    std::printf ("\n");
    for (size_t i = 0; i < cases.size(); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE (c.name);
        const auto& e = responses[i][0];
        std::printf ("%-30s", c.name.c_str());
        for (double centre : ildBands)
        {
            const double measured = directLevelDifference (e, centre), wanted = directLevelDifference (hrir, centre);
            std::printf ("  %5.1f", measured);
            EXPECT_NEAR (measured, wanted, 2.5) << "direct sound at " << centre << " Hz";
        }
        std::printf ("            ");
        const auto l = acoustics::pinkOctavePowers (e[0], acoustics::decayOctaves, rate), r = acoustics::pinkOctavePowers (e[1], acoustics::decayOctaves, rate);
        for (size_t b = 3; b < acoustics::decayOctaves.size(); ++b)
        {
            // Where the design puts the listener well beyond the distance at which direct and
            // reverberant sound are equal (Barron's direct-to-reverberant ratio below -3 dB: the
            // living room at 1 and 2 kHz), the late sound, which the renderer gives both inputs
            // alike, leaves less than 3 dB; the side must still be heard, by 1 dB.
            const auto& room = c.space->room;
            const double designRatio = acoustics::barronRevisedTheory (room.size[0] * room.size[1] * room.size[2], room.reverberationTimes[b],
                                                                       c.system->loudspeakers.distance, 2.0 * c.system->loudspeakers.directivity[b] + 1.0)
                                           .directToReverberant;
            std::printf ("  %5.1f", decibels (l[b] / r[b]));
            EXPECT_GE (decibels (l[b] / r[b]), designRatio < -3.0 ? 1.0 : 3.0) << "steady state at " << acoustics::decayOctaves[b] << " Hz";
        }
        const auto early = std::min (e[0].size(), acoustics::onset (e) + (size_t) (0.01 * rate));
        const double lag = acoustics::lowFrequencyLag (acoustics::analyse (Signal (e[0].begin(), e[0].begin() + (long) early),
                                                                           Signal (e[1].begin(), e[1].begin() + (long) early), rate));
        std::printf ("        %5.3f", lag);
        EXPECT_NEAR (lag, 0.25, 0.1) << "interaural time difference";
        std::printf ("\n");
    }

    std::printf ("\nColour: steady pink-noise level per octave 250 Hz .. 16 kHz (dB re dry), both ears; slope (dB/octave, target -1 +-0.5)\n");
    for (size_t i = 0; i < cases.size(); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE (c.name);
        const auto &l = responses[i][0], &r = responses[i][1];
        std::array<double, 7> sides {}, centre {};
        for (size_t ear = 0; ear < 2; ++ear)
        {
            Signal sum (l[ear].size());
            for (size_t t = 0; t < sum.size(); ++t)
                sum[t] = l[ear][t] + r[ear][t];
            const auto a = acoustics::pinkOctavePowers (l[ear], acoustics::upperOctaves, rate), b = acoustics::pinkOctavePowers (r[ear], acoustics::upperOctaves, rate),
                       s = acoustics::pinkOctavePowers (sum, acoustics::upperOctaves, rate);
            for (size_t k = 0; k < 7; ++k)
            {
                sides[k] += 0.5 * (a[k] + b[k]);
                centre[k] += 0.5 * s[k];
            }
        }
        for (const auto& [what, powers] : { std::pair<const char*, std::array<double, 7>*> { "sides", &sides }, { "centre", &centre } })
        {
            std::array<double, 7> levels;
            for (size_t k = 0; k < 7; ++k)
                levels[k] = decibels ((*powers)[k]);
            const double slope = acoustics::slopePerOctave (levels);
            std::printf ("%-30s %-7s", c.name.c_str(), what);
            for (double v : levels)
                std::printf (" %5.1f", v);
            std::printf ("   slope %+5.2f\n", slope);
            EXPECT_NEAR (slope, -1.0, 0.5) << what;
        }
    }

    std::printf ("\nHall at 1 kHz beside Barron's revised theory for its design (volume, T, distance, directivity factor 2p + 1)\n");
    for (size_t i = 0; i < cases.size(); ++i)
    {
        const auto& c = cases[i];
        const auto& room = c.space->room;
        const auto band = adsp::OctaveBands::indexOf (1000.0);
        const double q = 2.0 * c.system->loudspeakers.directivity[band] + 1.0;
        const auto theory = acoustics::barronRevisedTheory (room.size[0] * room.size[1] * room.size[2], room.reverberationTimes[band],
                                                            c.system->loudspeakers.distance, q);
        const auto measured = acoustics::energyRatios (responses[i][0], 1000.0, rate, 0.002);
        std::printf ("%-30s D/R %+5.1f dB (theory %+5.1f)   C80 %+5.1f dB (theory %+5.1f)\n", c.name.c_str(), measured.directToReverberant,
                     theory.directToReverberant, measured.c80, theory.c80);
        if (c.space->category == 4) // the live venue
        {
            SCOPED_TRACE (c.name);
            EXPECT_NEAR (measured.directToReverberant, theory.directToReverberant, 2.0);
            EXPECT_NEAR (measured.c80, theory.c80, 2.0);
        }
    }

    // A room's level sits midway between the four programmes: they cannot all meet the dry level
    // within 1 dB: the in-room tilt (-1 dB per octave) makes pink noise, whose loudness lies in
    // the treble, about 2 dB quieter than speech, whose loudness lies at 125 to 500 Hz, and the
    // two loudspeakers add up in phase in the bass for a centred signal (about +2.5 dB for speech
    // over two independent sides, as in any room), so each keeps within 2.5 dB.
    std::printf ("\nLoudness (BS.1770) re the dry signal through the plug-in (dB; midway between the quietest and the loudest within +-0.5, each within +-2.5)\n%-30s", "room");
    for (const auto& p : programmes())
        std::printf ("%15s", p.name);
    std::printf ("\n%-30s", "dry (LKFS)");
    for (double l : dryLoudness)
        std::printf ("%15.2f", l);
    std::printf ("\n");
    for (size_t i = 0; i < cases.size(); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE (c.name);
        const auto room = meter.transformed ({ responses[i] });
        std::printf ("%-30s", c.name.c_str());
        double quietest = 1e9, loudest = -1e9;
        for (size_t p = 0; p < programmes().size(); ++p)
        {
            const double relative = meter.through (p, room) - dryLoudness[p];
            std::printf ("%+15.2f", relative);
            EXPECT_NEAR (relative, 0.0, 2.5) << programmes()[p].name;
            quietest = std::min (quietest, relative);
            loudest = std::max (loudest, relative);
        }
        std::printf ("   midway %+5.2f\n", 0.5 * (quietest + loudest));
        EXPECT_NEAR (0.5 * (quietest + loudest), 0.0, 0.5);
    }
}

namespace
{
/** The longest reverberation time of a room. */
double longestOf (const adsp::FactoryCatalogue::Space& space)
{
    return *std::max_element (space.room.reverberationTimes.begin(), space.room.reverberationTimes.end());
}

/** The --select options that choose a room's playback system ("" for the default one). */
std::string selectionOf (const RoomCase& c)
{
    const auto& first = catalogue().spaces.front();
    if (c.space->id == first.id && c.system->id == first.playbackSystems.front().id)
        return {};
    return " --select space=" + std::to_string (c.space->id) + " --select playback-system=" + std::to_string (c.system->id);
}

/** Each room's impulse responses [case][input][ear] in the default mode at `at` Hz, to the end of
    its tail. */
std::vector<std::array<std::array<Signal, 2>, 2>> impulseResponses (double at)
{
    const auto cases = roomCases();
    std::vector<Play> plays;
    for (const auto& c : cases)
        for (int input : { 0, 1 })
        {
            const auto name = juce::String (input == 0 ? "impulse-left-" : "impulse-right-") + juce::String (c.space->id) + "-" + juce::String (at);
            plays.push_back ({ impulseFile (name, input == 0, input == 1, 1.2 * longestOf (*c.space) + 0.4, at),
                               "ir-" + juce::String (c.system->id) + "-" + juce::String (input) + "-" + juce::String (at), std::to_string ((int) at), {}, selectionOf (c) });
        }
    const auto played = playAll (plays);
    std::vector<std::array<std::array<Signal, 2>, 2>> out (cases.size());
    for (size_t i = 0; i < cases.size(); ++i)
        for (size_t input = 0; input < 2; ++input)
        {
            out[i][input] = responsesOf (played[2 * i + input]);
            for (auto& ear : out[i][input])
                ear.resize (std::min (ear.size(), (size_t) ((1.2 * longestOf (*cases[i].space) + 0.15) * at)));
        }
    return out;
}
} // namespace

TEST (FactoryContentInHost, EveryPathKeepsTheLoudspeakersRollOffInBothModes)
{
    // Sines of 0.1 at 5, 10 and 20 Hz on a step of 0.5, on the left input, the right one or both
    // (the centre), through every room in both modes: pre-rendered (the default) and rendered
    // live (head tracking on). Each sine's level at each ear once the room has rung out, re the
    // path's level at 1 kHz, beside the loudspeakers' fourth-order Butterworth roll-off there re
    // its 1 kHz (at most 3 dB above it); and the step's mean at each ear over the second second
    // (within +-0.001: the roll-off passes no DC). The level at 1 kHz is the path's over the third
    // of an octave around it, from its impulse response: a single 1 kHz sine lands on one of the
    // room's peaks or dips, which lie some 20 dB apart between the paths (the last column: the
    // path's gain at 1 kHz itself re that level).
    const auto cases = roomCases();
    const auto responses = impulseResponses (rate);
    const std::vector<double> sines { 5.0, 10.0, 20.0 };
    constexpr double amplitude = 0.1, step = 0.5;
    // The sines are measured over a second once the room has rung out: its tail covers 1.2 times
    // its longest reverberation time and 50 ms, rounded up to whole partitions.
    const auto settleOf = [] (const RoomCase& c) { return std::max (2.0, 1.2 * longestOf (*c.space) + 0.6); };

    struct Excitation
    {
        const char* name;
        bool left, right;
    };
    const Excitation excitations[] { { "left", true, false }, { "right", false, true }, { "centre", true, true } };
    std::map<int64_t, juce::File> states;
    std::vector<Play> plays;
    for (const auto& c : cases)
        for (bool live : { false, true })
            for (const auto& x : excitations)
            {
                if (live && states.count (c.space->id) == 0)
                    states[c.space->id] = spaceState (c.space->id);
                // A whole second of the sines after the settling, the plug-in's latency on top.
                const auto length = (size_t) ((settleOf (c) + 1.1) * rate);
                const auto probe = testsupport::sinesOnAStep (length, rate, step, amplitude, sines);
                const std::array<Signal, 2> in { x.left ? probe : Signal (length, 0.0f), x.right ? probe : Signal (length, 0.0f) };
                const auto name = juce::String ("low-") + x.name + "-" + juce::String (c.space->id);
                plays.push_back ({ writeWav (testFolder().getChildFile (name + ".wav"), in, rate),
                                   name + "-" + juce::String (c.system->id) + (live ? "-live" : "-prerendered"), "48000",
                                   live ? states[c.space->id] : juce::File(), selectionOf (c) });
            }
    const auto played = playAll (plays);
    ASSERT_EQ (played.size(), cases.size() * 2 * std::size (excitations));

    std::printf ("\nSines at 5 / 10 / 20 Hz re the path's level at 1 kHz, measured (the roll-off's), dB: at most 3 above it;"
                 " mean over the second second after a step of 0.5 (within +-0.001)\n");
    std::printf ("%-30s %-12s %-7s %-4s %17s %17s %17s %12s %15s\n", "room", "mode", "input", "ear", "5 Hz", "10 Hz", "20 Hz", "step mean",
                 "1k sine re 1/3");
    size_t next = 0;
    for (size_t i = 0; i < cases.size(); ++i)
    {
        const auto& c = cases[i];
        const adsp::ButterworthHighPass rollOff (4, c.system->loudspeakers.lowCutoff);
        for (bool live : { false, true })
            for (const auto& x : excitations)
            {
                const auto& run = played[next++];
                for (size_t ear = 0; ear < 2; ++ear)
                {
                    SCOPED_TRACE (c.name + (live ? ", live, " : ", pre-rendered, ") + x.name + " input, ear " + std::to_string (ear));
                    Signal path (responses[i][x.left ? 0 : 1][ear]);
                    if (x.left && x.right)
                        for (size_t t = 0; t < path.size(); ++t)
                            path[t] += responses[i][1][ear][t];
                    const double at1k = std::sqrt (acoustics::bandPower (path, 1000.0, 1.0 / 3.0, rate));
                    // What a single 1 kHz sine would take as the reference instead, for comparison.
                    const double sineAt1k = acoustics::sineAmplitude (path, 1000.0, rate, 0, path.size()) * double (path.size()) / 2.0;
                    const auto output = ears (run.output, run.latency)[ear];
                    std::printf ("%-30s %-12s %-7s %-4zu", c.name.c_str(), live ? "live" : "pre-rendered", x.name, ear);
                    for (double f : sines)
                    {
                        const double measured = 20.0 * std::log10 (acoustics::sineAmplitude (output, f, rate, (size_t) (settleOf (c) * rate), (size_t) rate) / amplitude / at1k);
                        const double design = 20.0 * std::log10 (std::abs (rollOff.response (f)) / std::abs (rollOff.response (1000.0)));
                        std::printf ("   %+6.1f (%+6.1f)", measured, design);
                        EXPECT_LE (measured, design + 3.0) << f << " Hz";
                    }
                    double mean = 0.0;
                    for (auto t = (size_t) rate; t < (size_t) (2.0 * rate); ++t)
                        mean += output[t];
                    mean /= rate;
                    std::printf ("   %+10.6f %+15.1f\n", mean, 20.0 * std::log10 (sineAt1k / at1k));
                    EXPECT_NEAR (mean, 0.0, 0.001) << "the step";
                }
            }
    }
}

TEST (FactoryContentInHost, EachRoomIsOneRealisationAtBothRatesAndDecaysEvenlyAtEach)
{
    // Every room's impulse responses at 44.1 and 48 kHz (the default mode): the power of every
    // path (each input to each ear) per octave from 31.5 Hz to 16 kHz (the top octave up to
    // 20 kHz, where the 44.1 kHz data end) alike within 1 dB; and at both rates, per octave, the
    // decay of each input (both ears) with its reverberation time beside the design and no
    // 20 ms window of it more than 1 dB above its own course (a late echo or a level step in the
    // reverberation lifts one by 4 to 13 dB).
    const auto cases = roomCases();
    const double rates[] { 44100.0, 48000.0 };
    std::vector<std::vector<std::array<std::array<Signal, 2>, 2>>> responses;
    for (double at : rates)
        responses.push_back (impulseResponses (at));

    const std::array<double, 10> octaves { 31.5, 63.0, 125.0, 250.0, 500.0, 1000.0, 2000.0, 4000.0, 8000.0, 16000.0 };
    std::printf ("\nPower per octave at 44.1 kHz re 48 kHz (dB, within +-1), each path\n%-30s %-8s", "room", "path");
    for (double centre : octaves)
        std::printf ("%7.0f", centre);
    std::printf ("\n");
    for (size_t i = 0; i < cases.size(); ++i)
        for (size_t input = 0; input < 2; ++input)
            for (size_t ear = 0; ear < 2; ++ear)
            {
                SCOPED_TRACE (cases[i].name + ", input " + std::to_string (input) + " to ear " + std::to_string (ear));
                std::printf ("%-30s %zu to %zu  ", cases[i].name.c_str(), input, ear);
                for (double centre : octaves)
                {
                    const double difference = decibels (acoustics::bandPower (responses[0][i][input][ear], centre, 1.0, rates[0], 20000.0)
                                                        / acoustics::bandPower (responses[1][i][input][ear], centre, 1.0, rates[1], 20000.0));
                    std::printf ("%+7.2f", difference);
                    EXPECT_NEAR (difference, 0.0, 1.0) << centre << " Hz";
                }
                std::printf ("\n");
            }

    std::printf ("\nDecay of each input (both ears) per octave: T30 measured / design (s, within 20 %%), and the largest rise above its own course (dB, at most 1)\n");
    std::printf ("%-30s %-6s %-7s", "room", "input", "rate");
    for (double centre : acoustics::decayOctaves)
        std::printf ("%16.0f", centre);
    std::printf ("\n");
    for (size_t i = 0; i < cases.size(); ++i)
        for (size_t input = 0; input < 2; ++input)
            for (size_t r = 0; r < std::size (rates); ++r)
            {
                const auto& c = cases[i];
                SCOPED_TRACE (c.name + ", input " + std::to_string (input) + " at " + std::to_string ((int) rates[r]) + " Hz");
                std::printf ("%-30s %-6zu %-7.0f", c.name.c_str(), input, rates[r]);
                const auto curves = acoustics::decayCurves (responses[r][i][input], acoustics::decayOctaves, rates[r]);
                for (size_t band = 0; band < acoustics::decayOctaves.size(); ++band)
                {
                    const double centre = acoustics::decayOctaves[band];
                    const auto& curve = curves[band];
                    const double t30 = acoustics::decayTime (curve, rates[r]), design = c.space->room.reverberationTimes[adsp::OctaveBands::indexOf (centre)];
                    const double rise = acoustics::largestRiseAboveDecay (curve, rates[r]);
                    std::printf ("  %5.3f/%4.2f %+4.2f", t30, design, rise);
                    EXPECT_NEAR (t30, design, 0.2 * design) << centre << " Hz";
                    EXPECT_LE (rise, 1.0) << centre << " Hz";
                }
                std::printf ("\n");
            }
}

TEST (FactoryContentInHost, EmulationsAndCompensationsPlayTheirDocumentedResponseAsLoudAsDry)
{
    // Each emulation without a compensation, each compensation over the dry signal (the direct
    // mode of a library that holds only the compensations), and that dry signal itself: through
    // the plug-in's whole chain, its fixed gains included.
    const auto impulse = impulseFile ("impulse", true, true, 0.2);
    const auto compensationsOnly = compensationsOnlyLibrary();
    std::vector<Play> plays;
    for (const auto& h : catalogue().headphones)
        plays.push_back ({ impulse, "headphones-" + juce::String (h.id), "48000", {}, " --select headphones=" + std::to_string (h.id) + " --select compensation=0" });
    for (const auto& c : catalogue().compensations)
        plays.push_back ({ impulse, "compensation-" + juce::String (c.id), "48000", {}, " --select compensation=" + std::to_string (c.id), compensationsOnly });
    plays.push_back ({ impulse, "dry", "48000", {}, " --select compensation=0", compensationsOnly });
    const auto played = playAll (plays);
    ASSERT_EQ (played.size(), catalogue().headphones.size() + catalogue().compensations.size() + 1);

    std::printf ("\nLargest deviation from the documented absolute response, 100 Hz .. 10 kHz (dB, within +-0.5)\n");
    size_t next = 0;
    std::vector<Responses> emulations;
    for (const auto& h : catalogue().headphones)
    {
        SCOPED_TRACE (h.name);
        const auto e = responsesOf (played[next++]);
        for (size_t ear = 0; ear < 2; ++ear)
        {
            const double deviation = largestDeviation (e[ear], [&] (double f) { return h.target.decibels (f); });
            std::printf ("%-30s ear %zu: %+6.3f\n", h.name.c_str(), ear, deviation);
            EXPECT_LE (std::abs (deviation), 0.5) << "ear " << ear;
        }
        emulations.push_back ({ { { { e[0], Signal (1, 0.0f) }, { Signal (1, 0.0f), e[1] } } } });
    }
    for (const auto& c : catalogue().compensations)
    {
        SCOPED_TRACE (c.name);
        const auto e = responsesOf (played[next++]);
        for (size_t ear = 0; ear < 2; ++ear)
        {
            const double deviation = largestDeviation (e[ear], [&] (double f) { return adsp::HeadphoneFilterDesigner::compensationDecibels (c.measured, f); });
            std::printf ("%-30s ear %zu: %+6.3f\n", c.name.c_str(), ear, deviation);
            EXPECT_LE (std::abs (deviation), 0.5) << "ear " << ear;
        }
    }
    const auto dryResponse = responsesOf (played[next]);
    for (size_t ear = 0; ear < 2; ++ear)
        EXPECT_LE (std::abs (largestDeviation (dryResponse[ear], [] (double) { return 0.0; })), 0.05) << "the dry chain is unity";

    const Responses dry { { { { dryResponse[0], Signal (1, 0.0f) }, { Signal (1, 0.0f), dryResponse[1] } } } };
    LoudnessMeter meter (dryResponse[0].size());
    std::vector<double> dryLoudness;
    const auto drySpectra = meter.transformed (dry);
    for (size_t p = 0; p < programmes().size(); ++p)
        dryLoudness.push_back (meter.through (p, drySpectra));
    std::printf ("\nLoudness (BS.1770) re the dry signal through the plug-in (dB, within +-1)\n%-30s", "emulation");
    for (const auto& p : programmes())
        std::printf ("%15s", p.name);
    std::printf ("\n");
    for (size_t h = 0; h < emulations.size(); ++h)
    {
        SCOPED_TRACE (catalogue().headphones[h].name);
        const auto emulation = meter.transformed (emulations[h]);
        std::printf ("%-30s", catalogue().headphones[h].name.c_str());
        for (size_t p = 0; p < programmes().size(); ++p)
        {
            const double relative = meter.through (p, emulation) - dryLoudness[p];
            std::printf ("%+15.2f", relative);
            EXPECT_NEAR (relative, 0.0, 1.0) << programmes()[p].name;
        }
        std::printf ("\n");
    }
}

TEST (FactoryContentInHost, LoudPinkNoiseStaysFiniteAndBelowFullScaleAndExamplesAreLeft)
{
    // -6 dBFS pink noise with SafeHeadroom on, through every room at three rates. At 48 kHz each
    // room also leaves a short phrase, dry and wet, in the build folder for a person to listen to.
    const auto listening = juce::File (AURELITH_TEST_OUTPUT_DIR).getChildFile ("listening");
    listening.createDirectory();
    const auto& spaces = catalogue().spaces;
    std::vector<juce::File> states;
    for (const auto& space : spaces)
        states.push_back (spaceState (space.id));

    std::vector<Play> plays;
    const char* rates[] { "44100", "48000", "96000" };
    for (const char* rate : rates)
    {
        const auto r = std::atof (rate);
        const auto pink = writeWav (testFolder().getChildFile (juce::String ("pink-") + rate + ".wav"),
                                    testsupport::pinkNoise ((size_t) (0.5 * r), r, false), r);
        for (size_t s = 0; s < spaces.size(); ++s)
            plays.push_back ({ pink, "pink-" + juce::String (spaces[s].id) + "-" + rate, rate, states[s], " --stored SafeHeadroom=1" });
    }
    const auto dry = writeWav (testFolder().getChildFile ("phrase-dry.wav"), testsupport::phrase (48000), 48000.0);
    publish (dry, listening.getChildFile ("phrase-dry.wav"));
    for (size_t s = 0; s < spaces.size(); ++s)
        plays.push_back ({ dry, "phrase-" + juce::String (spaces[s].id), "48000", states[s], {} });
    const auto played = playAll (plays);

    size_t next = 0;
    for (const char* rate : rates)
        for (const auto& space : spaces)
        {
            SCOPED_TRACE (space.name + " at " + rate);
            const auto& output = played[next++].output;
            const float peak = output.getMagnitude (0, output.getNumSamples());
            std::printf ("%s at %s Hz: pink noise at -6 dBFS peaks at %.2f dBFS\n", space.name.c_str(), rate,
                         juce::Decibels::gainToDecibels (peak));
            EXPECT_GT (peak, 0.0f);
            EXPECT_LT (peak, 1.0f);
        }
    for (const auto& space : spaces)
    {
        const auto& wet = played[next++].output;
        EXPECT_GT (wet.getMagnitude (0, wet.getNumSamples()), 0.01f) << space.name;
        const auto name = juce::String (space.name).replaceCharacter (' ', '-').toLowerCase();
        publish (testFolder().getChildFile ("phrase-" + juce::String (space.id) + ".wav"), listening.getChildFile ("phrase-" + name + "-wet.wav"));
    }
}

TEST (FactoryContentInHost, AnOfflineExportIsTheSameEveryTimeWhateverItsBlocksAndAsASettledPlayback)
{
    // An export right after the session opens, AutoBypassRender off: the room chosen at start
    // is still loading when the first block comes, which waits for it. Every export is then the
    // same sample for sample, in any blocks, the room rendered from the first sample as a
    // playback that let the loads finish first plays it.
    const double rate = 48000.0;
    const auto length = (size_t) (1.5 * rate);
    testsupport::NoiseSource noise (11);
    const auto in = writeWav (testFolder().getChildFile ("noise.wav"), { noise.take (length, 0.25f), noise.take (length, 0.25f) }, rate);
    const std::string offline = " --offline-blocks 0:1000000 --stored AutoBypassRender=0";
    struct Row
    {
        std::string name, options;
    };
    const std::vector<Row> rows {
        { "export-512", "--block 512" + offline },
        { "export-512-again", "--block 512" + offline },
        { "export-64", "--block 64" + offline },
        { "export-17", "--block 17" + offline },
        { "export-random", "--block random:3 --max-block 4096" + offline },
        { "settled-playback", "--block 512 --settle 5" },
    };
    std::vector<testhost::Command> commands;
    for (const auto& row : rows)
        commands.push_back ({ "process " + bundle() + " --rate 48000 " + row.options + " --in " + quoted (in) + " --out "
                                  + quoted (testFolder().getChildFile (row.name + ".wav")),
                              environment() });
    const auto runs = testhost::hostAll (commands);
    for (const auto& run : runs)
        ASSERT_EQ (run.exitCode, 0) << run.output;

    // Rendered, not passed through.
    EXPECT_GT (std::stod (runs[0]["offline_max_abs_diff_vs_delayed_input"]), 0.1) << runs[0].output;

    const auto reference = readWav (testFolder().getChildFile ("export-512.wav"));
    ASSERT_EQ (reference.getNumSamples(), (int) length);
    for (size_t r = 1; r < rows.size(); ++r)
    {
        SCOPED_TRACE (rows[r].name);
        const auto other = readWav (testFolder().getChildFile (rows[r].name + ".wav"));
        ASSERT_EQ (other.getNumSamples(), reference.getNumSamples());
        float largest = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < reference.getNumSamples(); ++i)
                largest = std::max (largest, std::abs (other.getSample (ch, i) - reference.getSample (ch, i)));
        // The settled playback's convolutions started at another point of its stream: the same
        // sums, rounded differently.
        EXPECT_LE (largest, rows[r].name == "settled-playback" ? 1e-5f : 0.0f);
    }
}

TEST (FactoryContentInHost, AStateOfEachFactoryItemComesBackByteForByte)
{
    // The largest states the plug-in writes: each factory item chosen in turn (each room with
    // each of its playback systems, each emulation, each with a compensation and the profile),
    // every value away from its default, every item a favourite and both browsers showing
    // favourites. Restored by the bundle into a fresh instance and saved again, each is the
    // same state byte for byte, and far inside the bounds the plug-in reads states with.
    withProcessor ([] (VeldhallAudioProcessor& p) {
        for (const auto& space : catalogue().spaces)
            p.getContentLibrary()->setSpaceFavourite (space.id, true);
        for (const auto& headphones : catalogue().headphones)
            p.getContentLibrary()->setHeadphonesFavourite (headphones.id, true);
    });

    struct Choice
    {
        juce::int64 item, playbackSystem, compensation; ///< a space with a playback system, or headphones
    };
    std::vector<Choice> choices;
    const auto& compensations = catalogue().compensations;
    for (const auto& space : catalogue().spaces)
        for (const auto& system : space.playbackSystems)
            choices.push_back ({ space.id, system.id, compensations[choices.size() % compensations.size()].id });
    for (const auto& headphones : catalogue().headphones)
        choices.push_back ({ headphones.id, 0, compensations[choices.size() % compensations.size()].id });

    const auto setRealValue = [] (juce::AudioProcessorValueTreeState& tree, const char* id, float value) {
        auto* parameter = tree.getParameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    };
    const auto nameOf = [] (const Choice& c) { return juce::String (c.item) + "-" + juce::String (c.playbackSystem); };
    std::vector<juce::File> made;
    std::vector<testhost::Command> commands;
    for (const auto& choice : choices)
    {
        made.push_back (makeState (nameOf (choice) + ".state", [&] (VeldhallAudioProcessor& p) {
            if (choice.playbackSystem != 0)
            {
                p.setSelectedSpace (choice.item);
                p.setSelectedPlaybackSystem (choice.playbackSystem);
            }
            else
                p.setSelectedHeadphones (choice.item);
            p.setHeadphoneCompensation (choice.compensation);
            p.setBinauralProfile (catalogue().defaultProfile.id);
            p.setHeadtrackerOn (true);
            p.setSpacesFilter (1); // "Favourites"
            p.setSpacesOrder (2);
            p.setSpacesOrderDirection (true);
            p.setHeadphonesFilter (1);
            p.setHeadphonesOrder (2);
            p.setHeadphonesOrderDirection (true);
            setRealValue (p.publicTreeState, "Volume", -7.5f);
            setRealValue (p.hiddenProcessor.privateTreeState, "SelectedView", 1.0f);
            setRealValue (p.hiddenProcessor.privateTreeState, "AutoBypassRender", 0.0f);
        }));
        commands.push_back ({ "save-state " + bundle() + " " + quoted (testFolder().getChildFile (nameOf (choice) + ".again")) + " --state "
                                  + quoted (made.back()),
                              environment() });
    }
    const auto runs = testhost::hostAll (commands);

    testsupport::XmlTreeSize largest;
    size_t largestBytes = 0;
    for (size_t i = 0; i < choices.size(); ++i)
    {
        SCOPED_TRACE (nameOf (choices[i]));
        ASSERT_EQ (runs[i].exitCode, 0) << runs[i].output;
        juce::MemoryBlock state;
        ASSERT_TRUE (made[i].loadFileAsData (state));
        const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
        ASSERT_NE (xml, nullptr);
        const auto* values = xml->getChildByName ("NonParData");
        ASSERT_NE (values, nullptr);
        EXPECT_EQ (values->getStringAttribute ("kSelectedEnvironment"), juce::String (choices[i].item));
        EXPECT_EQ (values->getStringAttribute ("kSelectedSpacePlaybackSystem"), juce::String (choices[i].playbackSystem));
        EXPECT_EQ (values->getStringAttribute ("kHeadphoneCompensation"), juce::String (choices[i].compensation));

        // The framework's wrapper adds its own data after the plug-in's.
        const auto again = hostfiles::componentStateIn (testFolder().getChildFile (nameOf (choices[i]) + ".again"));
        ASSERT_GE (again.getSize(), state.getSize());
        EXPECT_EQ (juce::MemoryBlock (again.getData(), state.getSize()), state);

        const auto size = testsupport::sizeOf (*xml);
        largest = { std::max (largest.elements, size.elements), std::max (largest.attributes, size.attributes) };
        largestBytes = std::max (largestBytes, state.getSize());
    }
    std::printf ("largest factory state: %zu bytes, %zu elements, %zu attributes\n", largestBytes, largest.elements, largest.attributes);
    EXPECT_LE (largest.elements * 1000, GuardedXMLReader::pluginState.maximumElements);
    EXPECT_LE (largest.attributes * 1000, GuardedXMLReader::pluginState.maximumAttributes);
}
