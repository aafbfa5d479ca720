// The factory content as a user hears it: the built bundle in our test host on a freshly
// generated factory tree (tests/content makes it), with an empty documents folder of the test's
// own. States that choose a room or headphones are made in-process by the processor's setters.
#include "TestHostRun.h"
#include "support/ReadWav.h"

#include "factorycontent/ComplexFft.h"
#include "factorycontent/FactoryCatalogue.h"
#include "factorycontent/OctaveBands.h"
#include "processor/VeldhallAudioProcessor.h"
#include "support/AcousticMeasures.h"
#include "support/RoomTestSignals.h"
#include "support/ScopedEnvironmentVariable.h"
#include "support/SeededNoise.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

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

/** The running test process's own folder: test cases and whole test runs go side by side. */
juce::File testFolder() { return juce::File (testhost::testFolder().string()); }

juce::File documents() { return testFolder().getChildFile ("Documents"); }

std::string quoted (const juce::File& file) { return "'" + file.getFullPathName().toStdString() + "'"; }

std::string environment()
{
    return "AURELITH_FACTORY_CONTENT_DIR=" + quoted (factoryTree()) + " AURELITH_DOCUMENTS_DIR=" + quoted (documents());
}

/** Runs `body` on a processor that sees the factory tree and this test's documents folder. */
void withProcessor (const std::function<void (VeldhallAudioProcessor&)>& body)
{
    testsupport::ScopedEnvironmentVariable factoryFolder ("AURELITH_FACTORY_CONTENT_DIR", factoryTree().getFullPathName().toStdString());
    testsupport::ScopedEnvironmentVariable documentsFolder ("AURELITH_DOCUMENTS_DIR", documents().getFullPathName().toStdString());
    VeldhallAudioProcessor processor;
    body (processor);
}

juce::File makeState (const juce::String& name, const std::function<void (VeldhallAudioProcessor&)>& setUp)
{
    const auto file = testFolder().getChildFile (name);
    withProcessor ([&] (VeldhallAudioProcessor& processor) {
        setUp (processor);
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        EXPECT_TRUE (file.replaceWithData (state.getData(), state.getSize()));
    });
    return file;
}

using testsupport::readWav;

/** A copy for people to look at, replacing the one before in one step: runs of the test side by
    side never leave a half-written file there. */
void publish (const juce::File& file, const juce::File& shown)
{
    const auto copy = shown.getSiblingFile ("." + shown.getFileName() + "." + juce::String (juce::Time::currentTimeMillis()) + "-"
                                            + juce::String (juce::Random::getSystemRandom().nextInt()) + ".tmp");
    EXPECT_TRUE (file.copyFileTo (copy) && std::rename (copy.getFullPathName().toRawUTF8(), shown.getFullPathName().toRawUTF8()) == 0)
        << shown.getFullPathName();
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
                              environment() });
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

TEST (FactoryContentInHost, ARoomIsSelectedAtStartAndALeftSourceIsHeardOnTheLeft)
{
    const auto& first = *std::min_element (catalogue().spaces.begin(), catalogue().spaces.end(),
                                           [] (const auto& a, const auto& b) { return a.sort < b.sort; });
    withProcessor ([&] (VeldhallAudioProcessor& p) {
        EXPECT_EQ ((juce::int64) p.getNonParameterValue (0), first.id);
        EXPECT_EQ ((juce::int64) p.getNonParameterValue (3), catalogue().defaultProfile.id);
    });

    // No state: the room chosen at start plays. A burst of 10 ms, and the ears over its length
    // from the output's start (the rooms put the direct sound there): the direct sound with the
    // reflections that follow it closely.
    const double rate = 48000.0;
    const auto burst = (size_t) (0.01 * rate);
    const Signal noise = testsupport::NoiseSource (7).take (burst, 0.5f), silence (burst, 0.0f);
    std::vector<Play> plays;
    for (int input : { 0, 1 })
    {
        std::array<Signal, 2> dry { input == 0 ? noise : silence, input == 0 ? silence : noise };
        for (auto& ch : dry)
            ch.resize ((size_t) (0.1 * rate), 0.0f);
        plays.push_back ({ writeWav (testFolder().getChildFile ("burst" + juce::String (input) + ".wav"), dry, rate),
                           "burst-out" + juce::String (input),
                           "48000",
                           {},
                           {} });
    }
    const auto played = playAll (plays);
    for (int input : { 0, 1 })
    {
        SCOPED_TRACE (input == 0 ? "left input" : "right input");
        const auto& [output, latency] = played[(size_t) input];
        const auto e = ears (output, latency, (int) burst);
        const auto spectra = testsupport::acoustics::analyse (e[0], e[1], rate);
        const double level = testsupport::acoustics::levelDifference (spectra);
        const double lag = testsupport::acoustics::lowFrequencyLag (spectra);
        std::printf ("%s, input %d: left over right %.2f dB (1-8 kHz), right lags left by %.3f ms\n", first.name.c_str(), input, level, lag);
        const double sign = input == 0 ? 1.0 : -1.0;
        EXPECT_GE (sign * level, 3.0);
        EXPECT_NEAR (sign * lag, 0.25, 0.1);
    }
}

