// What a listener hears while things change under a playing signal, through the built bundle in
// our test host on a freshly generated factory tree: the host's bypass going on and off, a
// change between a room and headphones, and a mono track on a stereo output. States are made
// in-process by the processor's setters and restored by the host before or while it plays.
#include "HostedProcessorFiles.h"
#include "TestHostRun.h"
#include "support/ReadWav.h"

#include "factorycontent/FactoryCatalogue.h"
#include "processor/VeldhallAudioProcessor.h"
#include "support/RoomTestSignals.h"
#include "support/ScopedEnvironmentVariable.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>

using testhost::bundle;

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

std::string environment() { return hostfiles::environmentFor (factoryTree()); }

/** The state of a processor on the factory tree after `setUp`, as getStateInformation gives it. */
juce::File makeState (const juce::String& name, const std::function<void (VeldhallAudioProcessor&)>& setUp)
{
    return hostfiles::writeState (testFolder().getChildFile (name), factoryTree(), documents(), setUp);
}

/** The largest sample-to-sample step of a channel over [from, to). */
float largestStep (const juce::AudioBuffer<float>& output, int channel, int from, int to)
{
    float largest = 0.0f;
    const auto* x = output.getReadPointer (channel);
    for (int i = std::max (1, from); i < std::min (to, output.getNumSamples()); ++i)
        largest = std::max (largest, std::abs (x[i] - x[i - 1]));
    return largest;
}

double decibels (const float* x, int from, int to)
{
    double sum = 0.0;
    for (int i = from; i < to; ++i)
        sum += (double) x[i] * x[i];
    return 10.0 * std::log10 (sum / std::max (1, to - from) + 1e-30);
}
} // namespace

TEST (SwitchingInHost, ASineHasNoClickWhileTheHostBypassesOrTheModeChanges)
{
    // A 220 Hz sine plays while something switches at 1 s (and the bypass goes off again at
    // 1.6 s). Away from the switches the output is a steady sine whose largest step from one
    // sample to the next is its own; around them, no step may exceed 1.5 times that.
    const auto& room = catalogue().spaces.front();
    const auto& headphones = catalogue().headphones.front();
    const auto& compensation = catalogue().compensations.front();
    // The compensation a processor starts with is the user's last, kept in the documents folder.
    documents().deleteRecursively();
    const auto roomState = makeState ("room.state", [&] (VeldhallAudioProcessor& p) {
        p.setHeadphoneCompensation (0);
        p.setSelectedSpace (room.id);
    });
    const auto headphonesState = makeState ("headphones.state", [&] (VeldhallAudioProcessor& p) {
        p.setHeadphoneCompensation (0);
        p.setSelectedHeadphones (headphones.id);
    });
    const auto compensatedRoom = makeState ("compensated-room.state", [&] (VeldhallAudioProcessor& p) {
        p.setHeadphoneCompensation (compensation.id);
        p.setSelectedSpace (room.id);
    });
    const auto compensatedHeadphones = makeState ("compensated-headphones.state", [&] (VeldhallAudioProcessor& p) {
        p.setHeadphoneCompensation (compensation.id);
        p.setSelectedHeadphones (headphones.id);
    });

    struct Case
    {
        std::string name, rate;
        juce::File state;
        std::string change;
    };
    const std::vector<Case> cases {
        { "host bypass on and off, room", "48000", roomState, " --bypass-at 1,1.6" },
        { "host bypass on and off, headphones, 96 kHz", "96000", headphonesState, " --bypass-at 1,1.6" },
        { "room to headphones", "48000", roomState, " --state-at 1:" + quoted (headphonesState) },
        { "headphones to room", "48000", headphonesState, " --state-at 1:" + quoted (roomState) },
        { "room to headphones, compensated, 96 kHz", "96000", compensatedRoom, " --state-at 1:" + quoted (compensatedHeadphones) },
        { "headphones to room, compensated", "48000", compensatedHeadphones, " --state-at 1:" + quoted (compensatedRoom) },
    };
    std::vector<testhost::Command> commands;
    for (const auto& c : cases)
        commands.push_back ({ "process " + bundle() + " --rate " + c.rate + " --block 512 --sine 220 --level-db -6 --seconds 3 --settle 5"
                                  + " --state " + quoted (c.state) + c.change + " --out " + quoted (testFolder().getChildFile (c.name + ".wav")),
                              environment() });
    const auto runs = testhost::hostAll (commands);

    for (size_t i = 0; i < cases.size(); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE (c.name);
        const auto& run = runs[i];
        ASSERT_EQ (run.exitCode, 0) << run.output;
        const auto output = testsupport::readWav (testFolder().getChildFile (c.name + ".wav"));
        ASSERT_EQ (output.getNumChannels(), 2);
        const double rate = std::stod (c.rate);
        auto at = [rate] (double seconds) { return (int) (seconds * rate); };

        // The switches happened: the bypassed stretch is the input delayed by the latency, and
        // a change of mode dips to silence at the bottom of its fade.
        if (run.values.count ("bypass_switches") != 0)
        {
            const auto switches = testhost::split (run["bypass_switches"], ',');
            ASSERT_EQ (switches.size(), 2u) << run.output;
            const int latency = std::stoi (run["latency"]), from = std::stoi (switches[0]) + at (0.02), to = std::stoi (switches[1]);
            const double step = 2.0 * juce::MathConstants<double>::pi * 220.0 / rate;
            const float peak = juce::Decibels::decibelsToGain (-6.0f);
            float difference = 0.0f;
            for (int ch = 0; ch < 2; ++ch)
                for (int k = from; k < to; ++k)
                    difference = std::max (difference, std::abs (output.getSample (ch, k) - peak * (float) std::sin (step * (k - latency))));
            EXPECT_LT (difference, 1e-5f) << "the bypassed stretch";
        }
        else
        {
            ASSERT_GE (std::stoi (run["state_restored_at"]), at (1.0)) << run.output;
            float quietest = 1.0f;
            for (int k = at (1.0); k < at (1.4); k += at (0.005))
                quietest = std::min (quietest, output.getMagnitude (k, at (0.005)));
            EXPECT_LT (quietest, 0.05f * output.getMagnitude (at (0.5), at (0.5))) << "no fade";
        }

        for (int ch = 0; ch < 2; ++ch)
        {
            // Steady before the first switch, and again once every fade and load has ended.
            const float own = std::max (largestStep (output, ch, at (0.5), at (1.0)), largestStep (output, ch, at (2.3), at (3.0)));
            const float around = largestStep (output, ch, at (0.95), at (3.0));
            std::printf ("%s, channel %d: largest step %.5f, the sine's own %.5f: %.2f times (limit 1.5)\n", c.name.c_str(), ch, around, own,
                         around / own);
            EXPECT_GT (own, 0.001f) << "channel " << ch << ": no sine";
            EXPECT_LE (around, 1.5f * own) << "channel " << ch;
        }
    }
}

