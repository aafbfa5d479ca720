#include "dsp/wiring/SpatialWrapper.h"

#include "content/VeldhallDCLoader.h"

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
    auto library = std::make_shared<VeldhallDCLoader> (nullptr);
    library->loadAll();

    SpatialWrapper wrapper;
    wrapper.setContentLibrary (library);
    wrapper.setGainDecibels (-6.0f);
    wrapper.prepare (44100.0, 512);

    std::atomic<bool> stop { false };
    std::atomic<long> allocations { -1 }, locks { -1 }, blocks { 0 }, switches { 0 };
    std::thread audio ([&] {
        std::vector<float> left (512, 0.5f), right (512, 0.5f);
        std::minstd_rand random (7);
        testsupport::RealTimeGuard guard;
        while (! stop.load())
        {
            const int n = 64 + int (random() % 449);
            float* io[2] = { left.data(), right.data() };
            wrapper.process (io, io, 1 + int (random() % 2), n);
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
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    while (std::chrono::steady_clock::now() < end)
    {
        if (random() % 4 == 0)
        {
            live = ! live;
            wrapper.setLiveRendering (live);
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
    EXPECT_EQ (allocations.load(), 0);
    if (testsupport::RealTimeGuard::countsLocks())
    {
        EXPECT_EQ (locks.load(), 0);
    }

    // Then it settles on the last request.
    ASSERT_TRUE (waitUntil ([&] { return wrapper.getLoader().isDone(); }));
    std::vector<float> left (512), right (512);
    for (int i = 0; i < 40; ++i)
    {
        std::fill (left.begin(), left.end(), 0.5f);
        std::fill (right.begin(), right.end(), 0.5f);
        float* io[2] = { left.data(), right.data() };
        wrapper.process (io, io, 2, 512);
    }
    EXPECT_EQ (wrapper.getCurrentSpace(), last.space);
    EXPECT_EQ (wrapper.isLiveRendering(), live);
    if (last.level > 0.0f)
        EXPECT_NEAR (left.back(), last.level, 1.0e-4f);
    else
        EXPECT_NE (left.back(), 0.0f);
}
