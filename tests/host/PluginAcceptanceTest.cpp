// The processor's render modes as a host hears them: the built bundle in our test host, on a
// content library generated for these tests (see CMakeLists.txt), with states made in-process
// by the processor's own setters.
#include "HostedProcessorFiles.h"
#include "TestHostRun.h"
#include "support/ReadWav.h"

#include "processor/VeldhallAudioProcessor.h"
#include "support/AcousticMeasures.h"
#include "support/ScopedEnvironmentVariable.h"
#include "support/SeededNoise.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>

using testhost::bundle;
using testhost::host;
using testsupport::acoustics::Signal;

namespace
{
constexpr juce::int64 identitySpace = 601, planeWaveSpace = 602, identityProfile = 611, defaultProfile = 612, impulseHeadphones = 621;
constexpr juce::int64 defaultPlaybackSystem = 101;

juce::File library() { return juce::File (AURELITH_HOST_LIBRARY).getChildFile ("factory"); }
juce::File emptyLibrary() { return juce::File (AURELITH_HOST_LIBRARY).getChildFile ("empty"); }

using hostfiles::documents;
using hostfiles::environmentFor;
using hostfiles::quoted;
using hostfiles::testFolder;

/** The state of a processor on `factory` after `setUp`, as getStateInformation gives it. */
juce::File makeState (const juce::String& name, const juce::File& factory, const std::function<void (VeldhallAudioProcessor&)>& setUp)
{
    return hostfiles::writeState (testFolder().getChildFile (name), factory, documents(), setUp);
}

juce::File spaceState (juce::int64 space, juce::int64 profile, bool live)
{
    return makeState (juce::String (space) + (live ? "-live" : "-prerendered") + ".state", library(), [=] (VeldhallAudioProcessor& p) {
        p.setBinauralProfile (profile);
        p.setSelectedSpace (space);
        p.setHeadtrackerOn (live);
    });
}

using testsupport::readWav;

void writeWav (const juce::File& file, const juce::AudioBuffer<float>& samples, double rate)
{
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (file.createOutputStream().release(), rate,
                                                                          (unsigned int) samples.getNumChannels(), 32, {}, 0));
    ASSERT_NE (writer, nullptr);
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples()));
}

/** Noise on one input (0 left, 1 right) and silence on the other, then silence for the tail. */
juce::File oneSidedNoise (int input, double rate)
{
    const int noiseLength = (int) (0.2 * rate);
    juce::AudioBuffer<float> samples (2, noiseLength + (int) (0.1 * rate));
    samples.clear();
    const auto noise = testsupport::NoiseSource (5).take (noiseLength, 0.25f);
    samples.copyFrom (input, 0, noise.data(), noiseLength);
    const auto file = testFolder().getChildFile ("noise-input" + juce::String (input) + ".wav");
    writeWav (file, samples, rate);
    return file;
}

/** Both ears of an output file from `from` on. */
std::array<Signal, 2> ears (const juce::AudioBuffer<float>& output, int from)
{
    std::array<Signal, 2> e;
    for (int ch = 0; ch < 2; ++ch)
        e[(size_t) ch].assign (output.getReadPointer (ch) + from, output.getReadPointer (ch) + output.getNumSamples());
    return e;
}

// The settle lets the renderer's background loads finish and a mode fade end before the signal,
// with a margin for a busy machine. A pre-rendered space is ready only after its rendering,
// which took over 2 s once on a loaded machine (0.5 s when idle); until then the renderer is
// silent or still plays the space it had.
const std::string settle = " --settle 2", prerenderedSettle = " --settle 5";
} // namespace

