#include "processor/VeldhallAudioProcessor.h"

#include "processor/AKPresetsManager.h"
#include "processor/foundation/ProcessorStateKeys.h"
#include "support/ErrorStatistics.h"
#include "support/InstrumentedBuild.h"
#include "support/RealTimeGuard.h"
#include "support/ScopedEnvironmentVariable.h"
#include "support/SeededNoise.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <random>
#include <thread>
#include <vector>

using testsupport::casesForThisBuild;
using testsupport::RealTimeGuard;
using testsupport::seededNoise;
using testsupport::TemporaryFolder;

namespace
{
using Signal = std::vector<float>;
using Channels = std::vector<Signal>;

// Input gain, direct-mode gain, output gain, and the compensation's level without a filter.
const float directModeGain = std::pow (10.0f, (12.0f - 6.0f - 1.0f) * 0.05f) * 0.562f;

juce::AudioProcessor::BusesLayout layoutOf (int ins, int outs)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::canonicalChannelSet (ins));
    layout.outputBuses.add (juce::AudioChannelSet::canonicalChannelSet (outs));
    return layout;
}

void setParameter (VeldhallAudioProcessor& p, const juce::String& id, float plainValue)
{
    auto* parameter = p.publicTreeState.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

void setPrivateParameter (VeldhallAudioProcessor& p, const juce::String& id, float plainValue)
{
    auto* parameter = p.hiddenProcessor.privateTreeState.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

struct TestHost
{
    std::unique_ptr<VeldhallAudioProcessor> processor = std::make_unique<VeldhallAudioProcessor>();
    int numIns = 2, numOuts = 2;
    int bufferChannels = -1; // the host's buffers have this many channels; -1: as many as the buses
    std::function<void (size_t block)> beforeBlock; // runs before each block, as a host's automation would

    TestHost& withLayout (int ins, int outs)
    {
        numIns = ins;
        numOuts = outs;
        EXPECT_TRUE (processor->setBusesLayout (layoutOf (ins, outs)));
        return *this;
    }

    TestHost& withBufferChannels (int channels)
    {
        bufferChannels = channels;
        return *this;
    }

    TestHost& prepare (double rate, int maxBlock)
    {
        processor->setRateAndBufferSizeDetails (rate, maxBlock);
        processor->prepareToPlay (rate, maxBlock);
        enterDirectMode (rate, maxBlock);
        return *this;
    }

    // These tests measure the chain around the render step, so they run the direct mode. Silence
    // is processed until the mode fade and the compensation's first switch are over and the
    // compensation's engine, which builds on its own thread (looking for work every 10 ms), has
    // held still for a while of wall time.
    void enterDirectMode (double rate, int maxBlock)
    {
        using Clock = std::chrono::steady_clock;
        processor->requestRenderMode (VeldhallAudioProcessor::directMode);
        if (processor->isPassThrough())
            return;
        const int channels = bufferChannels >= 0 ? bufferChannels : std::max (numIns, numOuts);
        // A whole number of the converter's largest factor, so every host starts its signal in
        // the same phase of the converter. The silence goes in blocks of at most 4096 samples: a
        // host prepared for millions would otherwise play two of its largest blocks of silence
        // before the settling test below can pass (twice the samples of the signal it is for).
        const int largest = std::min (maxBlock, 4096);
        const int step = largest >= 4 ? largest - largest % 4 : 1;
        juce::AudioBuffer<float> silence (channels, step);
        juce::MidiBuffer midi;
        auto settledSince = Clock::now();
        long samples = 0, settledAt = -1, sinceSleep = 0;
        while (samples < (long) (rate * 600.0))
        {
            silence.clear();
            processor->processBlock (silence, midi);
            samples += step;
            const bool settled = processor->getCurrentRenderMode() == VeldhallAudioProcessor::directMode
                && ! processor->getHeadphoneCompensation().isSwitching() && samples > (long) (rate * 0.25);
            if (! settled)
                settledAt = -1;
            else if (settledAt < 0)
            {
                settledAt = samples;
                settledSince = Clock::now();
            }
            // The engine's own blend after it built the response runs on processed samples.
            const bool heldLongEnough = settled && samples - settledAt > (long) (rate * 0.1);
            if (heldLongEnough && samples % 4 == 0 && Clock::now() - settledSince > std::chrono::milliseconds (150))
                break;
            // What is left is wall time for the engine's thread: a block every few milliseconds
            // still starts any blend it begins (which settles the loop back to full speed), and
            // leaves the processor to that thread rather than burning it on silence.
            if (heldLongEnough)
                juce::Thread::sleep (5);
            else if ((sinceSleep += step) >= 512)
            {
                sinceSleep = 0;
                juce::Thread::sleep (1);
            }
        }
        EXPECT_EQ (processor->getCurrentRenderMode(), VeldhallAudioProcessor::directMode);
    }

    // Feeds the input in blocks whose sizes cycle through blockSizes (0 = random 1..512).
    Channels run (const Channels& input, const std::vector<int>& blockSizes, bool bypassed = false)
    {
        return run (input, blockSizes, [bypassed] (size_t) { return bypassed; });
    }

    // The same, with the host's bypass chosen block by block.
    Channels run (const Channels& input, const std::vector<int>& blockSizes, std::function<bool (size_t)> bypassBlock)
    {
        const auto length = input[0].size();
        const int channels = bufferChannels >= 0 ? bufferChannels : std::max (numIns, numOuts);
        Channels output ((size_t) channels, Signal (length, 0.0f));
        std::mt19937 rng (42);
        juce::MidiBuffer midi;
        size_t pos = 0, which = 0;

        while (pos < length)
        {
            auto size = blockSizes[which++ % blockSizes.size()];
            if (size == 0)
                size = std::uniform_int_distribution<int> (1, 512) (rng);
            const auto n = std::min ((size_t) size, length - pos);

            juce::AudioBuffer<float> buffer (channels, (int) n);
            buffer.clear();
            for (int ch = 0; ch < std::min (numIns, channels); ++ch)
                buffer.copyFrom (ch, 0, input[(size_t) ch].data() + pos, (int) n);

            if (beforeBlock)
                beforeBlock (which - 1);
            if (bypassBlock (which - 1))
                processor->processBlockBypassed (buffer, midi);
            else
                processor->processBlock (buffer, midi);

            for (int ch = 0; ch < channels; ++ch)
                std::copy (buffer.getReadPointer (ch), buffer.getReadPointer (ch) + n, output[(size_t) ch].begin() + (long) pos);
            pos += n;
        }
        return output;
    }
};

size_t peakIndex (const Signal& s)
{
    size_t peak = 0;
    for (size_t i = 0; i < s.size(); ++i)
        if (std::abs (s[i]) > std::abs (s[peak]))
            peak = i;
    return peak;
}

double maxDifference (const Signal& a, const Signal& b) { return testsupport::compareSignals (a, b).maxError(); }
}

TEST (VeldhallAudioProcessor, BusesOfMoreThanTwoChannelsAreRefused)
{
    VeldhallAudioProcessor processor;
    struct Case
    {
        int ins, outs;
        bool supported;
    };
    for (auto c : { Case { 1, 1, true }, Case { 1, 2, true }, Case { 2, 2, true }, Case { 2, 1, false },
                    Case { 3, 3, false }, Case { 2, 6, false } })
        EXPECT_EQ (processor.checkBusesLayoutSupported (layoutOf (c.ins, c.outs)), c.supported) << c.ins << " in, " << c.outs << " out";
}

TEST (VeldhallAudioProcessor, AnnouncesTheWholeDelayAndAnImpulseArrivesThere)
{
    struct Case
    {
        double rate;
        int internal;
        int latency;
        bool passThrough;
    };
    const std::vector<Case> cases {
        { 44100.0, 44100, 192, false },
        { 48000.0, 48000, 192, false },
        { 88200.0, 44100, 384 + 62 + 1, false },
        { 96000.0, 48000, 384 + 62 + 1, false },
        { 176400.0, 44100, 768 + 152 + 3, false },
        { 192000.0, 48000, 768 + 152 + 3, false },
        { 32000.0, 0, 0, true },
        { 384000.0, 0, 0, true },
        { 100000.0, 0, 0, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        TestHost host;
        host.prepare (c.rate, 512);
        EXPECT_EQ (host.processor->getLatencySamples(), c.latency);
        EXPECT_EQ (host.processor->isPassThrough(), c.passThrough);
        EXPECT_EQ (host.processor->getInternalSampleRate(), c.internal);

        Signal impulse (4000, 0.0f);
        const size_t at = 1001;
        impulse[at] = 0.5f;
        const auto out = host.run ({ impulse, impulse }, { 512, 17, 0 });

        if (c.passThrough)
        {
            EXPECT_EQ (out[0], impulse);
            EXPECT_EQ (out[1], impulse);
            continue;
        }
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ ((int) peakIndex (out[(size_t) ch]) - (int) at, c.latency) << "channel " << ch;

        if (c.internal == (int) c.rate)
        {
            EXPECT_FLOAT_EQ (out[0][at + 192], 0.5f * directModeGain); // no converter: a clean unit delay
        }
    }
}

TEST (VeldhallAudioProcessor, OutputDoesNotDependOnTheHostsBlockSizes)
{
    const auto left = seededNoise (30000, 1, 0.25f);
    const auto right = seededNoise (30000, 2, 0.25f);

    for (double rate : casesForThisBuild<double> ({ 48000.0, 88200.0, 192000.0 }, { 1 }))
    {
        SCOPED_TRACE (rate);
        const auto reference = TestHost().prepare (rate, 512).run ({ left, right }, { 512 });

        struct Case
        {
            int maxBlock;
            std::vector<int> sizes;
        };
        for (const auto& c : { Case { 1, { 1 } }, Case { 17, { 17 } }, Case { 64, { 64 } }, Case { 511, { 511 } },
                               Case { 4096, { 4096 } }, Case { 512, { 0 } }, Case { 512, { 3, 512, 1, 77 } },
                               Case { 100, { 1000, 4096, 33 } } }) // longer than prepared: split inside
        {
            SCOPED_TRACE (testing::Message() << "max " << c.maxBlock << ", first size " << c.sizes.front());
            TestHost host;
            const auto out = host.prepare (rate, c.maxBlock).run ({ left, right }, c.sizes);
            EXPECT_LT (maxDifference (out[0], reference[0]), 1e-5f);
            EXPECT_LT (maxDifference (out[1], reference[1]), 1e-5f);
        }
    }
}

TEST (VeldhallAudioProcessor, AHostBlockOfMillionsOfSamplesIsProcessedLikeSmallOnes)
{
    // Some hosts render offline in one block as long as the whole file.
    const size_t length = 4'194'304;
    const auto left = seededNoise (length, 9, 0.25f);
    const auto right = seededNoise (length, 10, 0.25f);
    for (double rate : casesForThisBuild<double> ({ 48000.0, 192000.0 }, { 1 }))
    {
        SCOPED_TRACE (rate);
        const auto reference = TestHost().prepare (rate, 4096).run ({ left, right }, { 4096 });
        const auto out = TestHost().prepare (rate, (int) length).run ({ left, right }, { (int) length });
        EXPECT_LT (maxDifference (out[0], reference[0]), 1e-6);
        EXPECT_LT (maxDifference (out[1], reference[1]), 1e-6);
    }
}

TEST (VeldhallAudioProcessor, SwitchedOffGivesTheInputAfterVolumeDelayedByTheLatency)
{
    const auto input = seededNoise (8000, 3, 0.25f);
    for (double rate : { 44100.0, 96000.0, 176400.0 })
    {
        SCOPED_TRACE (rate);
        TestHost host;
        setParameter (*host.processor, kPublicParameterIDs[0], 0.0f);
        setParameter (*host.processor, kPublicParameterIDs[1], -6.0f);
        host.prepare (rate, 256);
        const auto latency = (size_t) host.processor->getLatencySamples();
        const auto out = host.run ({ input, input }, { 256, 31 });

        const float volume = std::pow (10.0f, -6.0f * 0.05f);
        for (size_t i = 0; i < input.size(); ++i)
        {
            const float expected = i < latency ? 0.0f : input[i - latency] * volume;
            ASSERT_NEAR (out[0][i], expected, 1e-6f) << "sample " << i;
            ASSERT_NEAR (out[1][i], expected, 1e-6f) << "sample " << i;
        }
        EXPECT_GT (host.processor->inputMeter.getLeftPeak(), 0.2f);
        EXPECT_GT (host.processor->outputMeter.getLeftPeak(), 0.1f);
    }
}

TEST (VeldhallAudioProcessor, ChangesDuringPlaybackRampOverFiftyMilliseconds)
{
    // A change between two blocks reaches the output as a linear ramp of floor(rate x 0.05)
    // samples: Volume at the chain's input, so that it ramps the chain's input signal; the
    // switch on or off at the output, as a crossfade between the processed signal and the
    // input after Volume delayed by the latency.
    enum class Change
    {
        volume,
        pluginState
    };
    struct Case
    {
        const char* name;
        double rate;
        Change change;
        float from, to; // Volume in dB, or PluginState
        float otherValue; // PluginState for a Volume change, Volume for a PluginState change
    };
    const std::vector<Case> cases {
        { "Volume down, processed", 44100.0, Change::volume, 0.0f, -12.0f, 1.0f },
        { "Volume up and down, processed through the converter", 96000.0, Change::volume, 6.0f, -6.0f, 1.0f },
        { "Volume up, switched off", 192000.0, Change::volume, -6.0f, 3.0f, 0.0f },
        { "switching off", 48000.0, Change::pluginState, 1.0f, 0.0f, -3.0f },
        { "switching on through the converter", 96000.0, Change::pluginState, 0.0f, 1.0f, 0.0f },
    };

    const int block = 256;
    const size_t changeBlock = 10, change = changeBlock * (size_t) block;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto ramp = (size_t) std::floor (c.rate * 0.05);
        const size_t length = change + ramp + 3000;
        const auto left = seededNoise (length, 21, 0.25f);
        const auto right = seededNoise (length, 22, 0.25f);

        // A value changing from a to b with sample `change`, sample by sample: linear over the
        // ramp, in steps added up in single precision as the processor's stages do.
        auto ramped = [&] (float a, float b) {
            std::vector<float> values (length, a);
            const float step = (b - a) / (float) ramp;
            float value = a;
            for (size_t i = change; i < length; ++i)
                values[i] = value = i - change + 1 >= ramp ? b : value + step;
            return values;
        };
        auto gainOf = [] (float decibels) { return std::pow (10.0f, decibels * 0.05f); };

        TestHost host;
        const auto* changedID = &(c.change == Change::volume ? kPublicParameterIDs[1] : kPublicParameterIDs[0]);
        const auto* otherID = &(c.change == Change::volume ? kPublicParameterIDs[0] : kPublicParameterIDs[1]);
        setParameter (*host.processor, *changedID, c.from);
        setParameter (*host.processor, *otherID, c.otherValue);
        host.prepare (c.rate, block);
        const auto latency = (size_t) host.processor->getLatencySamples();
        host.beforeBlock = [&] (size_t index) {
            if (index == changeBlock)
                setParameter (*host.processor, *changedID, c.to);
        };
        const auto out = host.run ({ left, right }, { block });

        Channels expected;
        if (c.change == Change::volume)
        {
            // The same chain at 0 dB, fed with the input under the ramped gain.
            const auto gain = ramped (gainOf (c.from), gainOf (c.to));
            Channels scaled { left, right };
            for (auto& channel : scaled)
                for (size_t i = 0; i < length; ++i)
                    channel[i] *= gain[i];
            TestHost reference;
            setParameter (*reference.processor, kPublicParameterIDs[0], c.otherValue);
            expected = reference.prepare (c.rate, block).run (scaled, { block });
        }
        else
        {
            // The processed signal and the delayed dry one, crossfaded.
            TestHost reference;
            setParameter (*reference.processor, kPublicParameterIDs[1], c.otherValue);
            // Switching on after off starts the chain afresh.
            if (c.from < 0.5f && c.to > 0.5f)
                reference.beforeBlock = [&] (size_t index) {
                    if (index == changeBlock)
                        reference.processor->resetProcessing();
                };
            const auto processed = reference.prepare (c.rate, block).run ({ left, right }, { block });
            const auto volume = gainOf (c.otherValue);
            const auto wet = ramped (c.from, c.to), dry = ramped (1.0f - c.from, 1.0f - c.to);
            expected = processed;
            for (size_t ch = 0; ch < 2; ++ch)
            {
                const auto& input = ch == 0 ? left : right;
                for (size_t i = 0; i < length; ++i)
                {
                    const float delayedDry = i < latency ? 0.0f : input[i - latency] * volume;
                    expected[ch][i] = processed[ch][i] * wet[i] + delayedDry * dry[i];
                }
            }
        }

        for (size_t ch = 0; ch < 2; ++ch)
        {
            const auto error = testsupport::compareSignals (out[ch], expected[ch]);
            EXPECT_LT (error.maxError(), 1e-6) << "channel " << ch;
        }
    }
}

TEST (VeldhallAudioProcessor, BypassesKeepTheAnnouncedLatency)
{
    const auto input = seededNoise (5000, 4, 0.25f);
    struct Case
    {
        const char* name;
        bool offline, autoBypass, hostBypass, expectDelayedInput;
    };
    for (auto c : { Case { "offline auto-bypass", true, true, false, true },
                    Case { "offline without auto-bypass renders", true, false, false, false },
                    Case { "host bypass", false, true, true, true } })
    {
        SCOPED_TRACE (c.name);
        TestHost host;
        host.processor->setNonRealtime (c.offline);
        setPrivateParameter (*host.processor, kPrivateParameterIDs[2], c.autoBypass ? 1.0f : 0.0f);
        host.prepare (96000.0, 512);
        EXPECT_EQ (host.processor->isAutoBypassActive(), c.offline && c.autoBypass);
        const auto latency = (size_t) host.processor->getLatencySamples();
        const auto out = host.run ({ input, input }, { 512, 100 }, c.hostBypass);

        // The host's bypass comes after the blocks that settled the mode: it crossfades first.
        const auto from = c.hostBypass ? (size_t) std::floor (96000.0 * 0.01) : (size_t) 0;
        float worst = 0.0f;
        for (size_t i = from; i < input.size(); ++i)
            worst = std::max (worst, std::abs (out[0][i] - (i < latency ? 0.0f : input[i - latency])));
        if (c.expectDelayedInput)
        {
            EXPECT_EQ (worst, 0.0f);
        }
        else
        {
            EXPECT_GT (worst, 0.1f);
        }
    }
}

TEST (VeldhallAudioProcessor, OfflineBlocksSwitchOnTheAudioThreadWithoutAllocatingOrLocking)
{
    // Each block decides from the host's offline mark and AutoBypassRender whether it passes
    // the input through; the mark comes with the block, on the audio thread.
    for (double rate : { 48000.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        TestHost host;
        host.prepare (rate, 512);
        auto& processor = *host.processor;
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        const auto noise = seededNoise (512, 3, 0.25f);
        long allocations = 0, locks = 0;

        for (int block = 0; block < 120; ++block)
        {
            const bool offline = (block / 7) % 2 == 1;
            const bool autoBypassRender = (block / 30) % 2 == 0;
            if (block % 30 == 0)
                setPrivateParameter (processor, kPrivateParameterIDs[2], autoBypassRender ? 1.0f : 0.0f);
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, noise.data(), 512);
            {
                RealTimeGuard guard;
                processor.setNonRealtime (offline);
                processor.processBlock (buffer, midi);
                allocations += guard.allocations();
                locks += guard.locks();
            }
            EXPECT_EQ (processor.isAutoBypassActive(), offline && autoBypassRender) << "block " << block;
        }
        EXPECT_EQ (allocations, 0);
        EXPECT_EQ (locks, 0);
    }
}

TEST (VeldhallAudioProcessor, SwitchingTheHostBypassNeverReplaysOldAudio)
{
    // The host's bypass comes and goes between blocks. Each switch crossfades linearly over
    // floor(rate x 0.01) samples, sample by sample, between what the output would have been
    // without the bypass and the input delayed by the latency; the fade runs on across blocks.
    // Neither side may hand out audio it kept from before the switch.
    const auto left = seededNoise (12000, 7, 0.25f);
    const auto right = seededNoise (12000, 8, 0.25f);
    for (double rate : { 48000.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        const int block = 256;
        const auto reference = TestHost().prepare (rate, block).run ({ left, right }, { block });

        TestHost host;
        host.prepare (rate, block);
        const auto latency = (size_t) host.processor->getLatencySamples();
        // Blocks 0-9 processed, 10-19 bypassed, 20-29 processed, 30-39 bypassed, then processed.
        const auto out = host.run ({ left, right }, { block },
                                   std::function<bool (size_t)> ([] (size_t index) { return (index / 10) % 2 == 1 && index < 40; }));

        // The share of the processed signal: a linear ramp of `steps` samples after each switch.
        const int steps = (int) std::floor (rate * 0.01);
        float processedShare = 1.0f, target = 1.0f, step = 0.0f;
        int stepsLeft = 0;
        for (size_t i = 0; i < left.size(); ++i)
        {
            const auto index = i / (size_t) block;
            const bool bypassed = (index / 10) % 2 == 1 && index < 40;
            if (i % (size_t) block == 0 && target != (bypassed ? 0.0f : 1.0f))
            {
                target = bypassed ? 0.0f : 1.0f;
                step = (target - processedShare) / (float) steps;
                stepsLeft = steps;
            }
            if (stepsLeft > 0)
                processedShare = --stepsLeft > 0 ? processedShare + step : target;

            for (size_t ch = 0; ch < 2; ++ch)
            {
                const auto& input = ch == 0 ? left : right;
                const float delayed = i < latency ? 0.0f : input[i - latency];
                const float expected = delayed + processedShare * (reference[ch][i] - delayed);
                ASSERT_NEAR (out[ch][i], expected, 1e-6f) << "sample " << i << ", channel " << ch;
            }
        }
    }
}

TEST (VeldhallAudioProcessor, MonoBusesUseTheLeftChannelOnly)
{
    Signal impulse (2000, 0.0f);
    impulse[10] = 0.5f;
    struct Case
    {
        int ins, outs;
    };
    for (auto c : { Case { 1, 1 }, Case { 1, 2 } })
    {
        SCOPED_TRACE (c.outs);
        TestHost host;
        host.withLayout (c.ins, c.outs).prepare (48000.0, 128);
        const auto out = host.run ({ impulse }, { 128 });
        ASSERT_EQ ((int) out.size(), c.outs);
        EXPECT_FLOAT_EQ (out[0][10 + 192], 0.5f * directModeGain);
        if (c.outs == 2)
        {
            EXPECT_TRUE (std::all_of (out[1].begin(), out[1].end(), [] (float v) { return v == 0.0f; }));
        }
        EXPECT_EQ (host.processor->inputMeter.getRightPeak(), 0.0f);
    }
}

TEST (VeldhallAudioProcessor, BuffersNarrowerThanTheBusesAreProcessedOnTheirOwnChannels)
{
    // Hosts may hand over fewer channels than the layout announces. The impulse comes after the
    // host bypass's crossfade from the blocks that settled the mode.
    Signal impulse (2000, 0.0f);
    const size_t at = 600;
    impulse[at] = 0.5f;
    struct Case
    {
        int ins, outs, bufferChannels;
        bool hostBypass;
    };
    for (auto c : { Case { 2, 2, 1, false }, Case { 2, 2, 0, false }, Case { 1, 2, 1, false }, Case { 2, 2, 1, true },
                    Case { 2, 2, 0, true } })
    {
        SCOPED_TRACE (testing::Message() << c.ins << " in, " << c.outs << " out, a buffer of " << c.bufferChannels
                                         << (c.hostBypass ? ", bypassed" : ""));
        TestHost host;
        host.withLayout (c.ins, c.outs).withBufferChannels (c.bufferChannels).prepare (48000.0, 128);
        const auto out = host.run ({ impulse, impulse }, { 128 }, c.hostBypass);
        ASSERT_EQ ((int) out.size(), c.bufferChannels);
        if (c.bufferChannels == 1)
        {
            EXPECT_FLOAT_EQ (out[0][at + 192], c.hostBypass ? 0.5f : 0.5f * directModeGain);
        }
    }
}

TEST (VeldhallAudioProcessor, MetersHoldThePeakOfTheWholeHostBlock)
{
    TestHost host;
    host.prepare (48000.0, 64);
    Signal left (1000, 0.0f), right (1000, 0.0f);
    left[5] = 0.9f; // in the first of the internal chunks
    right[900] = -0.4f;
    host.run ({ left, right }, { 1000 });
    EXPECT_FLOAT_EQ (host.processor->inputMeter.getLeftPeak(), 0.9f);
    EXPECT_FLOAT_EQ (host.processor->inputMeter.getRightPeak(), 0.4f);
    EXPECT_FALSE (host.processor->inputMeter.isLeftClipped());
}

TEST (VeldhallAudioProcessor, ConverterIsKeptOnlyForBlocksItWasPreparedFor)
{
    TestHost host;
    host.prepare (96000.0, 64);
    const auto* small = host.processor->getRateConverter();
    ASSERT_NE (small, nullptr);

    host.prepare (96000.0, 1024);
    const auto* large = host.processor->getRateConverter();
    EXPECT_NE (large, small);

    host.prepare (96000.0, 256);
    EXPECT_EQ (host.processor->getRateConverter(), large);

    host.prepare (192000.0, 256);
    EXPECT_EQ (host.processor->getRateConverter()->getFactor(), 4u);

    host.prepare (44100.0, 256);
    EXPECT_EQ (host.processor->getRateConverter(), nullptr);
    EXPECT_FALSE (host.processor->isResampling());
}

TEST (VeldhallAudioProcessor, ResetRequestedElsewhereIsAppliedByTheNextBlock)
{
    TestHost host;
    host.prepare (192000.0, 256);
    host.run ({ seededNoise (2000, 5, 0.25f), seededNoise (2000, 6, 0.25f) }, { 256 });

    std::thread other ([&] { host.processor->requestProcessingReset(); });
    other.join();

    const auto out = host.run ({ Signal (3000, 0.0f), Signal (3000, 0.0f) }, { 256 });
    for (const auto& channel : out)
        for (auto v : channel)
            ASSERT_EQ (v, 0.0f);
}

TEST (VeldhallAudioProcessor, ProcessBlockNeverAllocatesAfterPreparation)
{
    for (double rate : casesForThisBuild<double> ({ 44100.0, 96000.0, 192000.0 }, { 1 }))
    {
        SCOPED_TRACE (rate);
        VeldhallAudioProcessor processor;
        const int maxBlock = 1024;
        processor.setRateAndBufferSizeDetails (rate, maxBlock);
        processor.prepareToPlay (rate, maxBlock);

        juce::AudioBuffer<float> storage (2, maxBlock);
        juce::MidiBuffer midi;
        std::mt19937 rng (7);
        std::uniform_int_distribution<int> sizes (1, maxBlock);
        const auto noise = seededNoise (4099, 7);
        size_t next = 0;
        auto* volume = processor.publicTreeState.getParameter (kPublicParameterIDs[1]);
        auto* state = processor.publicTreeState.getParameter (kPublicParameterIDs[0]);

        int modesPlayed = 0;
        RealTimeGuard guard;
        for (int block = 0; block < 10000; ++block)
        {
            const int n = sizes (rng);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; i += 7)
                    storage.setSample (ch, i, noise[next++ % noise.size()]);
            juce::AudioBuffer<float> buffer (storage.getArrayOfWritePointers(), 2, n);

            // Automation arriving on the audio thread.
            if (block % 500 == 0)
                volume->setValueNotifyingHost ((float) (block % 3) / 3.0f);
            if (block % 1500 == 0)
                state->setValueNotifyingHost (block % 3000 == 0 ? 0.0f : 1.0f);
            if (block % 2000 == 0)
                processor.requestProcessingReset();
            // Render-mode changes fade, switch and clear the incoming renderer on this thread.
            if (block % 700 == 0)
            {
                const int modes[] = { VeldhallAudioProcessor::directMode, VeldhallAudioProcessor::headphonesMode,
                                      VeldhallAudioProcessor::spaceMode };
                processor.requestRenderMode (modes[(block / 700) % 3]);
            }

            if (block % 10 == 9)
                processor.processBlockBypassed (buffer, midi);
            else
                processor.processBlock (buffer, midi);
            modesPlayed |= 1 << processor.getCurrentRenderMode();
        }
        EXPECT_EQ (guard.allocations(), 0);
        EXPECT_EQ (modesPlayed, 0b1011); // direct, space and headphones all played
    }
}

TEST (VeldhallAudioProcessor, ParameterChangesTakeNoLock)
{
    if (! RealTimeGuard::countsLocks())
        GTEST_SKIP() << "this build keeps the sanitizer's own mutex entry points";

    // Hosts deliver automation on the audio thread, where the processor's own handlers run.
    struct WithPresets final : VeldhallAudioProcessor
    {
        void usePresetsFolder (const juce::File& folder)
        {
            std::atomic_store (&presetsManager, std::make_shared<AKPresetsManager> (*this, publicTreeState, folder));
        }
    };
    TemporaryFolder folder;
    WithPresets processor;

    for (bool withPresetsManager : { false, true })
    {
        SCOPED_TRACE (withPresetsManager ? "with a presets manager" : "without a presets manager");
        if (withPresetsManager)
            processor.usePresetsFolder (folder.child ("Presets"));

        long locks = -1;
        std::thread audioThread ([&] {
            RealTimeGuard guard;
            processor.parameterChanged (kPublicParameterIDs[0], 0.0f);
            processor.parameterChanged (kPublicParameterIDs[1], -3.0f);
            processor.parameterChanged (kPublicParameterIDs[0], 1.0f);
            processor.hiddenProcessor.parameterChanged (kPrivateParameterIDs[1], 1.0f);
            processor.parameterChanged (kPublicParameterIDs[1], -3.0f); // pinned while SafeHeadroom is on
            processor.hiddenProcessor.parameterChanged (kPrivateParameterIDs[1], 0.0f);
            locks = guard.locks();
        });
        audioThread.join();
        EXPECT_EQ (locks, 0);
        if (withPresetsManager)
        {
            EXPECT_TRUE (processor.getPresetsManager()->isPresetEdited());
        }
    }
}

TEST (VeldhallAudioProcessor, LatencyIsAnnouncedOnlyFromTheMessageThread)
{
    TestHost host;
    host.prepare (48000.0, 256);
    ASSERT_EQ (host.processor->getLatencySamples(), 192);

    // Some hosts prepare on their audio thread: the new value waits for the message thread.
    std::thread audioThread ([&] { host.processor->prepareToPlay (96000.0, 256); });
    audioThread.join();
    EXPECT_EQ (host.processor->getLatencySamples(), 192);
    EXPECT_EQ (host.processor->computeLatencySamples(), 384 + 62 + 1);

    host.prepare (96000.0, 256);
    EXPECT_EQ (host.processor->getLatencySamples(), 384 + 62 + 1);
}

TEST (VeldhallAudioProcessor, AModeChangeFadesOutSwitchesAtSilenceAndFadesIn)
{
    // With an empty library the room renderer's load fails and it passes its input at -6 dB, as
    // the direct mode does, so a constant input shows the mode fade alone: down over
    // floor(rate x 0.1) samples, the switch, and up over as many once the new renderer's latency
    // has passed. A request during the fade-in waits for it to end.
    for (double rate : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (rate);
        const int fade = (int) std::floor (rate * 0.1), block = 64;
        VeldhallAudioProcessor processor;
        processor.setRateAndBufferSizeDetails (rate, block);
        processor.prepareToPlay (rate, block);
        ASSERT_EQ (processor.getCurrentRenderMode(), VeldhallAudioProcessor::spaceMode);

        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        auto level = [&] {
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.25f, block);
            processor.processBlock (buffer, midi);
            return buffer.getSample (0, block - 1);
        };

        // Until the renderer's load has failed, the compensation has switched and the engine
        // has blended in, by wall time (their threads look for work every 10 ms).
        const auto start = std::chrono::steady_clock::now();
        float steady = 0.0f;
        for (int i = 0; std::chrono::steady_clock::now() - start < std::chrono::milliseconds (400) || i < 2 * fade / block; ++i)
        {
            steady = level();
            if (i % 8 == 0)
                juce::Thread::sleep (1);
        }
        ASSERT_NEAR (steady, 0.25f, 0.01f); // about unity: +12 -6 -1 dB and the compensation's 0.562

        processor.requestRenderMode (VeldhallAudioProcessor::directMode);
        std::vector<float> out;
        for (int i = 0; i < 3 * fade / block; ++i)
        {
            level();
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + block);
            if ((int) out.size() >= fade + fade / 2 && processor.getRequestedRenderMode() == VeldhallAudioProcessor::directMode)
                processor.requestRenderMode (VeldhallAudioProcessor::spaceMode); // during the fade-in
        }

        EXPECT_NEAR (out[(size_t) fade / 2 - 1], steady * 0.5f, steady * 0.01f);
        EXPECT_NEAR (out[(size_t) fade - 1], 0.0f, 1e-6f);
        // The fade-in waits out the new renderer's latency, in which it is silent, so its sound
        // rises from nothing; it completes (one block's rounding) before the second change begins.
        const int latency = (int) SpatialWrapper::latencySamples;
        size_t top = 0;
        float largestStep = 0.0f;
        for (size_t i = (size_t) fade; i < out.size(); ++i)
        {
            if (out[i] > out[top])
                top = i;
            if ((int) i < 2 * fade + latency)
                largestStep = std::max (largestStep, std::abs (out[i] - out[i - 1]));
        }
        EXPECT_NEAR (out[top], steady, steady * 0.01f);
        EXPECT_GE ((int) top, 2 * fade + latency - block);
        EXPECT_LE ((int) top, 2 * fade + latency + block);
        EXPECT_LE (largestStep, 1.5f * steady / (float) fade);
        // ... and then the second change fades out again.
        EXPECT_LT (out.back(), steady * 0.1f);
    }
}

