/*
 * Tests SpatialAudioRenderDataLoader, which loads render data on a thread of its own into either a
 * live engine or a pre-rendered convolver, and reports what it filled. Each test builds a Fixture:
 * a content tree on disk, a GatedLibrary that counts file opens and can hold one, and a Slot with
 * an engine and a prepared convolver. Tests request a load with requestLoad, poll isDone through
 * waitFor, then read wasSuccessful, getFilledTarget or getFinishedLoad. The gate and the finish
 * hook let a test stop or repeat a request while a load is still running.
 */
#include "dsp/wiring/SpatialAudioRenderDataLoader.h"

#include "content/VeldhallDCLoader.h"
#include "dsp/SpatialAudioRender.h"
#include "dsp/wiring/PrerenderedSpaceConvolver.h"

#include "content/RenderDataTree.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace renderdatatree;
using Filled = SpatialAudioRenderDataLoader::FilledTarget;

namespace
{
/** Counts the render data files it opens; with the gate closed, an open waits until the gate
    opens or the loader thread is told to exit, so a test can act while a load runs. */
class GatedLibrary : public VeldhallDCLoader
{
public:
    GatedLibrary() : VeldhallDCLoader (nullptr) {}

    // Counts every call, including one held at the gate, so a test can tell a load served from the
    // cache (no new open) from one that read its file.
    std::atomic<int> opens { 0 };
    std::atomic<bool> gateClosed { false };
    std::atomic<bool> waitingAtGate { false };

protected:
    std::unique_ptr<juce::InputStream> openRenderDataFile (const juce::File& file) override
    {
        ++opens;
        // The exit check lets stop() end a held open; without it the loader thread would spin
        // until the test reopened the gate.
        while (gateClosed.load() && ! juce::Thread::currentThreadShouldExit())
        {
            // Set on every pass, so a test can wait until the loader has reached the open before
            // it acts.
            waitingAtGate = true;
            juce::Thread::sleep (1);
        }
        waitingAtGate = false;
        // Past the gate the real read runs, even when the thread was asked to exit while it
        // waited.
        return VeldhallDCLoader::openRenderDataFile (file);
    }
};

template <typename Condition>
bool waitFor (Condition condition)
{
    // A bound only so that a broken loader fails the test instead of hanging it.
    for (int i = 0; i < 60000 && ! condition(); ++i)
        juce::Thread::sleep (1);
    // Checked once more after the loop, so a condition that turns true during the last sleep still
    // passes; 60000 sleeps of 1 ms bound the wait to about a minute.
    return condition();
}

/** A render slot as the wrapper has one: a live engine and a prepared pre-rendered convolver. */
struct Slot
{
    // Prepared at 44100 Hz, the same rate the tests later pass to isRenderDataAvailable when they
    // look into the library's cache.
    Slot() { convolver.prepare ({ 44100.0, 256, 2 }); }

    adsp::SpatialAudioRender engine { 3, 192, 2 };
    PrerenderedSpaceConvolver convolver;
};

struct Fixture
{
    // loadAll runs before any request, so the library already knows the tree's spaces and profiles
    // when the first load starts.
    Fixture() { library->loadAll(); }

    LibraryTestEnvironment env;
    const Tree tree { env };
    std::shared_ptr<GatedLibrary> library = std::make_shared<GatedLibrary>();
    // The loader sets this flag once a load ends; every case of the first test expects it set, the
    // failed ones included.
    std::atomic<bool> loadedOnce { false };
    SpatialAudioRenderDataLoader loader { &loadedOnce };
    Slot slot;

    void load (juce::int64 space, juce::int64 profile, juce::int64 system, bool prerendered)
    {
        // An ASSERT in a void helper returns only from the helper, so the test's later
        // expectations still run after a timed-out load.
        loader.requestLoad (space, profile, system, &slot.engine, &slot.convolver, prerendered, library);
        ASSERT_TRUE (waitFor ([this] { return loader.isDone(); }));
    }
};
} // namespace