TEST (PluginAcceptance, AnImpulseComesOutAtTheAnnouncedLatencyInEveryMode)
{
    const auto live = spaceState (identitySpace, identityProfile, true);
    const auto prerendered = spaceState (identitySpace, identityProfile, false);
    const auto headphones = makeState ("headphones.state", library(), [] (VeldhallAudioProcessor& p) { p.setSelectedHeadphones (impulseHeadphones); });

    struct Mode
    {
        const char* name;
        juce::File factory, state;
        std::string settle;
    };
    const Mode modes[] {
        { "live space", library(), live, settle },
        { "pre-rendered space", library(), prerendered, prerenderedSettle },
        { "headphones", library(), headphones, settle },
        { "empty library", emptyLibrary(), {}, settle },
    };
    // Host rates above 48 kHz run at 44.1 or 48 kHz inside: the renderer's 192 samples scaled,
    // plus the converter's delay.
    const std::pair<std::string, int> rates[] { { "44100", 192 }, { "48000", 192 }, { "96000", 447 }, { "192000", 923 } };

    std::vector<testhost::Command> commands;
    for (const auto& mode : modes)
        for (const auto& [rate, latency] : rates)
            commands.push_back ({ "process " + bundle() + " --rate " + rate + " --block 512 --impulse 1000 --seconds 0.1" + mode.settle
                                      + (mode.state == juce::File() ? std::string() : " --state " + quoted (mode.state)),
                                  environmentFor (mode.factory) });
    // An empty library passes the input through at unity: the impulse itself at the internal
    // rates; above them a sine, which the converter keeps whole.
    for (const char* rate : { "96000", "192000" })
        commands.push_back ({ "process " + bundle() + " --rate " + rate + " --sine 1000 --level-db -6 --seconds 0.1 --block 512" + settle,
                              environmentFor (emptyLibrary()) });
    const auto runs = testhost::hostAll (commands);

    std::map<std::string, double> livePeaks;
    size_t next = 0;
    for (const auto& mode : modes)
        for (const auto& [rate, latency] : rates)
        {
            SCOPED_TRACE (std::string (mode.name) + " at " + rate);
            const auto& run = runs[next++];
            ASSERT_EQ (run.exitCode, 0) << run.output;
            std::printf ("%s at %s Hz: latency %s, impulse at %s, peak %s dB\n", mode.name, rate.c_str(), run["latency"].c_str(),
                         run["peak_index"].c_str(), run["peak_db"].c_str());
            EXPECT_EQ (run["latency"], std::to_string (latency));
            EXPECT_EQ (run["peak_index"], std::to_string (1000 + latency)) << run.output;
            EXPECT_GT (std::stod (run["peak_db"]), -20.0) << run.output; // the impulse, not a remnant
            // Both ways of rendering the identity space play the same pure delay.
            if (mode.state == live)
                livePeaks[rate] = std::stod (run["peak_db"]);
            if (mode.state == prerendered)
            {
                EXPECT_NEAR (std::stod (run["peak_db"]), livePeaks[rate], 0.05) << run.output;
            }
            if (mode.state == juce::File() && std::stoi (rate) <= 48000)
            {
                EXPECT_NEAR (std::stod (run["peak_db"]), 0.0, 0.01) << run.output;
            }
        }
    for (; next < runs.size(); ++next)
    {
        std::printf ("empty library, sine: largest difference from the delayed input %s\n", runs[next]["max_abs_diff_vs_input"].c_str());
        EXPECT_LE (std::stod (runs[next]["max_abs_diff_vs_input"]), 1e-2) << runs[next].output;
    }
}