TEST (VeldhallAudioProcessor, AnOutputGainChangeWithoutAModeChangeRampsOverFiftyMilliseconds)
{
    // A mode's output gain comes in with the mode, at the silence between the fades; a gain
    // that changes without the mode (a selection the library does not know) ramps instead. The
    // empty library's room renderer plays its input at -6 dB, as the direct mode does.
    const double rate = 48000.0;
    const int ramp = (int) std::floor (rate * 0.05), block = 64;
    VeldhallAudioProcessor processor;
    processor.setRateAndBufferSizeDetails (rate, block);
    processor.prepareToPlay (rate, block);

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    std::vector<float> out;
    auto play = [&] (int samples) {
        out.clear();
        while ((int) out.size() < samples)
        {
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.25f, block);
            processor.processBlock (buffer, midi);
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + block);
        }
    };
    // Until the renderer's load has failed and the compensation's engine has blended in, by
    // wall time (their threads look for work every 10 ms).
    for (const auto start = std::chrono::steady_clock::now(); std::chrono::steady_clock::now() - start < std::chrono::milliseconds (400);)
    {
        play (8 * block);
        juce::Thread::sleep (1);
    }
    play ((int) rate / 5);
    const float steady = out.back();
    ASSERT_NEAR (steady, 0.25f, 0.01f);

    const float oneDecibelDown = std::pow (10.0f, -0.05f);
    processor.setOutputGainDecibels (-2.0f);
    play (2 * ramp);
    EXPECT_NEAR (out[0], steady, steady * 1e-3f);
    EXPECT_NEAR (out[(size_t) ramp / 2 - 1], steady * (1.0f + oneDecibelDown) * 0.5f, steady * 1e-3f);
    EXPECT_NEAR (out.back(), steady * oneDecibelDown, steady * 1e-4f);
}

