#include "dsp/wiring/SpatialWrapper.h"

#include "content/VeldhallDCLoader.h"

#include "IdentityRoomTree.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

using namespace identityroom;

namespace
{
constexpr int blockSize = 256;
// Space 12 and profile 35 hold identity data of frame 448, the next the engine runs above 192.
constexpr juce::int64 longFrameSpaceId = spaceId, longFrameProfileId = 35;
constexpr int latency = (int) SpatialWrapper::latencySamples;

struct CountingRampListener : SpatialWrapper::SpatialWrapperRampListener
{
    void rendererSwitched() override { ++calls; }
    int calls = 0;
};

/** The identity room tree and a wrapper on it whose loads a test can hold before they report. */
struct WrapperFixture
{
    WrapperFixture()
    {
        writeIdentityRoom (env, tree);
        writeLongFrameRoom();
        library->loadAll();

        wrapper.setContentLibrary (library);
        wrapper.setRampListener (&listener);
        wrapper.setGainDecibels (-6.0f);
        wrapper.getLoader().setFinishHook ([this] {
            while (gateClosed.load() && (slowToStop.load() || ! juce::Thread::currentThreadShouldExit()))
            {
                held = true;
                if (juce::Thread::currentThreadShouldExit())
                    stopAsked = true;
                juce::Thread::sleep (1);
            }
            held = false;
        });
    }

    ~WrapperFixture() { gateClosed = false; }

    void writeLongFrameRoom()
    {
        using Generator = adsp::RenderDataGenerator;
        Writer::BinauralProfile p;
        p.id = longFrameProfileId;
        p.binauralId = 350;
        p.isDefaultProfile = false;
        const auto profileFolder = Writer::writeBinauralProfile (env.userKind ("BinauralProfiles"), p);
        for (const uint32_t rate : { 44100u, 48000u })
        {
            const auto encoder = Generator::makeEncoder (Generator::makeIdentityEncoder (448, 4, 2, 1), rate, Generator::Form::tagged);
            const auto decoder = Generator::makeDecoder (Generator::makeIdentityDecoder (448, 16), rate, Generator::Form::tagged);
            ASSERT_TRUE (tree.encoderFile ((int) rate).replaceWithData (encoder.data(), encoder.size()));
            ASSERT_TRUE (profileFolder.getChildFile ("DEC_" + juce::String (rate) + ".bin").replaceWithData (decoder.data(), decoder.size()));
        }
    }

    /** `samples` of the constant input (left, right) through the wrapper in blocks. */
    std::vector<float> run (int samples, int channel = 0)
    {
        std::vector<float> result;
        std::vector<float> left ((size_t) blockSize), right ((size_t) blockSize);
        while ((int) result.size() < samples)
        {
            const int n = std::min (blockSize, samples - (int) result.size());
            std::fill (left.begin(), left.end(), inputLeft);
            std::fill (right.begin(), right.end(), inputRight);
            float* io[2] = { left.data(), right.data() };
            wrapper.process (io, io, 2, n);
            result.insert (result.end(), io[channel], io[channel] + n);
        }
        return result;
    }

    /** Opens the gate and runs until the exchange (the end of a silent block). */
    void releaseAndExchange()
    {
        gateClosed = false;
        ASSERT_TRUE (waitUntil ([this] { return wrapper.getLoader().isDone(); }));
        const int before = listener.calls;
        for (const float s : run (blockSize))
            ASSERT_EQ (s, 0.0f);
        ASSERT_EQ (listener.calls, before + 1);
    }

    /** Waits for the load and plays through its fade-in. */
    void settle (int rampLength = 4410)
    {
        ASSERT_TRUE (waitUntil ([this] { return wrapper.getLoader().isDone(); }));
        run (blockSize + rampLength + 1000);
    }

    void holdLoads()
    {
        gateClosed = true;
        held = false;
    }