TEST (SwitchingInHost, AMonoTrackOnAStereoOutputReachesBothEarsAlike)
{
    // A mono source on a stereo output sits in the centre: both loudspeakers play it, and both
    // ears hear it about as loud, live and pre-rendered alike; emulated headphones play it in
    // both earpieces.
    const auto& room = catalogue().spaces.front();
    const auto& headphones = catalogue().headphones.front();
    const double rate = 48000.0;
    const auto noise = testsupport::pinkNoise ((size_t) (2.0 * rate), rate, true);
    juce::AudioBuffer<float> mono (1, (int) noise[0].size());
    mono.copyFrom (0, 0, noise[0].data(), mono.getNumSamples());
    const auto in = testFolder().getChildFile ("mono-pink.wav");
    {
        in.deleteFile();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (in.createOutputStream().release(), rate, 1, 32, {}, 0));
        ASSERT_TRUE (writer != nullptr && writer->writeFromAudioSampleBuffer (mono, 0, mono.getNumSamples()));
    }

    struct Case
    {
        std::string name;
        std::function<void (VeldhallAudioProcessor&)> select;
    };
    const Case cases[] {
        { room.name + ", live", [&] (VeldhallAudioProcessor& p) { p.setSelectedSpace (room.id), p.setHeadtrackerOn (true); } },
        { room.name + ", pre-rendered", [&] (VeldhallAudioProcessor& p) { p.setSelectedSpace (room.id); } },
        { headphones.name, [&] (VeldhallAudioProcessor& p) { p.setSelectedHeadphones (headphones.id); } },
    };
    std::vector<testhost::Command> commands;
    for (const auto& c : cases)
    {
        const auto state = makeState (juce::String (c.name) + ".state", c.select);
        commands.push_back ({ "process " + bundle() + " --rate 48000 --block 512 --inputs 1 --outputs 2 --settle 5 --in " + quoted (in)
                                  + " --state " + quoted (state) + " --out " + quoted (testFolder().getChildFile (c.name + ".wav")),
                              environment() });
    }
    const auto runs = testhost::hostAll (commands);

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        SCOPED_TRACE (cases[i].name);
        ASSERT_EQ (runs[i].exitCode, 0) << runs[i].output;
        const auto output = testsupport::readWav (testFolder().getChildFile (cases[i].name + ".wav"));
        ASSERT_EQ (output.getNumChannels(), 2);
        const int from = (int) (0.5 * rate), to = output.getNumSamples();
        const double left = decibels (output.getReadPointer (0), from, to), right = decibels (output.getReadPointer (1), from, to);
        std::printf ("%s, mono pink noise: left ear %.2f dB, right ear %.2f dB, difference %.2f dB (limit 1)\n", cases[i].name.c_str(),
                     left, right, left - right);
        EXPECT_GT (left, -40.0);
        EXPECT_NEAR (left, right, 1.0);
    }
}