TEST (VeldhallAudioProcessor, SettersWriteTheirValueSendTheirEventAndNotifyTheHost)
{
    // An empty library of its own: every identifier is unknown to it.
    TemporaryFolder temp;
    testsupport::ScopedEnvironmentVariable documents { "AURELITH_DOCUMENTS_DIR", temp.child ("Documents").getFullPathName().toStdString() };
    testsupport::ScopedEnvironmentVariable factory { "AURELITH_FACTORY_CONTENT_DIR", temp.child ("Factory").getFullPathName().toStdString() };

    struct Counter : juce::AudioProcessorListener
    {
        int notifications = 0;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            notifications += details.nonParameterStateChanged ? 1 : 0;
        }
    };

    struct Case
    {
        const char* name;
        std::function<void (VeldhallAudioProcessor&)> call;
        unsigned int index;
        juce::var expected;
        int eventAlternative; // -1: no event
        bool notifies;
    };
    const std::vector<Case> cases {
        { "space", [] (auto& p) { p.setSelectedSpace (77); }, 0, (juce::int64) 77, 0, true },
        { "headphones", [] (auto& p) { p.setSelectedHeadphones (78); }, 0, (juce::int64) 78, 0, true },
        { "playback system", [] (auto& p) { p.setSelectedPlaybackSystem (5); }, 1, (juce::int64) 5, -1, true },
        { "unknown compensation", [] (auto& p) { p.setHeadphoneCompensation (9); }, 2, (juce::int64) 0, eDCCompensation, true },
        { "unknown profile", [] (auto& p) { p.setBinauralProfile (9); }, 3, (juce::int64) 0, 0, true },
        { "head tracker", [] (auto& p) { p.setHeadtrackerOn (true); }, 4, true, -1, true },
        { "spaces filter", [] (auto& p) { p.setSpacesFilter (3); }, 5, 3, -1, false },
        { "spaces order", [] (auto& p) { p.setSpacesOrder (2); }, 6, 2, -1, false },
        { "spaces direction", [] (auto& p) { p.setSpacesOrderDirection (true); }, 7, true, -1, false },
        { "headphones filter", [] (auto& p) { p.setHeadphonesFilter (4); }, 8, 4, -1, false },
        { "headphones order", [] (auto& p) { p.setHeadphonesOrder (1); }, 9, 1, -1, false },
        { "headphones direction", [] (auto& p) { p.setHeadphonesOrderDirection (true); }, 10, true, -1, false },
        { "delete all content", [] (auto& p) { p.deleteAllContent(); }, 0, (juce::int64) 0, -1, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VeldhallAudioProcessor processor;
        Counter counter;
        processor.addListener (&counter);
        std::vector<ContentDescriptionVariant> events;
        processor.onSelectContentEvent = [&] (const ContentDescriptionVariant& e) { events.push_back (e); };
        // The start-up pass (offline here) raises the content flag too: it ends first.
        while (processor.isSyncRunning())
            juce::Thread::sleep (2);
        EditorFlags::take (processor.editorFlags.selectionChanged); // raised by the initial selection
        EditorFlags::take (processor.editorFlags.contentChanged);

        c.call (processor);

        EXPECT_EQ (processor.getNonParameterValue (c.index), c.expected);
        EXPECT_EQ (counter.notifications, c.notifies ? 1 : 0);
        // Whatever the host is told, the editor is told too; only deleting changes the content.
        EXPECT_EQ (EditorFlags::take (processor.editorFlags.selectionChanged), c.notifies);
        EXPECT_EQ (EditorFlags::take (processor.editorFlags.contentChanged), c.index == 0 && c.expected == juce::var ((juce::int64) 0));
        if (c.eventAlternative < 0)
            EXPECT_TRUE (events.empty());
        else
        {
            ASSERT_EQ (events.size(), 1u);
            EXPECT_EQ ((int) events[0].index(), c.eventAlternative);
        }
        processor.removeListener (&counter);
    }

    // A restored state is what the project already holds: the host is not told it changed.
    VeldhallAudioProcessor saved, restored;
    saved.setSelectedSpace (77);
    juce::MemoryBlock blob;
    saved.getStateInformation (blob);
    Counter counter;
    restored.addListener (&counter);
    restored.setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_EQ ((juce::int64) restored.getNonParameterValue (0), 77);
    EXPECT_EQ (counter.notifications, 0);
    EXPECT_TRUE (EditorFlags::take (restored.editorFlags.selectionChanged));
    restored.removeListener (&counter);
}