    LibraryTestEnvironment env;
    const Tree tree { env };
    std::shared_ptr<VeldhallDCLoader> library = std::make_shared<VeldhallDCLoader> (nullptr);
    CountingRampListener listener;
    std::atomic<bool> gateClosed { false };
    std::atomic<bool> held { false };
    /** A held load then ignores a stop until the gate opens, as one inside a slow file read does. */
    std::atomic<bool> slowToStop { false };
    std::atomic<bool> stopAsked { false };
    float inputLeft = 0.5f, inputRight = 0.5f;
    SpatialWrapper wrapper;
};

/** After an exchange, the fade-in of a slot that plays `level` once its latency has passed. */
void expectFadeIn (const std::vector<float>& out, int rampLength, float level, float tolerance)
{
    for (int k = 0; k < (int) out.size(); ++k)
    {
        const float gain = std::min (1.0f, float (k + 1) / float (rampLength));
        const float expected = k < latency ? 0.0f : gain * level;
        ASSERT_NEAR (out[(size_t) k], expected, tolerance) << "sample " << k;
    }
}

void expectFadeOut (const std::vector<float>& out, int rampLength, float level, float tolerance)
{
    for (int k = 0; k < (int) out.size(); ++k)
    {
        const float gain = std::max (0.0f, 1.0f - float (k + 1) / float (rampLength));
        ASSERT_NEAR (out[(size_t) k], gain * level, tolerance) << "sample " << k;
    }
}
} // namespace

TEST (SpatialWrapper, SwitchesWithSilentHoldsAndLinearFadesOfATenthOfASecond)
{
    const float passLevel = 0.5f * SpatialWrapper::emptySlotGain;
    for (const double rate : { 44100.0, 48000.0 })
        for (const bool live : { true, false })
        {
            SCOPED_TRACE (juce::String (rate) + (live ? " live" : " pre-rendered"));
            WrapperFixture f;
            const int ramp = (int) std::floor (rate * 0.1);
            // JUCE's convolution runs through FFTs: its pure delay is exact only to rounding.
            const float tolerance = live ? 1.0e-5f : 1.0e-4f;

            f.wrapper.setLiveRendering (live);
            f.wrapper.loadRenderData (identitySpaceId, identityProfileId, systemId);
            f.holdLoads();
            f.wrapper.prepare (rate, blockSize);
            ASSERT_TRUE (waitUntil ([&] { return f.held.load(); }));
            for (const float s : f.run (3 * blockSize))
                ASSERT_EQ (s, 0.0f);
            EXPECT_EQ (f.wrapper.getCurrentSpace(), -3);
            EXPECT_TRUE (f.wrapper.takeRendererSwitched()); // set when made
            EXPECT_EQ (f.listener.calls, 0);

            f.releaseAndExchange();
            EXPECT_TRUE (f.wrapper.takeRendererSwitched());
            EXPECT_EQ (f.wrapper.getCurrentSpace(), identitySpaceId);
            expectFadeIn (f.run (ramp + 1000), ramp, 1.0f, tolerance);

            // A new choice whose load fails: the room fades out, silence while the load is held,
            // then the slot passes its input at -6 dB, fading in.
            f.holdLoads();
            f.wrapper.loadRenderData (missingSpaceId, identityProfileId, systemId);
            expectFadeOut (f.run (ramp), ramp, 1.0f, tolerance);
            ASSERT_TRUE (waitUntil ([&] { return f.held.load(); }));
            for (const float s : f.run (4 * blockSize))
                ASSERT_EQ (s, 0.0f);
            EXPECT_EQ (f.listener.calls, 1);
            EXPECT_EQ (f.wrapper.getCurrentSpace(), identitySpaceId);

            f.releaseAndExchange();
            EXPECT_EQ (f.listener.calls, 2);
            EXPECT_EQ (f.wrapper.getCurrentSpace(), missingSpaceId);
            expectFadeIn (f.run (ramp + 1000), ramp, passLevel, 1.0e-6f);
            EXPECT_FALSE (f.wrapper.takeRendererSwitched() && f.wrapper.takeRendererSwitched());
        }
}

