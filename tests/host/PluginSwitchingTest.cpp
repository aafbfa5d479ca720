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

namespace
{
/** `x` through an eighth-order Butterworth high-pass at `corner` (four biquads), in double. */
std::vector<double> highPassed (const float* x, int length, double corner, double rate)
{
    std::vector<double> y (x, x + length);
    const double w = 2.0 * juce::MathConstants<double>::pi * corner / rate;
    for (const double q : { 0.50980, 0.60134, 0.89998, 2.56292 })
    {
        const double alpha = std::sin (w) / (2.0 * q), c = std::cos (w), a0 = 1.0 + alpha;
        const double b0 = (1.0 + c) / 2.0 / a0, b1 = -(1.0 + c) / a0, b2 = b0;
        const double a1 = -2.0 * c / a0, a2 = (1.0 - alpha) / a0;
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
        for (auto& v : y)
        {
            const double out = b0 * v + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1, x1 = v, y2 = y1, y1 = out;
            v = out;
        }
    }
    return y;
}

double meanSquare (const double* x, int from, int to)
{
    double sum = 0.0;
    for (int i = from; i < to; ++i)
        sum += x[i] * x[i];
    return sum / std::max (1, to - from);
}
} // namespace

TEST (SwitchingInHost, AHeadphoneChangeAddsNoHighFrequencyTick)
{
    // A 220 Hz sine plays through one emulation, then another is chosen at 1 s, a third at 2 s
    // and the first again at 3 s. Above 3 kHz a sine through a fixed filter holds next to
    // nothing; in the 500 ms after each change (both fades and the new response's start), no
    // 5 ms window may hold more above 3 kHz than the new emulation plays steadily (0.6 to 1 s
    // after the change) by more than -70 dB of the sine's own level.
    const auto& emulations = catalogue().headphones;
    ASSERT_GE (emulations.size(), 3u);
    documents().deleteRecursively();
    std::vector<juce::File> states;
    for (size_t k = 0; k < 3; ++k)
        states.push_back (makeState ("headphones-" + juce::String (k) + ".state", [&] (VeldhallAudioProcessor& p) {
            p.setHeadphoneCompensation (0);
            p.setSelectedHeadphones (emulations[k].id);
        }));

    const std::vector<std::string> rates { "44100", "48000", "96000" };
    std::vector<testhost::Command> commands;
    for (const auto& rate : rates)
        commands.push_back ({ "process " + bundle() + " --rate " + rate + " --block 512 --sine 220 --level-db -6 --seconds 4.5 --settle 5"
                                  + " --state " + quoted (states[0]) + " --state-at 1:" + quoted (states[1]) + " --state-at 2:"
                                  + quoted (states[2]) + " --state-at 3:" + quoted (states[0])
                                  + " --out " + quoted (testFolder().getChildFile ("headphones-" + rate + ".wav")),
                              environment() });
    const auto runs = testhost::hostAll (commands);

    const size_t order[] = { 0, 1, 2, 0 };
    for (size_t r = 0; r < rates.size(); ++r)
    {
        SCOPED_TRACE (rates[r] + " Hz");
        const auto& run = runs[r];
        ASSERT_EQ (run.exitCode, 0) << run.output;
        const auto output = testsupport::readWav (testFolder().getChildFile ("headphones-" + rates[r] + ".wav"));
        ASSERT_EQ (output.getNumChannels(), 2);
        const double rate = std::stod (rates[r]);
        const auto restores = testhost::split (run["state_restored_at"], ',');
        ASSERT_EQ (restores.size(), 3u) << run.output;
        const int window = (int) (0.005 * rate), hop = window / 2;

        for (int ch = 0; ch < 2; ++ch)
        {
            const auto high = highPassed (output.getReadPointer (ch), output.getNumSamples(), 3000.0, rate);
            for (size_t s = 0; s < restores.size(); ++s)
            {
                const int at = std::stoi (restores[s]), end = at + (int) (0.5 * rate);
                // The new emulation playing steadily: the sine's level and what it holds above 3 kHz.
                const int steadyFrom = at + (int) (0.6 * rate), steadyTo = at + (int) (1.0 * rate);
                ASSERT_LE (steadyTo, output.getNumSamples());
                double sine = 0.0;
                for (int i = steadyFrom; i < steadyTo; ++i)
                    sine += (double) output.getSample (ch, i) * output.getSample (ch, i);
                sine /= (steadyTo - steadyFrom);
                double steady = 0.0;
                for (int i = steadyFrom; i + window <= steadyTo; i += hop)
                    steady = std::max (steady, meanSquare (high.data(), i, i + window));

                double worst = 0.0;
                int worstAt = at;
                for (int i = at; i + window <= end; i += hop)
                    if (const double excess = meanSquare (high.data(), i, i + window) - steady; excess > worst)
                        worst = excess, worstAt = i;
                const double excessDb = 10.0 * std::log10 (worst / sine + 1e-30);
                std::printf ("%s Hz, %s to %s, channel %d: above 3 kHz, worst 5 ms window %.1f dB re the sine beyond the "
                             "emulation's steady %.1f dB, %.0f ms after the change (limit -70)\n",
                             rates[r].c_str(), emulations[order[s]].name.c_str(), emulations[order[s + 1]].name.c_str(), ch,
                             excessDb, 10.0 * std::log10 (steady / sine + 1e-30), 1000.0 * (worstAt - at) / rate);
                EXPECT_GT (sine, 1e-4) << "no sine";
                EXPECT_LT (excessDb, -70.0) << emulations[order[s]].name << " to " << emulations[order[s + 1]].name << ", channel " << ch;
            }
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