TEST (VeldhallAudioProcessor, AnUnknownCompensationIsStoredAsNoneNamedDefaultAndSaved)
{
    TemporaryFolder temp;
    testsupport::ScopedEnvironmentVariable documents { "AURELITH_DOCUMENTS_DIR", temp.child ("Documents").getFullPathName().toStdString() };
    testsupport::ScopedEnvironmentVariable factory { "AURELITH_FACTORY_CONTENT_DIR", temp.child ("Factory").getFullPathName().toStdString() };

    VeldhallAudioProcessor processor;
    std::vector<ContentDescriptionVariant> events;
    processor.onSelectContentEvent = [&] (const ContentDescriptionVariant& e) { events.push_back (e); };
    const auto settings = temp.child ("Documents/ARNVEK/Aurelith/Settings/Settings.json");
    settings.deleteFile();

    processor.setHeadphoneCompensation (12);

    ASSERT_EQ (events.size(), 1u);
    const auto* compensation = std::get_if<HeadphoneCompensationDescription> (&events[0]);
    ASSERT_NE (compensation, nullptr);
    EXPECT_EQ (compensation->ID, 0);
    EXPECT_EQ (compensation->Name, "Default");
    ASSERT_TRUE (settings.existsAsFile());
    const auto saved = juce::JSON::parse (settings);
    ASSERT_TRUE (saved.hasProperty ("user_headphone_compensation"));
    EXPECT_EQ ((juce::int64) saved["user_headphone_compensation"], 0);
}