TEST (SpatialWrapper, TheSameRequestOrTheSamePreparationStartsNoSwitch)
{
    WrapperFixture f;
    f.wrapper.loadRenderData (identitySpaceId, identityProfileId, systemId);
    f.wrapper.prepare (44100.0, blockSize);
    f.settle();
    ASSERT_EQ (f.listener.calls, 1);
    f.wrapper.takeRendererSwitched();

    f.wrapper.loadRenderData (identitySpaceId, identityProfileId, systemId);
    f.wrapper.prepare (44100.0, blockSize);
    f.wrapper.setLiveRendering (false);
    for (const float s : f.run (3 * 4410))
        ASSERT_NEAR (s, 1.0f, 1.0e-4f);
    EXPECT_EQ (f.listener.calls, 1);
    EXPECT_FALSE (f.wrapper.takeRendererSwitched());
}

TEST (SpatialWrapper, ANewRateIsSilentAtOnceUntilTheReloadThenFadesIn)
{
    WrapperFixture f;
    f.wrapper.loadRenderData (identitySpaceId, identityProfileId, systemId);
    f.wrapper.prepare (44100.0, blockSize);
    f.settle();
    ASSERT_EQ (f.listener.calls, 1);

    f.holdLoads();
    f.wrapper.prepare (48000.0, blockSize);
    EXPECT_EQ (f.library->getSampleRate(), 48000.0);
    ASSERT_TRUE (waitUntil ([&] { return f.held.load(); }));
    for (const float s : f.run (2 * 4800))
        ASSERT_EQ (s, 0.0f);

    f.releaseAndExchange();
    expectFadeIn (f.run (4800 + 1000), 4800, 1.0f, 1.0e-4f);
}

TEST (SpatialWrapper, HeadTrackingToggleFadesToTheOtherPathWithTheSameSound)
{
    WrapperFixture f;
    f.wrapper.loadRenderData (identitySpaceId, identityProfileId, systemId);
    f.wrapper.prepare (44100.0, blockSize);
    f.settle();
    ASSERT_FALSE (f.wrapper.isLiveRendering());

    f.holdLoads();
    f.wrapper.setLiveRendering (true);
    EXPECT_TRUE (f.wrapper.isLiveRendering());
    expectFadeOut (f.run (4410), 4410, 1.0f, 1.0e-4f);
    ASSERT_TRUE (waitUntil ([&] { return f.held.load(); }));
    f.releaseAndExchange();
    EXPECT_EQ (f.wrapper.getLoader().getFilledTarget(), SpatialAudioRenderDataLoader::FilledTarget::engine);
    expectFadeIn (f.run (4410 + 1000), 4410, 1.0f, 1.0e-5f);
    EXPECT_EQ (f.listener.calls, 2);
}

TEST (SpatialWrapper, ARequestMadeWhileHoldingIsTheOneHeard)
{
    WrapperFixture f;
    f.wrapper.setLiveRendering (true);
    f.wrapper.loadRenderData (identitySpaceId, identityProfileId, systemId);
    f.wrapper.prepare (44100.0, blockSize);
    f.settle();

    // The failing request's load is held finished-but-unreported while the wrapper holds.
    f.holdLoads();
    f.wrapper.loadRenderData (missingSpaceId, identityProfileId, systemId);
    f.run (4410 + blockSize);
    ASSERT_TRUE (waitUntil ([&] { return f.held.load(); }));

    f.held = false;
    f.wrapper.loadRenderData (identitySpaceId, identityProfileId, systemId);
    ASSERT_TRUE (waitUntil ([&] { return f.held.load(); }));
    f.releaseAndExchange();
    EXPECT_EQ (f.listener.calls, 2);
    EXPECT_EQ (f.wrapper.getCurrentSpace(), identitySpaceId);
    auto heard = f.run (1024);

    // One made during the fade-in plays after it: the fade-in runs on to full level first.
    f.wrapper.loadRenderData (missingSpaceId, identityProfileId, systemId);
    ASSERT_TRUE (waitUntil ([&] { return f.wrapper.getLoader().isDone(); }));
    const auto rest = f.run (4410 - 1024);
    heard.insert (heard.end(), rest.begin(), rest.end());
    expectFadeIn (heard, 4410, 1.0f, 1.0e-5f);
    EXPECT_EQ (f.listener.calls, 2);
    f.run (2 * 4410 + 2000); // fade-out, exchange, fade-in
    EXPECT_EQ (f.listener.calls, 3);
    for (const float s : f.run (blockSize))
        ASSERT_NEAR (s, 0.5f * SpatialWrapper::emptySlotGain, 1.0e-6f);
}