TEST (PluginAcceptance, APlaneWaveFromTheLeftIsLouderAndEarlierInTheLeftEar)
{
    const double rate = 44100.0;
    const int latency = 192;
    const auto live = spaceState (planeWaveSpace, defaultProfile, true);
    const auto prerendered = spaceState (planeWaveSpace, defaultProfile, false);

    // Each input alone, live and pre-rendered: four runs side by side.
    std::vector<testhost::Command> commands;
    std::vector<juce::File> outs;
    for (int input : { 0, 1 })
    {
        const auto in = oneSidedNoise (input, rate);
        for (int m = 0; m < 2; ++m)
        {
            outs.push_back (testFolder().getChildFile ((m == 0 ? "live-" : "prerendered-") + juce::String (input) + ".wav"));
            commands.push_back ({ "process " + bundle() + " --rate 44100 --block 512 --in " + quoted (in) + " --out " + quoted (outs.back())
                                      + (m == 0 ? settle : prerenderedSettle) + " --state " + quoted (m == 0 ? live : prerendered),
                                  environmentFor (library()) });
        }
    }
    const auto runs = testhost::hostAll (commands);

    for (int input : { 0, 1 })
    {
        SCOPED_TRACE (input == 0 ? "left input" : "right input");
        std::array<juce::AudioBuffer<float>, 2> outputs;
        for (int m = 0; m < 2; ++m)
        {
            const auto& run = runs[(size_t) (2 * input + m)];
            ASSERT_EQ (run.exitCode, 0) << run.output;
            ASSERT_EQ (run["latency"], std::to_string (latency));
            outputs[(size_t) m] = readWav (outs[(size_t) (2 * input + m)]);
            ASSERT_EQ (outputs[(size_t) m].getNumSamples(), outputs[0].getNumSamples());
        }

        const auto e = ears (outputs[0], latency);
        const auto spectra = testsupport::acoustics::analyse (e[0], e[1], rate);
        const double level = testsupport::acoustics::levelDifference (spectra);
        const double lagSamples = testsupport::acoustics::lowFrequencyLag (spectra) * rate / 1000.0;
        std::printf ("input %d: left over right %.2f dB (1-8 kHz), right lags left by %.2f samples\n", input, level, lagSamples);
        const double sign = input == 0 ? 1.0 : -1.0;
        EXPECT_GE (sign * level, 3.0);
        EXPECT_GE (sign * lagSamples, 8.0);
        EXPECT_LE (sign * lagSamples, 16.0);

        const float peak = outputs[0].getMagnitude (0, outputs[0].getNumSamples());
        float difference = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < outputs[0].getNumSamples(); ++i)
                difference = std::max (difference, std::abs (outputs[0].getSample (ch, i) - outputs[1].getSample (ch, i)));
        std::printf ("input %d: live against pre-rendered %.3g of the peak %.3f\n", input, difference / peak, peak);
        EXPECT_GT (peak, 0.01f);
        EXPECT_LE (difference, 1e-4f * peak);
    }
}

TEST (PluginAcceptance, ASavedStateBringsBackTheSelectionHeadTrackerAndOutput)
{
    const auto state = spaceState (planeWaveSpace, defaultProfile, true);
    const auto saved = testFolder().getChildFile ("saved.state");
    const auto env = environmentFor (library());
    const auto save = host ("save-state " + bundle() + " " + quoted (saved) + " --state " + quoted (state), env);
    ASSERT_EQ (save.exitCode, 0) << save.output;

    // What the hosted instance saved restores the selection in a fresh processor.
    const auto component = hostfiles::componentStateIn (saved);
    ASSERT_GT (component.getSize(), 0u);
    hostfiles::withProcessor (library(), documents(), [&component] (VeldhallAudioProcessor& fresh) {
        ASSERT_EQ ((juce::int64) fresh.getNonParameterValue (0), identitySpace); // the library's first space at start
        fresh.setStateInformation (component.getData(), (int) component.getSize());
        EXPECT_EQ ((juce::int64) fresh.getNonParameterValue (0), planeWaveSpace);
        EXPECT_EQ ((juce::int64) fresh.getNonParameterValue (1), defaultPlaybackSystem);
        EXPECT_EQ ((juce::int64) fresh.getNonParameterValue (3), defaultProfile);
        EXPECT_TRUE ((bool) fresh.getNonParameterValue (4)); // head tracker
    });

    // ... and gives the same output as the state it came from.
    const auto in = oneSidedNoise (0, 48000.0);
    std::vector<testhost::Command> commands;
    for (int i = 0; i < 2; ++i)
        commands.push_back ({ "process " + bundle() + " --rate 48000 --block 512 --in " + quoted (in) + " --out "
                                  + quoted (testFolder().getChildFile ("out" + juce::String (i) + ".wav")) + settle + " --state "
                                  + quoted (i == 0 ? state : saved),
                              env });
    const auto runs = testhost::hostAll (commands);
    std::array<juce::AudioBuffer<float>, 2> outputs;
    for (int i = 0; i < 2; ++i)
    {
        ASSERT_EQ (runs[(size_t) i].exitCode, 0) << runs[(size_t) i].output;
        outputs[(size_t) i] = readWav (testFolder().getChildFile ("out" + juce::String (i) + ".wav"));
    }
    ASSERT_EQ (outputs[0].getNumSamples(), outputs[1].getNumSamples());
    const float peak = outputs[0].getMagnitude (0, outputs[0].getNumSamples());
    EXPECT_GT (peak, 0.01f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < outputs[0].getNumSamples(); ++i)
            ASSERT_NEAR (outputs[0].getSample (ch, i), outputs[1].getSample (ch, i), 1e-6f) << "channel " << ch << " sample " << i;
}

