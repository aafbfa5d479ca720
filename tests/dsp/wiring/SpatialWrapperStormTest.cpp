#include "dsp/wiring/HeadphoneCompensationDSP.h"
#include "dsp/wiring/HeadphoneSimulationDSP.h"
#include "dsp/wiring/SpatialWrapper.h"

#include "content/VeldhallDCLoader.h"

#include "ConvolverTestLibrary.h"
#include "IdentityRoomTree.h"
#include "support/RealTimeGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

using namespace identityroom;

namespace
{
struct Choice
{
    juce::int64 space, profile;
    float level; ///< of a constant 0.5 + 0.5 input once it plays; 0 where the room's sound is not known
};

// Identity room (sum of the inputs), a failed load (-6 dB pass-through), noise rooms.
const Choice choices[] = {
    { identitySpaceId, identityProfileId, 1.0f },
    { missingSpaceId, identityProfileId, 0.5f * SpatialWrapper::emptySlotGain },
    { spaceId, 0, 0.0f },
    { identitySpaceId, 0, 0.0f },
};
} // namespace

TEST (SpatialWrapperStorm, RandomRequestsWhileTheAudioThreadPlaysEndOnTheLastOneWithoutAllocatingOrLocking)
{
    LibraryTestEnvironment env;
    const Tree tree { env };
    writeIdentityRoom (env, tree);
    ConvolverTestLibrary::writeItems (env);
    auto library = std::make_shared<VeldhallDCLoader> (nullptr);
    library->loadAll();

    SpatialWrapper wrapper;
    wrapper.setContentLibrary (library);
    wrapper.setGainDecibels (-6.0f);
    wrapper.prepare (44100.0, 512);
    // The headphone stages play after the wrapper, as in the plug-in's chain.
    HeadphoneSimulationDSP simulation;
    HeadphoneCompensationDSP compensation;
    simulation.setContentLibrary (library.get());
    compensation.setContentLibrary (library.get());
    for (ConvolutionDSPBase* stage : { static_cast<ConvolutionDSPBase*> (&simulation), static_cast<ConvolutionDSPBase*> (&compensation) })
        stage->prepare ({ 44100.0, 512, 2 });
    const auto playStages = [&] (float* left, float* right, int channels, int n) {
        float* io[2] = { left, right };
        juce::dsp::AudioBlock<float> block (io, size_t (channels), size_t (n));
        simulation.process (juce::dsp::ProcessContextReplacing<float> (block));
        compensation.process (juce::dsp::ProcessContextReplacing<float> (block));
    };

    std::atomic<bool> stop { false };
    std::atomic<long> allocations { -1 }, locks { -1 }, blocks { 0 }, switches { 0 };
    std::thread audio ([&] {
        std::vector<float> left (512, 0.5f), right (512, 0.5f);
        std::minstd_rand random (7);
        testsupport::RealTimeGuard guard;
        while (! stop.load())
        {
            const int n = 64 + int (random() % 449);
            const int channels = 1 + int (random() % 2);
            float* io[2] = { left.data(), right.data() };
            // A quarter of the time another mode plays instead: the room rests, and the wrapper's
            // own thread keeps its memory warm while the requests and loads go on.
            if ((blocks.load() / 64) % 4 == 3)
                wrapper.rest();
            else
                wrapper.process (io, io, channels, n);
            playStages (left.data(), right.data(), channels, n);
            if (wrapper.takeRendererSwitched())
                ++switches;
            std::fill (left.begin(), left.end(), 0.5f);
            std::fill (right.begin(), right.end(), 0.5f);
            ++blocks;
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
        allocations = guard.allocations();
        locks = guard.locks();
    });

    std::minstd_rand random (11);
    Choice last = choices[0];
    bool live = false;
    juce::int64 lastHeadphones = 0, lastCompensation = 0;
    // Ten seconds of requests, and on a machine too busy (or a sanitizer too slow) to play
    // enough blocks in them, on until the storm has done what it is here to do: many blocks,
    // several exchanges of the slots, a warming pass among them. The figures below hold on any
    // machine; only the storm's length depends on it.
    const auto start = std::chrono::steady_clock::now();
    const auto stormDone = [&] {
        const auto elapsed = std::chrono::steady_clock::now() - start;
        const bool enough = blocks.load() > 100 && switches.load() > 3 && wrapper.getWarmingPasses() > 0;
        return elapsed >= std::chrono::seconds (120) || (elapsed >= std::chrono::seconds (10) && enough);
    };
    while (! stormDone())
    {
        const auto action = random() % 8;
        if (action < 2)
        {
            live = ! live;
            wrapper.setLiveRendering (live);
        }
        else if (action == 2)
        {
            lastHeadphones = random() % 2 == 0 ? 0 : headphonesId;
            simulation.selectHeadphones (lastHeadphones);
        }
        else if (action == 3)
        {
            lastCompensation = random() % 2 == 0 ? 0 : compensationId;
            compensation.selectCompensation (lastCompensation);
        }
        else
        {
            last = choices[random() % std::size (choices)];
            wrapper.loadRenderData (last.space, last.profile, systemId);
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (random() % 30));
    }
    stop = true;
    audio.join();

    EXPECT_GT (blocks.load(), 100);
    EXPECT_GT (switches.load(), 3); // the storm did exchange the slots, not only fade
    EXPECT_GT (wrapper.getWarmingPasses(), 0u);
    EXPECT_EQ (allocations.load(), 0);
    if (testsupport::RealTimeGuard::countsLocks())
    {
        EXPECT_EQ (locks.load(), 0);
    }

    // Then it settles on the last request; the stages finish their switches within 40 blocks
    // (2 x 4410 samples).
    ASSERT_TRUE (waitUntil ([&] { return wrapper.getLoader().isDone(); }));
    std::vector<float> left (512), right (512), stageLeft (512), stageRight (512);
    for (int i = 0; i < 40; ++i)
    {
        std::fill (left.begin(), left.end(), 0.5f);
        std::fill (right.begin(), right.end(), 0.5f);
        float* io[2] = { left.data(), right.data() };
        wrapper.process (io, io, 2, 512);
        stageLeft = left;
        stageRight = right;
        playStages (stageLeft.data(), stageRight.data(), 2, 512);
    }
    EXPECT_EQ (wrapper.getCurrentSpace(), last.space);
    EXPECT_EQ (wrapper.isLiveRendering(), live);
    EXPECT_EQ (simulation.getCurrentIdentifier(), lastHeadphones);
    EXPECT_EQ (compensation.getCurrentIdentifier(), lastCompensation);
    EXPECT_FALSE (simulation.isSwitching());
    EXPECT_FALSE (compensation.isSwitching());
    if (last.level > 0.0f)
        EXPECT_NEAR (left.back(), last.level, 1.0e-4f);
    else
        EXPECT_NE (left.back(), 0.0f);
}