TEST (SpatialWrapper, AnImpulseLeavesAfterExactlyTheWrappersLatencyInEveryState)
{
    struct Case
    {
        const char* what;
        juce::int64 space, profile;
        bool live;
        float left, right; ///< what the left-input impulse becomes at each ear
    };
    const Case cases[] = {
        { "live", identitySpaceId, identityProfileId, true, 1.0f, 1.0f },
        { "pre-rendered", identitySpaceId, identityProfileId, false, 1.0f, 1.0f },
        { "failed, passing at -6 dB", missingSpaceId, identityProfileId, true, SpatialWrapper::emptySlotGain, 0.0f },
        { "failed pre-rendering", missingSpaceId, identityProfileId, false, SpatialWrapper::emptySlotGain, 0.0f },
        { "frame above the latency, live", longFrameSpaceId, longFrameProfileId, true, SpatialWrapper::emptySlotGain, 0.0f },
        { "frame above the latency, pre-rendered", longFrameSpaceId, longFrameProfileId, false, SpatialWrapper::emptySlotGain, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        WrapperFixture f;
        f.wrapper.setLiveRendering (c.live);
        f.wrapper.loadRenderData (c.space, c.profile, systemId);
        f.wrapper.prepare (44100.0, blockSize);
        f.inputLeft = f.inputRight = 0.0f;
        f.settle();
        ASSERT_EQ (f.listener.calls, 1);

        std::vector<float> left (1024, 0.0f), right (1024, 0.0f);
        left[0] = 1.0f;
        float* io[2] = { left.data(), right.data() };
        f.wrapper.process (io, io, 2, 1024);
        for (int k = 0; k < 1024; ++k)
        {
            ASSERT_NEAR (left[(size_t) k], k == latency ? c.left : 0.0f, 1.0e-4f) << k;
            ASSERT_NEAR (right[(size_t) k], k == latency ? c.right : 0.0f, 1.0e-4f) << k;
        }
    }
}

TEST (SpatialWrapper, ANewBlockSizeStopsARunningLoadAndRequestsItAgain)
{
    WrapperFixture f;
    f.wrapper.loadRenderData (identitySpaceId, identityProfileId, systemId);
    f.holdLoads();
    f.wrapper.prepare (44100.0, 128);
    ASSERT_TRUE (waitUntil ([&] { return f.held.load(); }));

    f.held = false;
    f.wrapper.prepare (44100.0, blockSize);
    ASSERT_TRUE (waitUntil ([&] { return f.held.load(); })); // the load runs again, held anew
    for (const float s : f.run (4 * blockSize))
        ASSERT_EQ (s, 0.0f);

    f.releaseAndExchange();
    expectFadeIn (f.run (4410 + 1000), 4410, 1.0f, 1.0e-4f);
}

TEST (SpatialWrapper, ResetForgetsWhatThePlayingSlotHeard)
{
    for (const bool live : { false, true })
    {
        SCOPED_TRACE (live ? "live" : "pre-rendered");
        WrapperFixture f;
        f.wrapper.setLiveRendering (live);
        // The default profile's decoders are 32 taps of noise: the room remembers its input.
        f.wrapper.loadRenderData (identitySpaceId, 0, systemId);
        f.wrapper.prepare (44100.0, blockSize);
        f.settle();
        ASSERT_GT (std::abs (f.run (blockSize).back()), 1.0e-3f);

        // Without clearing, the room's windows and the padding delay would play the old input on.
        f.wrapper.reset();
        f.inputLeft = f.inputRight = 0.0f;
        for (const float s : f.run (4 * blockSize))
            ASSERT_NEAR (s, 0.0f, 1.0e-6f);
        EXPECT_EQ (f.listener.calls, 1);
    }
}

TEST (SpatialWrapper, ARestingRoomIsKeptWarmOffTheAudioThreadAndPlaysOnToTheBit)
{
    // While the room rests (another mode plays), a thread of the wrapper's brings the playing
    // slot's memory back into the caches. Here it does so while the audio thread goes on playing
    // and resetting the room: the output is the same to the bit as that of a room never rested.
    WrapperFixture warmed, plain;
    for (auto* f : { &warmed, &plain })
    {
        // The default profile's decoders are noise: the output depends on what the room heard.
        f->wrapper.loadRenderData (identitySpaceId, 0, systemId);
        f->wrapper.prepare (44100.0, blockSize);
        f->settle();
    }
    EXPECT_EQ (warmed.wrapper.getWarmingPasses(), 0u); // it played all along

    const auto start = std::chrono::steady_clock::now();
    for (int block = 0; warmed.wrapper.getWarmingPasses() < 3; ++block)
    {
        ASSERT_TRUE (std::chrono::steady_clock::now() - start < std::chrono::seconds (60)) << "no warming";
        for (auto* f : { &warmed, &plain })
        {
            f->inputLeft = std::sin (0.7f * (float) block);
            f->inputRight = std::cos (0.3f * (float) block);
            if (block % 32 == 31)
                f->wrapper.reset();
        }
        warmed.wrapper.rest();
        ASSERT_EQ (warmed.run (blockSize), plain.run (blockSize)) << "block " << block;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
}

TEST (SpatialWrapper, TheWarmingThreadRunsOnlyWhilePrepared)
{
    // A host keeps released instances for as long as its project is open: their warming threads
    // must not wake at all. Preparing again, also at the same rate and block size, warms again.
    WrapperFixture f;
    EXPECT_FALSE (f.wrapper.isWarmingThreadRunning()) << "made, never prepared";
    f.wrapper.release(); // without a prepare before it
    f.wrapper.loadRenderData (identitySpaceId, identityProfileId, systemId);
    f.wrapper.prepare (44100.0, blockSize);
    f.wrapper.prepare (44100.0, blockSize); // twice, without a release between
    f.settle();

    const auto warmsWhileResting = [&f] {
        const auto before = f.wrapper.getWarmingPasses();
        return waitUntil ([&f, before] {
            f.wrapper.rest();
            f.run (blockSize);
            return f.wrapper.getWarmingPasses() > before;
        });
    };
    ASSERT_TRUE (warmsWhileResting());

    f.wrapper.release();
    EXPECT_FALSE (f.wrapper.isWarmingThreadRunning());
    const auto passes = f.wrapper.getWarmingPasses();
    f.wrapper.rest(); // as a block racing with the release would
    std::this_thread::sleep_for (std::chrono::milliseconds (3 * SpatialWrapper::warmIntervalMs));
    EXPECT_EQ (f.wrapper.getWarmingPasses(), passes);

    f.wrapper.prepare (44100.0, blockSize);
    EXPECT_TRUE (f.wrapper.isWarmingThreadRunning());
    EXPECT_TRUE (warmsWhileResting());
}

TEST (SpatialWrapper, WhileNoRoomRestsTheWarmingThreadWakesAFewTimesASecond)
{
    // A prepared plug-in whose room plays, or that nobody hears, has nothing to warm: waking 25
    // times a second for it would cost a project of dozens of instances hundreds of wake-ups.
    // Nor has one whose blocks rest before any room played (headphones heard from the start):
    // nothing of a room is in its slots' memory yet.
    const struct
    {
        const char* name;
        bool played, resting;
    } cases[] {
        { "the room plays", true, false },
        { "blocks rest before any room played", false, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        WrapperFixture f;
        f.wrapper.loadRenderData (identitySpaceId, identityProfileId, systemId);
        f.wrapper.prepare (44100.0, blockSize);
        if (c.played)
            f.settle();
        else
            ASSERT_TRUE (waitUntil ([&f] { return f.wrapper.getLoader().isDone(); }));
        const auto started = std::chrono::steady_clock::now();
        const auto before = f.wrapper.getWarmingWakeUps();
        while (std::chrono::steady_clock::now() - started < std::chrono::milliseconds (2500))
        {
            if (c.resting)
                f.wrapper.rest();
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
        // 40, 80 and 160 ms, then every 320 ms (25 a second when it did not rest).
        EXPECT_LE ((double) (f.wrapper.getWarmingWakeUps() - before), 4.0 + seconds / 0.32) << "in " << seconds << " s";
        EXPECT_EQ (f.wrapper.getWarmingPasses(), 0u);

        // Resting again once the room has played, it warms again at once.
        const auto passes = f.wrapper.getWarmingPasses();
        EXPECT_TRUE (waitUntil ([&f, passes] {
            f.wrapper.rest();
            f.run (blockSize);
            return f.wrapper.getWarmingPasses() > passes;
        }));
    }
}

TEST (SpatialWrapper, AReleaseNeverWaitsForASelectionThatWaitsForALoad)
{
    // A selection holds the request lock while it waits for a running load to reach its next
    // check, however long a slow disk or a busy machine makes that; the warming thread wants the
    // lock for a pass, and a release waits for the pass. Here the load does not stop until the
    // test lets it: the host's release must return while the selection still waits.
    WrapperFixture f;
    f.wrapper.loadRenderData (identitySpaceId, identityProfileId, systemId);
    f.wrapper.prepare (44100.0, blockSize);
    f.settle();

    f.holdLoads();
    f.slowToStop = true;
    f.wrapper.loadRenderData (identitySpaceId, 0, systemId);
    ASSERT_TRUE (waitUntil ([&] { return f.held.load(); }));

    std::atomic<bool> selected { false }, released { false };
    std::thread selection ([&] {
        f.wrapper.loadRenderData (missingSpaceId, identityProfileId, systemId);
        selected = true;
    });
    // Opens the gate should the release wait for the load after all, so that the test fails
    // rather than hangs.
    std::thread watchdog ([&] {
        testsupport::waitUntil ([&] { return released.load(); }, std::chrono::seconds (30));
        f.gateClosed = false;
    });
    ASSERT_TRUE (waitUntil ([&] { return f.stopAsked.load(); })); // the selection holds the lock now

    // The room rests, and the warming thread has looked for it twice since it began to.
    const auto wakeUps = f.wrapper.getWarmingWakeUps();
    testsupport::waitUntil (
        [&] {
            f.wrapper.rest();
            return f.wrapper.getWarmingWakeUps() >= wakeUps + 2;
        },
        std::chrono::seconds (5));
    f.wrapper.release();
    const bool selectionStillWaited = ! selected.load();
    released = true;
    watchdog.join();
    selection.join();

    EXPECT_TRUE (selectionStillWaited) << "the release waited for the selection, and so for the load";
    EXPECT_FALSE (f.wrapper.isWarmingThreadRunning());
    EXPECT_TRUE (selected.load());
}

TEST (SpatialWrapper, AResetWithANewerRequestWaitingIsSilentUntilTheExchange)
{
    // The processor resets a renderer that becomes current again after another mode played:
    // the space it played before must not fade out on the fresh input when a new one waits.
    WrapperFixture f;
    const int ramp = (int) std::floor (44100.0 * 0.1);
    f.wrapper.loadRenderData (identitySpaceId, identityProfileId, systemId);
    f.wrapper.prepare (44100.0, blockSize);
    f.settle();
    ASSERT_NEAR (f.run (blockSize).back(), 1.0f, 1.0e-4f);

    f.holdLoads();
    f.wrapper.loadRenderData (missingSpaceId, identityProfileId, systemId);
    ASSERT_TRUE (waitUntil ([&] { return f.held.load(); }));
    f.wrapper.reset();
    for (const float s : f.run (ramp + 4 * blockSize))
        ASSERT_EQ (s, 0.0f);

    f.releaseAndExchange();
    EXPECT_EQ (f.wrapper.getCurrentSpace(), missingSpaceId);
    expectFadeIn (f.run (ramp + 1000), ramp, 0.5f * SpatialWrapper::emptySlotGain, 1.0e-6f);
}

TEST (SpatialWrapper, AMonoCallPlaysACentreSourceOnBothEarsOnEveryPath)
{
    // One channel is a source in the centre: every slot plays what a stereo call with that
    // channel on both inputs plays, on both ears. The second channel of a mono call is not read.
    struct Case
    {
        const char* what;
        juce::int64 space;
        bool live;
    };
    const Case cases[] = {
        { "live", identitySpaceId, true },
        { "pre-rendered", identitySpaceId, false },
        { "failed, passing at -6 dB", missingSpaceId, true },
    };
    std::vector<float> noise (2048);
    juce::Random random (3);
    for (auto& s : noise)
        s = random.nextFloat() - 0.5f;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        WrapperFixture f;
        f.wrapper.setLiveRendering (c.live);
        // The default profile's decoders are 32 taps of noise, so the two inputs sound different.
        f.wrapper.loadRenderData (c.space, 0, systemId);
        f.wrapper.prepare (44100.0, blockSize);
        f.settle();

        auto play = [&] (int channels) {
            f.wrapper.reset();
            std::vector<float> left = noise, right (noise.size(), 0.7f);
            if (channels == 2)
                right = noise;
            float* io[2] = { left.data(), right.data() };
            f.wrapper.process (io, io, channels, (int) noise.size());
            return std::array<std::vector<float>, 2> { left, right };
        };
        const auto stereo = play (2);
        const auto mono = play (1);

        float loudest = 0.0f;
        for (size_t ear = 0; ear < 2; ++ear)
            for (size_t k = 0; k < noise.size(); ++k)
            {
                ASSERT_NEAR (mono[ear][k], stereo[ear][k], 1.0e-5f) << "ear " << ear << ", sample " << k;
                loudest = std::max (loudest, std::abs (mono[1][k]));
            }
        EXPECT_GT (loudest, 0.01f);
    }
}

TEST (SpatialWrapper, OfflineABlockWaitsForThePendingLoadAndPlaysTheNewSlotWithoutFades)
{
    WrapperFixture f;
    const float passLevel = 0.5f * SpatialWrapper::emptySlotGain;
    f.wrapper.loadRenderData (identitySpaceId, identityProfileId, systemId);
    f.holdLoads();
    f.wrapper.prepare (44100.0, blockSize);
    ASSERT_TRUE (waitUntil ([&] { return f.held.load(); }));

    // The load finishes a while after the first offline block came: that block waits for it.
    f.wrapper.setRenderingOffline (true);
    std::thread finisher ([&] {
        juce::Thread::sleep (300);
        f.gateClosed = false;
    });
    const auto start = std::chrono::steady_clock::now();
    const auto first = f.run (blockSize);
    const auto waited = std::chrono::steady_clock::now() - start;
    finisher.join();
    EXPECT_GE (waited, std::chrono::milliseconds (250));
    EXPECT_EQ (f.listener.calls, 1);
    EXPECT_EQ (f.wrapper.getCurrentSpace(), identitySpaceId);

    // The room from the first sample its latency lets through, at full level: no fade-in.
    auto out = first;
    const auto rest = f.run (2 * blockSize);
    out.insert (out.end(), rest.begin(), rest.end());
    for (int k = 0; k < (int) out.size(); ++k)
        ASSERT_NEAR (out[(size_t) k], k < latency ? 0.0f : 1.0f, 1.0e-4f) << k;

    // A new choice: the next block plays it, with the new slot's own empty history, no fade-out.
    f.wrapper.loadRenderData (missingSpaceId, identityProfileId, systemId);
    const auto changed = f.run (2 * blockSize);
    EXPECT_EQ (f.listener.calls, 2);
    for (int k = 0; k < (int) changed.size(); ++k)
        ASSERT_NEAR (changed[(size_t) k], k < latency ? 0.0f : passLevel, 1.0e-6f) << k;

    // Back in realtime a choice fades again.
    f.wrapper.setRenderingOffline (false);
    f.wrapper.loadRenderData (identitySpaceId, identityProfileId, systemId);
    expectFadeOut (f.run (4410), 4410, passLevel, 1.0e-6f);
}