TEST (VeldhallAudioProcessor, SwitchingOnWhileOnResetsNothing)
{
    // Only a switch on after off starts the chain afresh; the same value again leaves every
    // delay and filter as it was.
    const auto left = seededNoise (20000, 31, 0.25f), right = seededNoise (20000, 32, 0.25f);
    for (double rate : { 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        const auto reference = TestHost().prepare (rate, 256).run ({ left, right }, { 256 });
        TestHost host;
        host.prepare (rate, 256);
        host.beforeBlock = [&] (size_t index) {
            if (index == 10)
                host.processor->parameterChanged (kPublicParameterIDs[0], 1.0f);
        };
        const auto out = host.run ({ left, right }, { 256 });
        EXPECT_LT (maxDifference (out[0], reference[0]), 1e-6);
        EXPECT_LT (maxDifference (out[1], reference[1]), 1e-6);
    }
}

TEST (VeldhallAudioProcessor, SwitchingOnAfterOffStartsTheChainAfreshAtTheNextBlock)
{
    // Off and on again between two blocks: whatever the delays held before is gone, so silence
    // in gives silence out at once.
    for (double rate : { 48000.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        TestHost host;
        host.prepare (rate, 256);
        host.run ({ seededNoise (4000, 5, 0.25f), seededNoise (4000, 6, 0.25f) }, { 256 });

        host.processor->parameterChanged (kPublicParameterIDs[0], 0.0f);
        host.processor->parameterChanged (kPublicParameterIDs[0], 1.0f);

        const auto out = host.run ({ Signal (3000, 0.0f), Signal (3000, 0.0f) }, { 256 });
        for (const auto& channel : out)
            for (auto v : channel)
                ASSERT_EQ (v, 0.0f);
    }
}

TEST (VeldhallAudioProcessor, StoredSelectionsTheLibraryDoesNotHoldAreCorrectedAndSaved)
{
    TemporaryFolder temp;
    testsupport::ScopedEnvironmentVariable documents { "AURELITH_DOCUMENTS_DIR", temp.child ("Documents").getFullPathName().toStdString() };
    testsupport::ScopedEnvironmentVariable factory { "AURELITH_FACTORY_CONTENT_DIR", temp.child ("Factory").getFullPathName().toStdString() };
    const auto settings = temp.child ("Documents/ARNVEK/Aurelith/Settings/Settings.json");
    ASSERT_TRUE (settings.getParentDirectory().createDirectory());
    ASSERT_TRUE (settings.replaceWithText (R"({"tooltips_enabled": false, "user_binaural_profile": 55, "user_headphone_compensation": 66})"));

    VeldhallAudioProcessor processor;

    // The library holds neither, and no default profile: both become 0, in the state and the file.
    EXPECT_EQ ((juce::int64) processor.getNonParameterValue (2), 0);
    EXPECT_EQ ((juce::int64) processor.getNonParameterValue (3), 0);
    const auto saved = juce::JSON::parse (settings);
    EXPECT_EQ ((juce::int64) saved["user_binaural_profile"], 0);
    EXPECT_EQ ((juce::int64) saved["user_headphone_compensation"], 0);
    EXPECT_FALSE ((bool) saved["tooltips_enabled"]); // the file was read before it was corrected
}

namespace
{
float volumeOf (VeldhallAudioProcessor& p)
{
    auto* volume = p.publicTreeState.getParameter (kPublicParameterIDs[1]);
    return volume->convertFrom0to1 (volume->getValue());
}

void runMessageLoopFor (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}
}

TEST (VeldhallAudioProcessor, SafeHeadroomPinsVolumeAndOffBringsBackTheLastVolume)
{
    // From the message thread (the editor) and from another thread (a host's automation, whose
    // parameter write waits for the message thread): the gain follows at once either way.
    for (bool onMessageThread : { true, false })
    {
        SCOPED_TRACE (onMessageThread ? "message thread" : "another thread");
        VeldhallAudioProcessor p;
        auto onCaller = [&] (std::function<void()> change) {
            if (onMessageThread)
                change();
            else
                std::thread (change).join();
        };
        auto settle = [&] { runMessageLoopFor (onMessageThread ? 0 : 150); };

        onCaller ([&] { setParameter (p, kPublicParameterIDs[1], -6.0f); });
        EXPECT_FLOAT_EQ (p.getVolumeGainDecibels(), -6.0f);

        onCaller ([&] { setPrivateParameter (p, kPrivateParameterIDs[1], 1.0f); });
        EXPECT_FLOAT_EQ (p.getVolumeGainDecibels(), -12.0f);
        settle();
        EXPECT_NEAR (volumeOf (p), -12.0f, 1e-4f);

        onCaller ([&] { setParameter (p, kPublicParameterIDs[1], 3.0f); });
        EXPECT_FLOAT_EQ (p.getVolumeGainDecibels(), -12.0f);
        settle();
        EXPECT_NEAR (volumeOf (p), -12.0f, 1e-4f);
        EXPECT_FLOAT_EQ (p.getUserVolumeDecibels(), -6.0f);

        onCaller ([&] { setPrivateParameter (p, kPrivateParameterIDs[1], 0.0f); });
        EXPECT_NEAR (p.getVolumeGainDecibels(), -6.0f, 1e-4f);
        settle();
        EXPECT_NEAR (volumeOf (p), -6.0f, 1e-4f);
    }
}

TEST (VeldhallAudioProcessor, RestoreKeepsTheSavedVolumeAndTheSafeHeadroomPin)
{
    auto stateOf = [] (VeldhallAudioProcessor& p) {
        juce::MemoryBlock blob;
        p.getStateInformation (blob);
        return blob;
    };

    // (a) saved at -6 dB with SafeHeadroom off, restored where SafeHeadroom is on.
    {
        VeldhallAudioProcessor saved;
        setParameter (saved, kPublicParameterIDs[1], -6.0f);
        const auto blob = stateOf (saved);

        VeldhallAudioProcessor p;
        setParameter (p, kPublicParameterIDs[1], 3.0f);
        setPrivateParameter (p, kPrivateParameterIDs[1], 1.0f);
        ASSERT_NEAR (volumeOf (p), -12.0f, 1e-4f);

        p.setStateInformation (blob.getData(), (int) blob.getSize());
        EXPECT_NEAR (volumeOf (p), -6.0f, 1e-4f);
        EXPECT_NEAR (p.getVolumeGainDecibels(), -6.0f, 1e-4f);
        EXPECT_NEAR (p.getUserVolumeDecibels(), -6.0f, 1e-4f);
        // ... and SafeHeadroom switched on afterwards still comes back to that volume.
        setPrivateParameter (p, kPrivateParameterIDs[1], 1.0f);
        setPrivateParameter (p, kPrivateParameterIDs[1], 0.0f);
        EXPECT_NEAR (volumeOf (p), -6.0f, 1e-4f);
    }

    // (b) saved with SafeHeadroom on, restored where it is off and Volume is elsewhere.
    {
        VeldhallAudioProcessor saved;
        setParameter (saved, kPublicParameterIDs[1], -3.0f);
        setPrivateParameter (saved, kPrivateParameterIDs[1], 1.0f);
        const auto blob = stateOf (saved);

        VeldhallAudioProcessor p;
        setParameter (p, kPublicParameterIDs[1], 5.0f);
        p.setStateInformation (blob.getData(), (int) blob.getSize());
        EXPECT_NEAR (volumeOf (p), -12.0f, 1e-4f);
        EXPECT_NEAR (p.getVolumeGainDecibels(), -12.0f, 1e-4f);
    }
}
