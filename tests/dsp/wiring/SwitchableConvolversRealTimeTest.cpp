// The audio thread of the switchable convolvers must neither allocate nor lock, also across the
// bottom of a switch and while the message thread selects. The real-time guard replaces the
// program's allocation and lock functions, so this is a program of its own.

#include "dsp/wiring/HeadphoneCompensationDSP.h"
#include "dsp/wiring/HeadphoneSimulationDSP.h"

#include "dsp/wiring/ConvolverTestLibrary.h"
#include "support/RealTimeGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

using testsupport::RealTimeGuard;

namespace
{

void processBlock (ConvolutionDSPBase& dsp, juce::AudioBuffer<float>& buffer, int samples, float value)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), value, samples);
    juce::dsp::AudioBlock<float> block (buffer);
    auto part = block.getSubBlock (0, size_t (samples));
    dsp.process (juce::dsp::ProcessContextReplacing<float> (part));
}

void expectClean (const RealTimeGuard& guard)
{
    EXPECT_EQ (guard.allocations(), 0);
    if (RealTimeGuard::countsLocks())
    {
        EXPECT_EQ (guard.locks(), 0);
    }
}

} // namespace

TEST (SwitchableConvolversRealTime, WholeSwitchesNeitherAllocateNorLock)
{
    ConvolverTestLibrary lib;
    HeadphoneSimulationDSP simulation;
    HeadphoneCompensationDSP compensation;
    simulation.setContentLibrary (lib.library.get());
    compensation.setContentLibrary (lib.library.get());
    juce::AudioBuffer<float> buffer (2, 256);
    for (ConvolutionDSPBase* dsp : { static_cast<ConvolutionDSPBase*> (&simulation), static_cast<ConvolutionDSPBase*> (&compensation) })
        dsp->prepare ({ 48000.0, 256, 2 });

    // The first switch (to "none"), then to the items and back, twice: the second round
    // meets the emptied holders of the first still waiting to be collected.
    const juce::int64 selections[][2] = { { 0, 0 }, { headphonesId, compensationId }, { 0, 0 }, { headphonesId, compensationId } };
    for (const auto& selection : selections)
    {
        simulation.selectHeadphones (selection[0]);
        compensation.selectCompensation (selection[1]);
        RealTimeGuard guard;
        for (int i = 0; i < 200; ++i) // 1.07 s of audio: the whole switch and the engine's blend
        {
            processBlock (simulation, buffer, 256, 0.5f);
            processBlock (compensation, buffer, 256, 0.5f);
            if (i % 10 == 0)
                std::this_thread::sleep_for (std::chrono::milliseconds (2)); // the engine builds meanwhile
        }
        EXPECT_FALSE (simulation.isSwitching());
        EXPECT_FALSE (compensation.isSwitching());
        EXPECT_EQ (simulation.getCurrentIdentifier(), selection[0]);
        EXPECT_EQ (compensation.getCurrentIdentifier(), selection[1]);
        expectClean (guard);
    }
}

TEST (SwitchableConvolversRealTime, SelectionsRacingTheAudioThreadEndOnTheLastOne)
{
    ConvolverTestLibrary lib;
    HeadphoneSimulationDSP simulation;
    HeadphoneCompensationDSP compensation;
    simulation.setContentLibrary (lib.library.get());
    compensation.setContentLibrary (lib.library.get());
    simulation.prepare ({ 44100.0, 512, 2 });
    compensation.prepare ({ 44100.0, 512, 2 });

    std::atomic<bool> stop { false };
    std::atomic<long> allocations { -1 }, locks { -1 };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 512);
        std::mt19937 random (7);
        RealTimeGuard guard;
        while (! stop.load())
        {
            const int samples = 64 + int (random() % 449);
            processBlock (simulation, buffer, samples, 0.25f);
            processBlock (compensation, buffer, samples, 0.25f);
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
        allocations = guard.allocations();
        locks = guard.locks();
    });

    std::mt19937 random (11);
    const juce::int64 headphoneChoices[] = { 0, headphonesId, 999 };
    const juce::int64 compensationChoices[] = { 0, compensationId, 999 };
    juce::int64 lastHeadphones = 0, lastCompensation = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (2);
    while (std::chrono::steady_clock::now() < end)
    {
        const auto h = headphoneChoices[random() % 3], c = compensationChoices[random() % 3];
        simulation.selectHeadphones (h);
        compensation.selectCompensation (c);
        lastHeadphones = h != 999 ? h : lastHeadphones;
        lastCompensation = c != 999 ? c : lastCompensation;
        std::this_thread::sleep_for (std::chrono::microseconds (random() % 20000));
    }
    stop = true;
    audio.join();

    EXPECT_EQ (allocations.load(), 0);
    if (RealTimeGuard::countsLocks())
    {
        EXPECT_EQ (locks.load(), 0);
    }

    // Once the last switches have run, the last selections are what plays.
    juce::AudioBuffer<float> buffer (2, 512);
    for (int i = 0; i < 400 && (simulation.isSwitching() || compensation.isSwitching()); ++i)
    {
        processBlock (simulation, buffer, 512, 0.25f);
        processBlock (compensation, buffer, 512, 0.25f);
    }
    EXPECT_EQ (simulation.getCurrentIdentifier(), lastHeadphones);
    EXPECT_EQ (compensation.getCurrentIdentifier(), lastCompensation);
    EXPECT_EQ (simulation.getPendingIdentifier(), lastHeadphones);
    EXPECT_EQ (compensation.getPendingIdentifier(), lastCompensation);
}
