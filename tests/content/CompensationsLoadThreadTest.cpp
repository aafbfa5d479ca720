#include "content/VeldhallDCLoader.h"
#include "contentfixtures/ContentFixtureWriter.h"
#include "support/CapturingLogger.h"

#include "LibraryTestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

using Writer = ContentFixtureWriter;

namespace
{
using testsupport::CapturingLogger;
/** Generous bound on waiting for a pass; only a hang ever reaches it. */
constexpr int passTimeoutMs = 120000;

/** How long a pass runs before it is stopped at first: long enough to be inside the large bundle
    most of the time, far shorter than reading it. Wherever the stop meets the pass, the outcome
    must be the same. */
constexpr int passHeadStartMs = 30;

/** Runs `attempt (headStartMs)` with ever shorter head starts until its stop met a running pass
    (the attempt returns false when its pass called back, which is right for a pass that ended
    before its stop): a loaded or fast machine can read the whole bundle in any head start. A stop
    right after the start always meets the pass, so a pass that calls back although stopped still
    fails at the last head start. */
template <typename Attempt>
void untilTheStopMeetsARunningPass (Attempt attempt)
{
    for (int headStartMs = passHeadStartMs;; headStartMs /= 2)
    {
        if (attempt (headStartMs))
            return;
        ASSERT_GT (headStartMs, 0) << "every pass ended before its stop";
    }
}

/** Counts the calls of one completion callback and lets a test wait for the first. */
struct Completion
{
    std::function<void (bool)> callback()
    {
        return [this] (bool ranToItsEnd) {
            results.push_back (ranToItsEnd);
            ++calls;
            done.signal();
        };
    }

    std::atomic<int> calls { 0 };
    std::vector<bool> results; // written on the load thread, read after done
    juce::WaitableEvent done { true };
};

std::vector<juce::int64> compensationIds (const VeldhallDCLoader& library)
{
    std::vector<juce::int64> ids;
    for (const auto& [id, entry] : library.getCompensationsMap())
        ids.push_back (id);
    return ids;
}

/** A user bundle whose binary file holds `recordCount` records of 1024 samples per block
    (about 8 kB each), of which only IDs 1 and 2 are listed: slow enough to read that a pass
    is surely still at it right after it was started. */
void writeLargeUserBundle (const LibraryTestEnvironment& env, juce::uint32 recordCount)
{
    std::vector<juce::uint32> recordIds;
    for (juce::uint32 i = 0; i < recordCount; ++i)
        recordIds.push_back (1000 + i);
    recordIds.push_back (1);
    recordIds.push_back (2);
    writeCompensationBundle (env.userKind ("Compensations"), { 1, 2 }, recordIds, 1024);
}
}

TEST (CompensationsLoadThread, APassPublishesItsSetAndCallsBack)
{
    struct Case
    {
        const char* what;
        std::vector<juce::uint32> factory; // empty: no factory content
        enum
        {
            good,
            corrupt,
            noFolder
        } user;
        std::vector<juce::int64> expected;
    };
    const Case cases[] = {
        { "without factory content, the user bundle", {}, Case::good, { 5, 6 } },
        { "the user bundle replaces the factory set", { 7, 8 }, Case::good, { 5, 6 } },
        { "a corrupt user bundle keeps the factory set", { 7, 8 }, Case::corrupt, { 7, 8 } },
        { "a missing user folder is made; the factory set", { 7, 8 }, Case::noFolder, { 7, 8 } },
        { "nothing readable keeps the set from before", {}, Case::corrupt, { 9 } },
    };

    for (const auto& c : cases)
    {
        LibraryTestEnvironment env;
        const auto userFolder = env.userKind ("Compensations");
        VeldhallDCLoader library (nullptr);

        // The set from before the pass.
        writeCompensationBundle (userFolder, { 9 });
        library.loadAll();
        ASSERT_EQ (compensationIds (library), std::vector<juce::int64> { 9 }) << c.what;

        if (! c.factory.empty())
            writeCompensationBundle (env.factoryKind ("Compensations"), c.factory);
        userFolder.deleteRecursively();
        if (c.user == Case::good)
            writeCompensationBundle (userFolder, { 5, 6 });
        if (c.user == Case::corrupt)
            writeCorruptCompensationBundle (userFolder, { 5, 6 });

        Completion completion;
        library.restartCompensationsLoading (completion.callback());
        ASSERT_TRUE (completion.done.wait (passTimeoutMs)) << c.what;
        EXPECT_EQ (completion.results, std::vector<bool> { true }) << c.what;
        EXPECT_EQ (compensationIds (library), c.expected) << c.what;
        EXPECT_TRUE (userFolder.isDirectory()) << c.what;
    }
}