TEST (SpatialAudioRenderDataLoader, LoadsFinishWithWhatTheyFilled)
{
    struct Case
    {
        const char* what;
        juce::int64 space, profile, system;
        bool prerendered;
        bool success;
        Filled filled;
        bool engineReady, convolverHasResponses;
    };
    // Profile 0 and the default profile's ID load the same data. A pre-rendered load fills only
    // the convolver and leaves the engine not ready. Playback system 0, unknown space 99 and
    // unknown profile 77 each fill nothing.
    const Case cases[] = {
        { "live", spaceId, 0, systemId, false, true, Filled::engine, true, false },
        { "live, by the default's ID", spaceId, profileId, systemId, false, true, Filled::engine, true, false },
        { "pre-rendered: the engine stays alone", spaceId, 0, systemId, true, true, Filled::convolver, false, true },
        { "playback system 0", spaceId, 0, 0, false, false, Filled::nothing, false, false },
        { "no such space", 99, 0, systemId, true, false, Filled::nothing, false, false },
        { "no such profile", spaceId, 77, systemId, true, false, Filled::nothing, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A fresh fixture per case, so a cache left by an earlier case cannot make a later one
        // pass.
        Fixture f;
        f.load (c.space, c.profile, c.system, c.prerendered);

        EXPECT_EQ (f.loader.wasSuccessful(), c.success);
        EXPECT_EQ (f.loader.getFilledTarget(), c.filled);
        EXPECT_TRUE (f.loadedOnce.load());
        EXPECT_EQ (f.slot.engine.isReady(), c.engineReady);
        EXPECT_EQ (f.slot.convolver.hasResponses(), c.convolverHasResponses);
    }
}

TEST (SpatialAudioRenderDataLoader, ASecondLoadReadsNoFile)
{
    for (const bool prerendered : { false, true })
    {
        SCOPED_TRACE (prerendered);
        Fixture f;
        f.load (spaceId, 0, systemId, prerendered);
        ASSERT_TRUE (f.loader.wasSuccessful());

        Slot other;
        f.loader.requestLoad (spaceId, 0, systemId, &other.engine, &other.convolver, prerendered, f.library);
        ASSERT_TRUE (waitFor ([&] { return f.loader.isDone(); }));
        EXPECT_TRUE (f.loader.wasSuccessful());
        // One open across both loads: the second request has the same space, profile and system,
        // so it is served from the library's cache.
        EXPECT_EQ (f.library->opens.load(), 1);
        // Cached responses fill the convolver and leave the engine as it was.
        EXPECT_EQ (other.engine.isReady(), ! prerendered);
        EXPECT_EQ (other.convolver.hasResponses(), prerendered);
    }
}

TEST (SpatialAudioRenderDataLoader, AFailedLoadAfterAGoodOneLeavesTheSlotPassingThrough)
{
    for (const bool prerendered : { false, true })
    {
        SCOPED_TRACE (prerendered);
        Fixture f;
        f.load (spaceId, 0, systemId, prerendered);
        ASSERT_TRUE (f.slot.engine.isReady() || f.slot.convolver.hasResponses());

        // Deleting this encoder file makes the other space's load fail, so the test can check that
        // a failure clears what the good load left in the same slot.
        f.tree.otherSpaceFolder.getChildFile ("PS1/ENC_VST_44100.bin").deleteFile();
        f.load (otherSpaceId, 0, systemId, prerendered);

        EXPECT_FALSE (f.loader.wasSuccessful());
        EXPECT_FALSE (f.slot.engine.isReady());
        EXPECT_FALSE (f.slot.convolver.hasResponses());
    }
}

TEST (SpatialAudioRenderDataLoader, ResponsesOfAnotherSpaceAreNotUsed)
{
    // Both spaces have a playback system 101: the cache entry of one must not play for the other.
    Fixture f;
    f.load (otherSpaceId, 0, systemId, true);
    ASSERT_EQ (f.loader.getFilledTarget(), Filled::convolver);

    f.load (spaceId, 0, systemId, true);
    EXPECT_EQ (f.loader.getFilledTarget(), Filled::convolver);
    // Two opens show the second load read its own file instead of reusing the other space's cached
    // responses.
    EXPECT_EQ (f.library->opens.load(), 2);
    bool has = false;
    EXPECT_EQ (f.library->isRenderDataAvailable (0, systemId, has, 44100.0)->space.ID, spaceId);
}

TEST (SpatialAudioRenderDataLoader, AGoneLibraryEndsTheLoadAtOnce)
{
    Fixture f;
    // With a null library the load ends without opening any file, so opens stays at 0.
    f.loader.requestLoad (spaceId, 0, systemId, &f.slot.engine, &f.slot.convolver, true, nullptr);
    ASSERT_TRUE (waitFor ([&] { return f.loader.isDone(); }));
    EXPECT_FALSE (f.loader.wasSuccessful());
    EXPECT_EQ (f.library->opens.load(), 0);

    std::weak_ptr<GatedLibrary> gone;
    {
        auto library = std::make_shared<GatedLibrary>();
        gone = library;
        f.loader.requestLoad (spaceId, 0, systemId, &f.slot.engine, &f.slot.convolver, false, library);
        // stop() is called while the run may still hold the library; leaving the scope then drops
        // the test's own pointer.
        f.loader.stop();
    }
    // Released by its owner, the library lives on only while a run holds it.
    EXPECT_TRUE (gone.expired());
}

TEST (SpatialAudioRenderDataLoader, TheSameRequestWhileItRunsStartsNoSecondLoad)
{
    Fixture f;
    // With the gate closed, the first load stays inside its file open until the second request
    // arrives.
    f.library->gateClosed = true;
    f.loader.requestLoad (spaceId, 0, systemId, &f.slot.engine, &f.slot.convolver, false, f.library);
    ASSERT_TRUE (waitFor ([&] { return f.library->waitingAtGate.load(); }));

    // Same space, profile, system and targets as the running load: the single open shows no second
    // load was started.
    f.loader.requestLoad (spaceId, 0, systemId, &f.slot.engine, &f.slot.convolver, false, f.library);
    f.library->gateClosed = false;
    ASSERT_TRUE (waitFor ([&] { return f.loader.isDone(); }));
    EXPECT_TRUE (f.loader.wasSuccessful());
    EXPECT_EQ (f.library->opens.load(), 1);
}

TEST (SpatialAudioRenderDataLoader, AStoppedLoadReportsAndCachesNothing)
{
    Fixture f;
    f.library->gateClosed = true;
    f.loader.requestLoad (spaceId, 0, systemId, &f.slot.engine, &f.slot.convolver, true, f.library);
    ASSERT_TRUE (waitFor ([&] { return f.library->waitingAtGate.load(); }));

    // Another slot is another request: the running one is stopped first.
    Slot other;
    // Different targets and a null library: the running load is stopped, and the new one ends at
    // once with nothing to read.
    f.loader.requestLoad (spaceId, 0, systemId, &other.engine, &other.convolver, true, nullptr);
    ASSERT_TRUE (waitFor ([&] { return f.loader.isDone(); }));
    EXPECT_FALSE (f.loader.wasSuccessful());
    bool has = false;
    // Null here means the stopped load left nothing in the library's cache for this system at
    // 44100 Hz.
    EXPECT_EQ (f.library->isRenderDataAvailable (0, systemId, has, 44100.0), nullptr);
    EXPECT_FALSE (f.slot.convolver.hasResponses());

    // The stopped load still read its file: the other space's has not been read yet.
    f.library->gateClosed = true;
    f.loader.requestLoad (otherSpaceId, 0, systemId, &f.slot.engine, &f.slot.convolver, false, f.library);
    ASSERT_TRUE (waitFor ([&] { return f.library->waitingAtGate.load(); }));
    f.loader.stop();
    // Stopped while held at the gate, the load never reports, so isDone stays false.
    EXPECT_FALSE (f.loader.isDone());
}

TEST (SpatialAudioRenderDataLoader, AFinishedLoadReportsItsGenerationTargetAndLatencyInOneWord)
{
    struct Case
    {
        const char* what;
        juce::int64 space;
        bool prerendered;
        Filled filled;
        uint32_t latency;
    };
    // The pre-rendered responses start after the data's frame, as the engine lags by it.
    const Case cases[] = {
        { "live", spaceId, false, Filled::engine, 64 },
        { "pre-rendered", spaceId, true, Filled::convolver, 64 },
        { "failed", 99, true, Filled::nothing, 0 },
    };
    Fixture f;
    // Generation 0 before any load. The requests below pass 8, 9 and 10 through ++generation, and
    // each is read back from getFinishedLoad.
    EXPECT_EQ (f.loader.getFinishedLoad().generation, 0u);
    juce::uint64 generation = 7;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        f.loader.requestLoad (c.space, 0, systemId, &f.slot.engine, &f.slot.convolver, c.prerendered, f.library, ++generation);
        ASSERT_TRUE (waitFor ([&] { return f.loader.isDone(); }));
        const auto finished = f.loader.getFinishedLoad();
        EXPECT_EQ (finished.generation, generation);
        EXPECT_EQ (finished.filled, c.filled);
        // A failed load reports latency 0 along with Filled::nothing.
        EXPECT_EQ (finished.latency, c.latency);
    }
}

