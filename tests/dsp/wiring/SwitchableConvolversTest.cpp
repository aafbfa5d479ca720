#include "dsp/wiring/HeadphoneCompensationDSP.h"
#include "dsp/wiring/HeadphoneSimulationDSP.h"

#include "dsp/wiring/ConvolverTestLibrary.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace
{

/** One stage under test behind a common face. */
struct Stage
{
    std::unique_ptr<ConvolutionDSPBase> dsp;
    std::function<void (juce::int64)> select;
    juce::int64 item = 0;
    float dryLevel = 0.594f;
    float levelWithoutItem = 1.0f; ///< the steady gain of identifier 0
    float sum44100 = 0.0f, sum48000 = 0.0f;

    float itemLevel (double rate) const { return rate == 44100.0 ? sum44100 : rate == 48000.0 ? sum48000
                                                                                              : 1.0f; }
};

Stage makeSimulation (VeldhallDCLoader& library)
{
    auto dsp = std::make_unique<HeadphoneSimulationDSP>();
    dsp->setContentLibrary (&library);
    auto* raw = dsp.get();
    return { std::move (dsp), [raw] (juce::int64 id) { raw->selectHeadphones (id); }, headphonesId, 0.594f, 1.0f, 0.75f, 0.6f };
}

Stage makeCompensation (VeldhallDCLoader& library)
{
    auto dsp = std::make_unique<HeadphoneCompensationDSP>();
    dsp->setContentLibrary (&library);
    auto* raw = dsp.get();
    return { std::move (dsp), [raw] (juce::int64 id) { raw->selectCompensation (id); }, compensationId, 0.594f, 0.562f, 0.9f, 0.7f };
}

/** Runs `blocks` blocks of `channels` x `size` samples of a constant 1 and returns channel by
    channel what came out. */
std::vector<std::vector<float>> runConstant (ConvolutionDSPBase& dsp, int channels, int size, int blocks,
                                             std::vector<bool>* switchingAfterBlock = nullptr)
{
    std::vector<std::vector<float>> out (static_cast<size_t> (channels));
    juce::AudioBuffer<float> buffer (channels, size);
    for (int b = 0; b < blocks; ++b)
    {
        for (int ch = 0; ch < channels; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 1.0f, size);
        juce::dsp::AudioBlock<float> block (buffer);
        dsp.process (juce::dsp::ProcessContextReplacing<float> (block));
        for (int ch = 0; ch < channels; ++ch)
            out[size_t (ch)].insert (out[size_t (ch)].end(), buffer.getReadPointer (ch), buffer.getReadPointer (ch) + size);
        if (switchingAfterBlock != nullptr)
            switchingAfterBlock->push_back (dsp.isSwitching());
    }
    return out;
}

/** Lets what the constant input left in the engine ring out. */
void silence (ConvolutionDSPBase& dsp, int size)
{
    juce::AudioBuffer<float> buffer (2, size);
    for (int i = 0; i < 4096 / size + 1; ++i)
    {
        buffer.clear();
        juce::dsp::AudioBlock<float> block (buffer);
        dsp.process (juce::dsp::ProcessContextReplacing<float> (block));
    }
}

/** Processes a constant input until no switch runs and the engine has built and blended in
    its response; returns the steady level of channel 0. The engine builds on its own thread,
    which looks for work every 10 ms, so the output must hold still for a while of wall time,
    not only for a number of blocks. */
float settle (ConvolutionDSPBase& dsp, int channels = 2, int size = 64)
{
    using Clock = std::chrono::steady_clock;
    float level = 0.0f;
    auto steadySince = Clock::now();
    bool steadyBefore = false;
    for (int i = 0; i < 100000; ++i)
    {
        const auto out = runConstant (dsp, channels, size, 1);
        const bool steady = ! dsp.isSwitching() && std::abs (out[0].front() - out[0].back()) < 1e-6f
            && std::abs (out[0].back() - level) < 1e-6f;
        if (steady && ! steadyBefore)
            steadySince = Clock::now();
        steadyBefore = steady;
        level = out[0].back();
        if (steady && Clock::now() - steadySince > std::chrono::milliseconds (150))
            return level;
        if (i % 4 == 0)
            juce::Thread::sleep (1);
    }
    ADD_FAILURE() << "the stage never settled";
    return level;
}

} // namespace