TEST (CompensationsLoadThread, ARestartStopsTheRunningPassAndOnlyTheNewOneCallsBack)
{
    LibraryTestEnvironment env;
    CapturingLogger logger;
    writeLargeUserBundle (env, 2000);

    untilTheStopMeetsARunningPass ([&] (int headStartMs) {
        VeldhallDCLoader library (nullptr);
        Completion first, second;
        library.restartCompensationsLoading (first.callback());
        juce::Thread::sleep (headStartMs);
        library.restartCompensationsLoading (second.callback());
        if (first.calls != 0)
            return false;

        EXPECT_TRUE (second.done.wait (passTimeoutMs));
        EXPECT_EQ (first.calls, 0);
        EXPECT_EQ (second.calls, 1);
        EXPECT_EQ (compensationIds (library), (std::vector<juce::int64> { 1, 2 }));
        return true;
    });
    for (const auto& line : logger.messages())
        EXPECT_FALSE (line.contains ("killing thread")) << line;
}

TEST (CompensationsLoadThread, DestroyingTheLibraryMidPassEndsThePassAtItsNextCheck)
{
    LibraryTestEnvironment env;
    CapturingLogger logger;
    writeLargeUserBundle (env, 2000);

    untilTheStopMeetsARunningPass ([&] (int headStartMs) {
        Completion completion;
        auto library = std::make_shared<VeldhallDCLoader> (nullptr);
        library->restartCompensationsLoading (completion.callback());
        juce::Thread::sleep (headStartMs);
        library.reset(); // returns once the pass has stopped
        return completion.calls == 0;
    });
    for (const auto& line : logger.messages())
        EXPECT_FALSE (line.contains ("killing thread")) << line;
}

TEST (CompensationsLoadThread, ReadersThroughTheViewsMeetReloadsAndPasses)
{
    // Run under ThreadSanitizer: a reader walks the maps through their views while the maps are
    // rewritten by compensation passes and single-item loads.
    LibraryTestEnvironment env;
    Writer::Space hall;
    const auto spaceFolder = Writer::writeSpace (env.userKind ("Spaces"), hall);
    const auto cansFolder = Writer::writeHeadphones (env.userKind ("Headphones"), {});
    writeCompensationBundle (env.userKind ("Compensations"), { 5, 6 }, {}, 64);

    VeldhallDCLoader library (nullptr);
    library.loadAll();

    std::atomic<bool> stop { false };
    std::atomic<int> walks { 0 };
    std::thread reader ([&] {
        float sum = 0.0f;
        while (! stop)
        {
            {
                const auto view = library.getCompensationsMap();
                for (const auto& [id, entry] : view)
                    sum += entry.impulseResponse44100.getSample (0, 0);
            }
            {
                const auto view = library.getHeadphonesMap();
                for (const auto& [id, entry] : view)
                    sum += float (entry.description.Name.length() + entry.impulseResponse48000.getNumSamples());
            }
            {
                const auto view = library.getSpacesMap();
                if (const auto* hallRecord = library.getSpace (12))
                    sum += float (hallRecord->Name.length() + (int) hallRecord->playbackSystems.size());
            }
            ++walks;
        }
        EXPECT_GT (sum, 0.0f);
    });

    Completion last;
    for (int round = 0; round < 20; ++round)
    {
        library.restartCompensationsLoading (round == 19 ? last.callback() : std::function<void (bool)> {});
        EXPECT_TRUE (library.loadSpaceItem (spaceFolder, round % 2 == 0));
        EXPECT_TRUE (library.loadHeadphonesItem (cansFolder, false));
        library.setSpaceFavourite (12, round % 2 == 0);
    }
    EXPECT_TRUE (last.done.wait (passTimeoutMs));
    while (walks < 10)
        std::this_thread::yield();
    stop = true;
    reader.join();

    EXPECT_EQ (compensationIds (library), (std::vector<juce::int64> { 5, 6 }));
}
