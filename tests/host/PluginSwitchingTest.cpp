// What a listener hears while things change under a playing signal, through the built bundle in
// our test host on a freshly generated factory tree: the host's bypass going on and off, a
// change between a room and headphones, a mono track on a stereo output, and the first samples
// of an export or a session. States are made in-process by the processor's setters and restored
// by the host before or while it plays.
#include "HostedProcessorFiles.h"
#include "TestHostRun.h"
#include "support/ReadWav.h"

#include "factorycontent/FactoryCatalogue.h"
#include "processor/VeldhallAudioProcessor.h"
#include "support/RoomTestSignals.h"
#include "support/ScopedEnvironmentVariable.h"
#include "support/SeededNoise.h"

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

TEST (SwitchingInHost, AnExportOrASessionStartsInTheModeItsStateChose)
{
    // The left input alone: an impulse on the first sample, then noise. A headphone emulation
    // keeps the ears apart, a room does not. Each is chosen with the processor's setters and
    // rendered offline from the first block (as an export with AutoBypassRender off) and in
    // realtime once the loads have settled: the two must be the same from the first sample on,
    // so an export opens neither with the mode the processor was made in nor with a fade. A
    // realtime session on headphones, started without settling, keeps the right ear silent too.
    const auto& room = catalogue().spaces.front();
    const auto& headphones = catalogue().headphones.front();
    documents().deleteRecursively();
    const std::vector<std::string> rates { "44100", "48000", "96000" };
    for (const auto& rate : rates)
    {
        const double r = std::stod (rate);
        juce::AudioBuffer<float> input (2, (int) (0.25 * r));
        input.clear();
        input.setSample (0, 0, 1.0f);
        const int noiseFrom = (int) (0.05 * r);
        const auto noise = testsupport::seededNoise ((size_t) (input.getNumSamples() - noiseFrom), 11, 0.25f);
        input.copyFrom (0, noiseFrom, noise.data(), (int) noise.size());
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (
            testFolder().getChildFile ("left-" + rate + ".wav").createOutputStream().release(), r, 2, 32, {}, 0));
        ASSERT_TRUE (writer != nullptr && writer->writeFromAudioSampleBuffer (input, 0, input.getNumSamples()));
    }

    struct Case
    {
        std::string kind;
        juce::int64 id;
        std::string rate;
        size_t settled = 0, offline = 0, started = 0; // their runs
    };
    std::vector<Case> cases;
    for (const auto& rate : rates)
    {
        cases.push_back ({ "headphones", headphones.id, rate });
        cases.push_back ({ "space", room.id, rate });
    }

    auto fileOf = [] (const Case& c, const std::string& run) { return testFolder().getChildFile (c.kind + "-" + c.rate + "-" + run + ".wav"); };
    auto command = [&] (const Case& c, const std::string& run, const std::string& options) -> testhost::Command {
        return { "process " + bundle() + " --rate " + c.rate + " --block 512 --in " + quoted (testFolder().getChildFile ("left-" + c.rate + ".wav"))
                     + " --select compensation=0 --select " + c.kind + "=" + std::to_string (c.id) + options + " --out " + quoted (fileOf (c, run)),
                 environment() };
    };
    // The settled runs mostly wait, so they go first, all at once. Every block of an offline run
    // is marked offline; the host's own realtime reference of that run is not settled.
    std::vector<testhost::Command> commands;
    for (auto& c : cases)
    {
        c.settled = commands.size();
        commands.push_back (command (c, "settled", " --settle 2"));
    }
    for (auto& c : cases)
    {
        c.offline = commands.size();
        commands.push_back (command (c, "offline", " --stored AutoBypassRender=0 --offline-blocks 0:1000000"));
        if (c.kind == "headphones")
        {
            c.started = commands.size();
            commands.push_back (command (c, "started", ""));
        }
    }
    const auto runs = testhost::hostAll (commands);
    for (size_t i = 0; i < runs.size(); ++i)
        ASSERT_EQ (runs[i].exitCode, 0) << commands[i].arguments << "\n"
                                        << runs[i].output;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.kind + ", " + c.rate + " Hz");
        const auto offline = testsupport::readWav (fileOf (c, "offline"));
        const auto reference = testsupport::readWav (fileOf (c, "settled"));
        ASSERT_EQ (offline.getNumChannels(), 2);
        ASSERT_EQ (reference.getNumChannels(), 2);
        ASSERT_EQ (offline.getNumSamples(), reference.getNumSamples());
        const int length = offline.getNumSamples();

        // The settled render plays the item: the impulse's response arrives within 20 ms.
        const int latency = std::stoi (runs[c.offline]["latency"]);
        EXPECT_GT (reference.getMagnitude (0, latency, (int) (0.02 * std::stod (c.rate))), 0.05f);

        float difference = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int k = 0; k < length; ++k)
                difference = std::max (difference, std::abs (offline.getSample (ch, k) - reference.getSample (ch, k)));
        const auto rightPeak = offline.getMagnitude (1, 0, length);
        const double rightReLeft = decibels (offline.getReadPointer (1), 0, length) - decibels (offline.getReadPointer (0), 0, length);
        const auto crossfeed = rightPeak > 0.0f ? juce::String (rightReLeft, 1) + " dB re the left" : juce::String ("silent");
        std::printf ("%s %lld, %s Hz, offline from the first block: right ear %s (peak %.2g), largest difference to the settled "
                     "realtime render %.3g (limit 1e-6)\n",
                     c.kind.c_str(), (long long) c.id, c.rate.c_str(), crossfeed.toRawUTF8(), rightPeak, difference);
        // The settled run's convolutions started at another point of their stream: the same
        // sums, rounded differently.
        EXPECT_LE (difference, 1e-6f);
        if (c.kind != "headphones")
            continue;

        EXPECT_LE (rightPeak, 1e-6f) << "crossfeed in the export";
        const auto started = testsupport::readWav (fileOf (c, "started"));
        ASSERT_EQ (started.getNumChannels(), 2);
        std::printf ("headphones %lld, %s Hz, realtime from the first block: right ear peak %.2g (limit 1e-6), left ear peak %.2g\n",
                     (long long) c.id, c.rate.c_str(), started.getMagnitude (1, 0, started.getNumSamples()),
                     started.getMagnitude (0, 0, started.getNumSamples()));
        EXPECT_GT (started.getMagnitude (0, 0, started.getNumSamples()), 0.01f);
        EXPECT_LE (started.getMagnitude (1, 0, started.getNumSamples()), 1e-6f) << "the room at the start of a session";
    }
}