TEST (PluginAcceptance, SelectionsOnTheCommandLineGoThroughTheProcessorsSetters)
{
    const auto env = environmentFor (library());

    // save-state: the hosted instance keeps what the setters chose, in the order given (the
    // playback system belongs to the space chosen before it).
    const auto saved = testFolder().getChildFile ("selected.state");
    const auto save = host ("save-state " + bundle() + " " + quoted (saved) + " --select space=" + std::to_string (planeWaveSpace)
                                + " --select playback-system=" + std::to_string (defaultPlaybackSystem) + " --select profile="
                                + std::to_string (identityProfile),
                            env);
    ASSERT_EQ (save.exitCode, 0) << save.output;
    const auto component = hostfiles::componentStateIn (saved);
    ASSERT_GT (component.getSize(), 0u);
    hostfiles::withProcessor (library(), documents(), [&component] (VeldhallAudioProcessor& fresh) {
        fresh.setStateInformation (component.getData(), (int) component.getSize());
        EXPECT_EQ ((juce::int64) fresh.getNonParameterValue (0), planeWaveSpace);
        EXPECT_EQ ((juce::int64) fresh.getNonParameterValue (1), defaultPlaybackSystem);
        EXPECT_EQ ((juce::int64) fresh.getNonParameterValue (3), identityProfile);
    });

    // process: the impulse headphones without compensation play the chain's own gains, +12 dB
    // in, 0.562 for no compensation and -2 dB out, at the announced latency.
    const auto played = host ("process " + bundle() + " --rate 48000 --block 512 --impulse 1000 --seconds 0.1" + settle
                                  + " --select headphones=" + std::to_string (impulseHeadphones) + " --select compensation=0",
                              env);
    ASSERT_EQ (played.exitCode, 0) << played.output;
    EXPECT_EQ (played["peak_index"], std::to_string (1000 + 192)) << played.output;
    EXPECT_NEAR (std::stod (played["peak_db"]), 12.0 + 20.0 * std::log10 (0.562) - 2.0, 0.05) << played.output;

    // What cannot be chosen is refused, naming the option, before any audio.
    const struct
    {
        const char* select;
        int exitCode;
        const char* message;
    } refused[] {
        { "room=601", 2, "bad --select room=601" },
        { "space=abc", 2, "bad --select space=abc" },
        { "space=999", 1, "holds no space 999" },
        { "playback-system=999", 1, "holds no playback system 999" },
        { "headphones=601", 1, "holds no headphones 601" },
    };
    for (const auto& r : refused)
    {
        const auto run = host ("save-state " + bundle() + " " + quoted (testFolder().getChildFile ("refused.state")) + " --select " + r.select, env);
        EXPECT_EQ (run.exitCode, r.exitCode) << r.select << "\n"
                                             << run.output;
        EXPECT_NE (run.output.find (r.message), std::string::npos) << run.output;
    }
}