TEST (SwitchableConvolvers, OneSwitchFadesToTheDrySignalAndBackAndEndsOnTheNewResponse)
{
    ConvolverTestLibrary lib;
    struct Case
    {
        const char* name;
        bool compensation;
        double rate;
        int block;
    };
    const Case cases[] = {
        { "compensation 44.1 kHz", true, 44100.0, 147 },
        { "compensation 48 kHz", true, 48000.0, 96 },
        { "simulation 44.1 kHz", false, 44100.0, 441 },
        { "simulation 48 kHz", false, 48000.0, 64 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto stage = c.compensation ? makeCompensation (*lib.library) : makeSimulation (*lib.library);
        auto& dsp = *stage.dsp;
        dsp.prepare ({ c.rate, juce::uint32 (c.block), 2 });
        ASSERT_NEAR (settle (dsp, 2, c.block), stage.levelWithoutItem, 1e-5f);
        EXPECT_EQ (dsp.getCurrentIdentifier(), 0);

        const int fade = ConvolutionDSPBase::fadeSamples (c.rate);
        EXPECT_EQ (fade, c.rate == 44100.0 ? 4410 : 4800);
        // The new engine has heard nothing before the bottom: the fade-in waits out its latency.
        const int latency = dsp.getLatency();
        EXPECT_EQ (latency, c.compensation ? 0 : 64);
        const int length = 2 * fade + latency;
        stage.select (stage.item);
        EXPECT_EQ (dsp.getPendingIdentifier(), stage.item);
        std::vector<bool> switching;
        const auto out = runConstant (dsp, 2, c.block, (length + c.block - 1) / c.block, &switching);

        // Fade-out: from the old response (steady at its level) to the dry signal, linearly.
        for (int n = 0; n < fade; ++n)
        {
            const float g = 1.0f - float (n + 1) / float (fade);
            ASSERT_NEAR (out[0][size_t (n)], stage.dryLevel * (1.0f - g) + stage.levelWithoutItem * g, 1e-4f) << n;
            ASSERT_EQ (out[0][size_t (n)], out[1][size_t (n)]) << n;
        }
        EXPECT_EQ (dsp.getCurrentIdentifier(), stage.item);
        // At the bottom the dry signal alone, for as long as the new engine is silent.
        for (int n = fade; n < fade + latency; ++n)
            ASSERT_NEAR (out[0][size_t (n)], stage.dryLevel, 1e-6f) << n;
        // The fade-in takes exactly as long as the fade-out after that wait: the switch is over
        // with the block that holds its last sample, not before.
        EXPECT_TRUE (switching[switching.size() - 2]);
        EXPECT_FALSE (switching.back());

        EXPECT_NEAR (settle (dsp, 2, c.block), stage.itemLevel (c.rate), 1e-5f);

        stage.select (0);
        EXPECT_NEAR (settle (dsp, 2, c.block), stage.levelWithoutItem, 1e-5f);
        EXPECT_EQ (dsp.getCurrentIdentifier(), 0);
    }
}

TEST (SwitchableConvolvers, CompensationPlaysItsFilterUnscaledAndNoCompensationAtTheLevelForNone)
{
    ConvolverTestLibrary lib;
    HeadphoneCompensationDSP dsp;
    dsp.setContentLibrary (lib.library.get());
    dsp.prepare ({ 44100.0, 256, 2 });
    dsp.selectCompensation (compensationId);
    settle (dsp);
    silence (dsp, 256);

    juce::AudioBuffer<float> impulse (2, 256);
    impulse.clear();
    impulse.setSample (0, 0, 1.0f);
    impulse.setSample (1, 0, -2.0f);
    juce::dsp::AudioBlock<float> block (impulse);
    dsp.process (juce::dsp::ProcessContextReplacing<float> (block));
    EXPECT_NEAR (impulse.getSample (0, 0), 0.8f, 1e-5f);
    EXPECT_NEAR (impulse.getSample (0, 1), 0.1f, 1e-5f);
    EXPECT_NEAR (impulse.getSample (1, 0), -1.6f, 1e-5f); // channel 0 of the response on both
    EXPECT_NEAR (impulse.getSample (1, 1), -0.2f, 1e-5f);
    EXPECT_NEAR (impulse.getSample (0, 2), 0.0f, 1e-6f);

    dsp.selectCompensation (0);
    EXPECT_NEAR (settle (dsp), 0.562f, 1e-6f);
}

TEST (SwitchableConvolvers, SelectionsTheLibraryDoesNotKnowChangeNothing)
{
    ConvolverTestLibrary lib;
    auto simulation = makeSimulation (*lib.library);
    auto compensation = makeCompensation (*lib.library);
    for (auto* stage : { &simulation, &compensation })
    {
        auto& dsp = *stage->dsp;
        dsp.prepare ({ 48000.0, 128, 2 });
        settle (dsp, 2, 128);
        stage->select (stage->item);
        settle (dsp, 2, 128);

        stage->select (424242); // unknown
        stage->select (headphonesId + compensationId - stage->item); // the other kind's identifier
        EXPECT_EQ (dsp.getPendingIdentifier(), stage->item);
        runConstant (dsp, 2, 128, 1);
        EXPECT_FALSE (dsp.isSwitching());
        stage->select (stage->item); // the one already there
        runConstant (dsp, 2, 128, 1);
        EXPECT_FALSE (dsp.isSwitching());
    }

    // Without a library nothing is selected, not even "none".
    HeadphoneSimulationDSP unset;
    unset.prepare ({ 48000.0, 128, 2 });
    settle (unset, 2, 128);
    unset.selectHeadphones (headphonesId);
    unset.selectHeadphones (0);
    EXPECT_EQ (unset.getPendingIdentifier(), 0);
    runConstant (unset, 2, 128, 1);
    EXPECT_FALSE (unset.isSwitching());
}

TEST (SwitchableConvolvers, MonoFadesItsChannelAndMoreChannelsFadeOnlyChannelZero)
{
    ConvolverTestLibrary lib;
    for (int channels : { 1, 3 })
    {
        SCOPED_TRACE (channels);
        HeadphoneCompensationDSP dsp;
        dsp.setContentLibrary (lib.library.get());
        dsp.prepare ({ 48000.0, 96, juce::uint32 (channels) });
        settle (dsp, channels, 96);
        const auto before = runConstant (dsp, channels, 96, 1);
        dsp.selectCompensation (compensationId);
        const auto out = runConstant (dsp, channels, 96, 25); // half the fade-out

        const float g = 1.0f - 2400.0f / 4800.0f;
        EXPECT_NEAR (out[0][2399], 0.594f * (1.0f - g) + 0.562f * g, 1e-4f);
        for (int ch = 1; ch < channels; ++ch)
            for (float v : out[size_t (ch)])
                ASSERT_NEAR (v, before[size_t (ch)].back(), 1e-6f) << ch; // not faded
    }
}

TEST (SwitchableConvolvers, APrepareAtANewRateSwitchesAndOtherRatesGiveTheUnitImpulse)
{
    ConvolverTestLibrary lib;
    auto simulation = makeSimulation (*lib.library);
    auto compensation = makeCompensation (*lib.library);
    for (auto* stage : { &simulation, &compensation })
    {
        auto& dsp = *stage->dsp;
        dsp.prepare ({ 44100.0, 128, 2 });
        stage->select (stage->item);
        EXPECT_NEAR (settle (dsp, 2, 128), stage->itemLevel (44100.0), 1e-5f);

        dsp.prepare ({ 44100.0, 128, 2 }); // same rate: nothing to switch
        runConstant (dsp, 2, 128, 1);
        EXPECT_FALSE (dsp.isSwitching());

        for (double rate : { 48000.0, 96000.0, 44100.0 })
        {
            SCOPED_TRACE (rate);
            dsp.prepare ({ rate, 128, 2 });
            EXPECT_EQ (dsp.getCurrentIdentifier(), -1);
            runConstant (dsp, 2, 128, 1);
            EXPECT_TRUE (dsp.isSwitching());
            EXPECT_NEAR (settle (dsp, 2, 128), stage->itemLevel (rate), 1e-5f);
            EXPECT_EQ (dsp.getCurrentIdentifier(), stage->item);
        }
    }
}

TEST (SwitchableConvolvers, SimulationLatencyIs64WhateverTheBlockSize)
{
    ConvolverTestLibrary lib;
    for (juce::uint32 size : { 64u, 512u, 4096u })
    {
        SCOPED_TRACE (size);
        HeadphoneSimulationDSP dsp;
        dsp.setContentLibrary (lib.library.get());
        dsp.prepare ({ 44100.0, size, 2 });
        EXPECT_EQ (dsp.getLatency(), 64);
        dsp.selectHeadphones (headphonesId);
        settle (dsp, 2, int (size));
        EXPECT_EQ (dsp.getLatency(), 64);
        silence (dsp, int (size));

        juce::AudioBuffer<float> impulse (2, int (size));
        impulse.clear();
        impulse.setSample (0, 0, 1.0f);
        impulse.setSample (1, 0, 1.0f);
        juce::dsp::AudioBlock<float> block (impulse);
        dsp.process (juce::dsp::ProcessContextReplacing<float> (block));
        if (size > 64)
        {
            EXPECT_NEAR (impulse.getSample (0, 63), 0.0f, 1e-6f);
            EXPECT_NEAR (impulse.getSample (0, 64), 0.5f, 1e-5f);
            EXPECT_NEAR (impulse.getSample (1, 65), 0.25f, 1e-5f);
        }
    }
}

TEST (SwitchableConvolvers, SimulationDelaysTheDrySignalInStepWithTheConvolvedOne)
{
    // Noise through "no headphones" (the engine's 64-sample delay), then a switch: every sample
    // of the fade-out must be the input of 64 samples before, at 0.594 (1 - g) + g. A dry
    // delay line fed only during switches would replay stale samples at the start of the fade.
    ConvolverTestLibrary lib;
    HeadphoneSimulationDSP dsp;
    dsp.setContentLibrary (lib.library.get());
    dsp.prepare ({ 48000.0, 64, 2 });
    settle (dsp);
    silence (dsp, 64);

    juce::Random random (5);
    constexpr int before = 640, fade = 4800;
    std::vector<float> input (before + fade), output (input.size());
    for (auto& v : input)
        v = random.nextFloat() - 0.5f;

    juce::AudioBuffer<float> buffer (2, 64);
    for (int start = 0; start < before + fade; start += 64)
    {
        if (start == before)
            dsp.selectHeadphones (headphonesId);
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, input.data() + start, 64);
        juce::dsp::AudioBlock<float> block (buffer);
        dsp.process (juce::dsp::ProcessContextReplacing<float> (block));
        std::copy (buffer.getReadPointer (1), buffer.getReadPointer (1) + 64, output.begin() + start);
    }
    for (int n = 0; n < fade; ++n)
    {
        const float g = 1.0f - float (n + 1) / float (fade);
        const float delayed = input[size_t (before + n - 64)];
        ASSERT_NEAR (output[size_t (before + n)], (0.594f * (1.0f - g) + g) * delayed, 1e-5f) << n;
    }
}