TEST (FactoryContentInHost, EachRoomDecaysWithItsDesignedReverberationTime)
{
    const double rate = 48000.0;
    const auto& spaces = catalogue().spaces;
    double longest = 0.0;
    for (const auto& space : spaces)
        longest = std::max (longest, *std::max_element (space.room.reverberationTimes.begin(), space.room.reverberationTimes.end()));
    const auto length = (size_t) ((2.0 * longest + 0.2) * rate);
    std::array<Signal, 2> impulse { Signal (length, 0.0f), Signal (length, 0.0f) };
    impulse[0][0] = 1.0f;
    const auto in = writeWav (testFolder().getChildFile ("impulse.wav"), impulse, rate);
    std::vector<Play> plays;
    for (const auto& space : spaces)
        plays.push_back ({ in, "ir-" + juce::String (space.id), "48000", spaceState (space.id), {} });
    const auto played = playAll (plays);

    double previous = 0.0;
    for (size_t s = 0; s < spaces.size(); ++s)
    {
        const auto& space = spaces[s];
        SCOPED_TRACE (space.name);
        const auto e = ears (played[s].output, played[s].latency);
        for (double centre : { 500.0, 1000.0 })
        {
            const double wanted = space.room.reverberationTimes[adsp::OctaveBands::indexOf (centre)];
            const double measured = testsupport::acoustics::reverberationTime (e, centre, rate);
            std::printf ("%s: RT60 at %.0f Hz %.3f s (design %.2f s)\n", space.name.c_str(), centre, measured, wanted);
            EXPECT_NEAR (measured, wanted, 0.2 * wanted) << centre << " Hz";
            if (centre == 500.0)
            {
                EXPECT_GT (measured, previous) << "rooms out of order";
                previous = measured;
            }
        }
    }
}

TEST (FactoryContentInHost, EachHeadphoneEmulationPlaysItsDocumentedResponse)
{
    const double rate = 48000.0;
    // The plug-in's own gains around the emulation in headphone mode: +12 dB in, "no
    // compensation" at 0.562 and -2 dB out.
    const double chainDecibels = 12.0 + 20.0 * std::log10 (0.562) - 2.0;
    const size_t length = 8192;
    std::array<Signal, 2> impulse { Signal (length, 0.0f), Signal (length, 0.0f) };
    impulse[0][0] = impulse[1][0] = 1.0f;
    const auto in = writeWav (testFolder().getChildFile ("impulse.wav"), impulse, rate);
    const auto& models = catalogue().headphones;
    std::vector<Play> plays;
    for (const auto& headphones : models)
        plays.push_back ({ in, "headphones-" + juce::String (headphones.id), "48000", makeState ("headphones-" + juce::String (headphones.id) + ".state", [&] (VeldhallAudioProcessor& p) { p.setSelectedHeadphones (headphones.id); }), {} });
    const auto played = playAll (plays);

    for (size_t h = 0; h < models.size(); ++h)
    {
        SCOPED_TRACE (models[h].name);
        const auto e = ears (played[h].output, played[h].latency);
        const adsp::ComplexFft fft (adsp::ComplexFft::sizeFor (e[0].size()));
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto spectrum = fft.forwardReal (std::vector<double> (e[(size_t) ch].begin(), e[(size_t) ch].end()));
            double worst = 0.0;
            for (size_t k = 1; k < fft.size() / 2; ++k)
            {
                const double f = (double) k * rate / fft.size();
                if (f < 100.0 || f > 10000.0)
                    continue;
                const double deviation = 20.0 * std::log10 (std::abs (spectrum[k])) - chainDecibels - models[h].target.decibels (f);
                if (std::abs (deviation) > std::abs (worst))
                    worst = deviation;
            }
            std::printf ("%s, channel %d: largest deviation from the documented response %.3f dB\n", models[h].name.c_str(), ch, worst);
            EXPECT_LE (std::abs (worst), 1.5) << "channel " << ch;
        }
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