TEST (SpatialAudioRenderDataLoader, DataWithAFrameAboveTheLatencyLimitFailTheLoad)
{
    for (const bool prerendered : { false, true })
    {
        SCOPED_TRACE (prerendered);
        Fixture f;
        // A limit of 32 samples, below the 64 the previous test reads back for the same data, so
        // each load must fail. The null first argument means this loader has no flag to set.
        SpatialAudioRenderDataLoader limited { nullptr, 32 };
        limited.requestLoad (spaceId, 0, systemId, &f.slot.engine, &f.slot.convolver, prerendered, f.library, 1);
        ASSERT_TRUE (waitFor ([&] { return limited.isDone(); }));
        EXPECT_FALSE (limited.wasSuccessful());
        EXPECT_EQ (limited.getFinishedLoad().filled, Filled::nothing);
        EXPECT_FALSE (f.slot.engine.isReady());
        EXPECT_FALSE (f.slot.convolver.hasResponses());
        bool has = false;
        EXPECT_EQ (f.library->isRenderDataAvailable (0, systemId, has, 44100.0), nullptr); // nothing pre-rendered for it
    }
}

TEST (SpatialAudioRenderDataLoader, ALoadHeldBeforeItReportsAndThenStoppedReportsNothing)
{
    Fixture f;
    std::atomic<bool> held { false };
    // The hook runs on the loader thread before a load reports. This one spins until the thread is
    // told to exit, so stop() catches a load that has finished but not yet reported.
    f.loader.setFinishHook ([&] {
        while (! juce::Thread::currentThreadShouldExit())
        {
            held = true;
            juce::Thread::sleep (1);
        }
    });
    f.loader.requestLoad (spaceId, 0, systemId, &f.slot.engine, &f.slot.convolver, false, f.library, 3);
    ASSERT_TRUE (waitFor ([&] { return held.load(); }));
    f.loader.stop();
    EXPECT_FALSE (f.loader.isDone());
    // Still 0: the load was given generation 3 but never reported it.
    EXPECT_EQ (f.loader.getFinishedLoad().generation, 0u);
}