TEST (SwitchableConvolvers, OfflineASelectionPlaysFromTheNextBlockWithoutFades)
{
    // An export hears the new response at once, as a settled playback does; the stage starts
    // it without history, as a switch's fade-in does.
    ConvolverTestLibrary lib;
    struct Case
    {
        const char* name;
        bool compensation;
        int latency;
        std::vector<float> taps;
    };
    const Case cases[] = {
        { "compensation", true, 0, compensation48000 },
        { "simulation", false, 64, headphones48000 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto stage = c.compensation ? makeCompensation (*lib.library) : makeSimulation (*lib.library);
        auto& dsp = *stage.dsp;
        dsp.prepare ({ 48000.0, 256, 2 });
        settle (dsp, 2, 256);

        stage.select (stage.item);
        dsp.setRenderingOffline (true);
        const auto out = runConstant (dsp, 2, 256, 1);
        EXPECT_FALSE (dsp.isSwitching());
        EXPECT_EQ (dsp.getCurrentIdentifier(), stage.item);
        for (int n = 0; n < 256; ++n)
        {
            float expected = 0.0f;
            for (size_t m = 0; m < c.taps.size(); ++m)
                if (n - c.latency - (int) m >= 0)
                    expected += c.taps[m];
            ASSERT_NEAR (out[0][(size_t) n], expected, 1e-5f) << n;
            ASSERT_EQ (out[0][(size_t) n], out[1][(size_t) n]) << n;
        }
    }
}
