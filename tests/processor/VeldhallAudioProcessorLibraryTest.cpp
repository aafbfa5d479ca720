#include "processor/VeldhallAudioProcessor.h"

#include "content/VeldhallDCLoader.h"
#include "dsp/wiring/ConvolverTestLibrary.h"
#include "dsp/wiring/IdentityRoomTree.h"
#include "processor/AKPluginStateXML.h"
#include "processor/foundation/ProcessorStateKeys.h"
#include "support/InstrumentedBuild.h"
#include "support/JoinOnExit.h"
#include "support/RealTimeGuard.h"
#include "support/SeededNoise.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// The processor on a library of its own: the identity room (each ear hears both inputs, only
// delayed) and headphones 21, so a mode change is seen as gains on a known signal.
namespace
{
using namespace identityroom;
using Clock = std::chrono::steady_clock;

constexpr int blockSize = 64;

struct LibraryHost
{
    explicit LibraryHost (double sampleRate, bool withItems = true, const std::function<void (const LibraryTestEnvironment&)>& more = {})
        : rate (sampleRate)
    {
        if (withItems)
        {
            tree = std::make_unique<Tree> (env);
            writeIdentityRoom (env, *tree);
            ConvolverTestLibrary::writeItems (env);
        }
        if (more)
            more (env);
        processor = std::make_unique<VeldhallAudioProcessor>();
        processor->setRateAndBufferSizeDetails (rate, blockSize);
        processor->prepareToPlay (rate, blockSize);
    }

    /** One block of `input` (per sample, both channels); the left output. */
    std::vector<float> block (const std::function<float (long)>& input)
    {
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample (0, i, input (position + i)), buffer.setSample (1, i, input (position + i));
        position += blockSize;
        if (hostBypassed)
            processor->processBlockBypassed (buffer, midi);
        else
            processor->processBlock (buffer, midi);
        return { buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize };
    }

    std::vector<float> run (const std::function<float (long)>& input, int samples)
    {
        std::vector<float> out;
        while ((int) out.size() < samples)
        {
            const auto b = block (input);
            out.insert (out.end(), b.begin(), b.end());
        }
        return out;
    }

    /** Plays until the selection's loads and fades are over, by wall time too: the loader and
        JUCE's convolution engines work on threads of their own. An idle renderer does not run,
        so only the current mode's switch counts. Returns the last output. */
    float settle (const std::function<float (long)>& input, int mode)
    {
        const auto start = Clock::now();
        auto stableSince = start;
        float last = 0.0f;
        for (int i = 0;; ++i)
        {
            const auto previous = last;
            last = block (input).back();
            // A constant input gives a constant output once nothing blends any more; JUCE's
            // engines blend a new response in only after their thread has built it.
            if (std::abs (last - previous) > 1e-5f * std::abs (last))
                stableSince = Clock::now();
            const bool idle = processor->getCurrentRenderMode() == mode && ! processor->getHeadphoneCompensation().isSwitching()
                && (mode != VeldhallAudioProcessor::headphonesMode || ! processor->getHeadphoneSimulation().isSwitching());
            if (! idle)
                stableSince = Clock::now();
            if (idle && Clock::now() - stableSince > std::chrono::milliseconds (500) && i * blockSize > (int) rate)
                return last;
            if (Clock::now() - start > std::chrono::seconds (60))
            {
                ADD_FAILURE() << "the selection never settled: mode " << processor->getCurrentRenderMode() << ", compensation switching "
                              << processor->getHeadphoneCompensation().isSwitching() << ", simulation switching "
                              << processor->getHeadphoneSimulation().isSwitching();
                return last;
            }
            if (i % 8 == 0)
                juce::Thread::sleep (1);
        }
    }

    LibraryTestEnvironment env;
    std::unique_ptr<Tree> tree;
    double rate;
    std::unique_ptr<VeldhallAudioProcessor> processor;
    juce::AudioBuffer<float> buffer { 2, blockSize };
    juce::MidiBuffer midi;
    long position = 0;
    bool hostBypassed = false; // blocks go to processBlockBypassed
};

float constant (long) { return 0.25f; }
float silence (long) { return 0.0f; }
} // namespace

TEST (VeldhallAudioProcessorLibrary, HeadphonesAndSpaceFadeOutAndInOverATenthOfASecondEachAtItsOwnOutputGain)
{
    for (double rate : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (rate);
        const int fade = (int) std::floor (rate * 0.1);
        // The new renderer is silent for its latency after the switch; its fade-in starts then.
        const int fadeIn = fade + (int) SpatialWrapper::latencySamples;
        LibraryHost host (rate);
        auto& p = *host.processor;

        // Both renderers hold their content before the fades are measured, so only the mode
        // fade shapes the output.
        p.setBinauralProfile (identityProfileId);
        p.setSelectedHeadphones (headphonesId);
        const float headphonesLevel = host.settle (constant, VeldhallAudioProcessor::headphonesMode);
        p.setSelectedSpace (identitySpaceId);
        const float spaceLevel = host.settle (constant, VeldhallAudioProcessor::spaceMode);
        ASSERT_GT (headphonesLevel, 0.05f);
        ASSERT_GT (spaceLevel, 0.05f);

        struct Change
        {
            const char* name;
            std::function<void()> select;
            float from, to;
        };
        const Change changes[] {
            { "to headphones", [&] { p.setSelectedHeadphones (headphonesId); }, spaceLevel, headphonesLevel },
            { "to the space", [&] { p.setSelectedSpace (identitySpaceId); }, headphonesLevel, spaceLevel },
        };
        for (const auto& change : changes)
        {
            SCOPED_TRACE (change.name);
            change.select();
            const auto out = host.run (constant, 3 * fade);

            // -1 dB for spaces, -2 dB for headphones: each mode fades at its own, and the new
            // one's comes in at the silence, so no step lands on the first sample.
            EXPECT_NEAR (out[0], change.from * (1.0f - 1.0f / (float) fade), change.from * 0.01f);
            EXPECT_NEAR (out[(size_t) fade / 2 - 1], change.from * 0.5f, change.from * 0.01f);
            EXPECT_NEAR (out[(size_t) fade - 1], 0.0f, 1e-6f);
            EXPECT_NEAR (out[(size_t) fadeIn - 1], 0.0f, 1e-6f);
            EXPECT_NEAR (out[(size_t) (fadeIn + fade / 2 - 1)], change.to * 0.5f, change.to * 0.01f);
            EXPECT_NEAR (out[(size_t) (fadeIn + fade + blockSize)], change.to, change.to * 0.01f);
            EXPECT_NEAR (out.back(), change.to, change.to * 0.01f);
        }
    }
}

TEST (VeldhallAudioProcessorLibrary, ASpaceComingBackAfterHeadphonesHasForgottenWhatItLastHeard)
{
    LibraryHost host (48000.0);
    auto& p = *host.processor;
    const auto noise = testsupport::seededNoise (1 << 16, 7, 0.25f);
    auto noisy = [&] (long i) { return noise[(size_t) i % noise.size()]; };

    p.setBinauralProfile (identityProfileId);
    p.setSelectedSpace (identitySpaceId);
    host.settle (constant, VeldhallAudioProcessor::spaceMode);
    host.run (noisy, 24000);

    // Noise until the mode changes, so the space's delays are full of it when it goes idle.
    p.setSelectedHeadphones (headphonesId);
    while (p.getCurrentRenderMode() != VeldhallAudioProcessor::headphonesMode)
        host.block (noisy);
    host.run (silence, 2 * 48000);

    p.setSelectedSpace (identitySpaceId);
    const auto out = host.run (silence, 48000);
    float peak = 0.0f;
    for (auto s : out)
        peak = std::max (peak, std::abs (s));
    EXPECT_LT (peak, 1e-6f);
}

TEST (VeldhallAudioProcessorLibrary, NothingHeardSincePreparingOrAResetStartsInTheRequestedModeWithoutAFade)
{
    // The identity room puts each input into both ears and headphones 21 keep them apart, so a
    // left-only input shows the room on the right ear. The room is loaded and has played; then
    // headphones are chosen, and before anything of the change is heard the chain starts afresh:
    // prepared again (as a host does before playing or exporting; realtime and offline), or reset
    // once the fade has begun (the plug-in switched on again, or a reset asked for elsewhere).
    // From then on the right ear is silent: no sample of the room's fade-out plays.
    enum class Start
    {
        preparedRealtime,
        preparedOffline,
        switchedOnMidFade,
        resetMidFade,
    };
    const struct
    {
        const char* name;
        Start start;
    } cases[] {
        { "prepared again, realtime", Start::preparedRealtime },
        { "prepared again, offline", Start::preparedOffline },
        { "switched on again during the fade", Start::switchedOnMidFade },
        { "reset during the fade", Start::resetMidFade },
    };
    const double rate = 48000.0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LibraryHost host (rate);
        auto& p = *host.processor;
        auto leftOnly = [&] {
            for (int i = 0; i < blockSize; ++i)
                host.buffer.setSample (0, i, 0.25f), host.buffer.setSample (1, i, 0.0f);
            p.processBlock (host.buffer, host.midi);
        };
        p.setBinauralProfile (identityProfileId);
        p.setSelectedSpace (identitySpaceId);
        // Until the room has come in and the compensation's first switch is over, then past
        // the room's fade-in.
        ASSERT_TRUE (testsupport::waitUntil (
            [&] {
                leftOnly();
                return p.getSpatialWrapper().getCurrentSpace() == identitySpaceId && ! p.getHeadphoneCompensation().isSwitching();
            },
            std::chrono::seconds (60), [] { juce::Thread::sleep (1); }));
        for (int played = 0; played < (int) (0.15 * rate); played += blockSize)
            leftOnly();
        ASSERT_GT (host.buffer.getMagnitude (1, 0, blockSize), 0.05f) << "the room plays the left input on the right ear";

        p.setSelectedHeadphones (headphonesId);
        if (c.start == Start::preparedRealtime || c.start == Start::preparedOffline)
        {
            const bool offline = c.start == Start::preparedOffline;
            p.setNonRealtime (offline);
            auto* autoBypass = p.hiddenProcessor.privateTreeState.getParameter (kPrivateParameterIDs[2]);
            autoBypass->setValueNotifyingHost (0.0f);
            p.prepareToPlay (rate, blockSize);
        }
        else
        {
            leftOnly();
            ASSERT_EQ (p.getCurrentRenderMode(), VeldhallAudioProcessor::spaceMode) << "the fade has begun";
            if (c.start == Start::switchedOnMidFade)
            {
                p.parameterChanged (kPublicParameterIDs[0], 0.0f);
                p.parameterChanged (kPublicParameterIDs[0], 1.0f);
            }
            else
            {
                p.requestProcessingReset();
            }
        }

        float right = 0.0f;
        int blocksInAnotherMode = 0;
        long allocations = 0, locks = 0;
        for (int played = 0; played < (int) (0.3 * rate); played += blockSize)
        {
            {
                testsupport::RealTimeGuard guard;
                leftOnly();
                allocations += guard.allocations();
                locks += guard.locks();
            }
            blocksInAnotherMode += p.getCurrentRenderMode() != VeldhallAudioProcessor::headphonesMode ? 1 : 0;
            right = std::max (right, host.buffer.getMagnitude (1, 0, blockSize));
        }
        EXPECT_EQ (blocksInAnotherMode, 0);
        EXPECT_EQ (right, 0.0f);
        EXPECT_EQ (allocations, 0);
        if (testsupport::RealTimeGuard::countsLocks())
        {
            EXPECT_EQ (locks, 0);
        }
    }
}

TEST (VeldhallAudioProcessorLibrary, WhileHeadphonesPlayTheSpaceIsKeptWarmAndWhileItPlaysItIsNot)
{
    // Coming back to the space must cost no more than a reset of a playing space: its memory is
    // brought back into the caches off the audio thread while another mode plays.
    LibraryHost host (48000.0);
    auto& p = *host.processor;
    const auto& room = p.getSpatialWrapper();
    p.setBinauralProfile (identityProfileId);
    p.setSelectedSpace (identitySpaceId);
    host.settle (constant, VeldhallAudioProcessor::spaceMode);
    EXPECT_EQ (room.getWarmingPasses(), 0u);

    p.setSelectedHeadphones (headphonesId);
    const auto start = Clock::now();
    while (room.getWarmingPasses() < 2 && Clock::now() - start < std::chrono::seconds (60))
    {
        host.block (constant);
        juce::Thread::sleep (1);
    }
    EXPECT_EQ (p.getCurrentRenderMode(), VeldhallAudioProcessor::headphonesMode);
    EXPECT_GE (room.getWarmingPasses(), 2u);
}

TEST (VeldhallAudioProcessorLibrary, WithOnlyHeadphonesEverHeardTheWarmingThreadWakesAFewTimesASecond)
{
    // No space has played, so none rests and nothing is worth warming: a project of dozens of
    // instances playing headphones would otherwise wake 25 times a second each.
    LibraryHost host (48000.0);
    auto& p = *host.processor;
    const auto& room = p.getSpatialWrapper();
    p.setBinauralProfile (identityProfileId);
    p.setSelectedHeadphones (headphonesId);
    host.settle (constant, VeldhallAudioProcessor::headphonesMode);

    const auto before = room.getWarmingWakeUps();
    const auto started = Clock::now();
    while (Clock::now() - started < std::chrono::milliseconds (2500))
    {
        host.block (constant);
        juce::Thread::sleep (1);
    }
    const auto seconds = std::chrono::duration<double> (Clock::now() - started).count();
    const auto wakeUps = room.getWarmingWakeUps() - before;
    std::printf ("[ measured ] headphones only: the warming thread woke %.1f times a second\n", (double) wakeUps / seconds);
    EXPECT_EQ (p.getCurrentRenderMode(), VeldhallAudioProcessor::headphonesMode);
    // Settling took over a second, so the wait has grown to 320 ms already.
    EXPECT_LE ((double) wakeUps, 1.0 + seconds / 0.32) << "in " << seconds << " s";
    EXPECT_EQ (room.getWarmingPasses(), 0u);
}

TEST (VeldhallAudioProcessorLibrary, WhileNothingOfItWouldBeHeardTheRestingSpaceIsNotKeptWarm)
{
    // Plugin State off, the host's bypass and an export's auto-bypass each keep the chain running
    // in headphone mode unheard, and a return to the space would not be heard either: nothing is
    // prefetched for it. Heard again, the space is kept warm.
    enum class Unheard
    {
        pluginStateOff,
        hostBypass,
        autoBypass,
    };
    const struct
    {
        const char* name;
        Unheard unheard;
    } cases[] {
        { "Plugin State off", Unheard::pluginStateOff },
        { "the host's bypass", Unheard::hostBypass },
        { "the auto-bypass of an export", Unheard::autoBypass },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LibraryHost host (48000.0);
        auto& p = *host.processor;
        const auto& room = p.getSpatialWrapper();
        p.setBinauralProfile (identityProfileId);
        p.setSelectedSpace (identitySpaceId);
        host.settle (constant, VeldhallAudioProcessor::spaceMode);

        auto* pluginState = p.publicTreeState.getParameter (kPublicParameterIDs[0]);
        auto* autoBypass = p.hiddenProcessor.privateTreeState.getParameter (kPrivateParameterIDs[2]);
        const auto setUnheard = [&] (bool unheard) {
            if (c.unheard == Unheard::pluginStateOff)
                pluginState->setValueNotifyingHost (unheard ? 0.0f : 1.0f);
            else if (c.unheard == Unheard::hostBypass)
                host.hostBypassed = unheard;
            else
            {
                autoBypass->setValueNotifyingHost (1.0f);
                p.setNonRealtime (unheard);
            }
        };
        setUnheard (true);
        p.setSelectedHeadphones (headphonesId);
        // Settling plays on for half a second of wall time after the switch: a dozen warm intervals.
        host.settle (constant, VeldhallAudioProcessor::headphonesMode);
        EXPECT_EQ (room.getWarmingPasses(), 0u);

        setUnheard (false);
        EXPECT_TRUE (testsupport::waitUntil (
            [&] {
                host.block (constant);
                return room.getWarmingPasses() > 0;
            },
            std::chrono::seconds (60), [] { juce::Thread::sleep (1); }));
    }
}

TEST (VeldhallAudioProcessorLibrary, TheSpaceIsKeptWarmOnlyWhileTheProcessorIsPreparedAtARateItPlays)
{
    // A host keeps released instances for as long as its project is open, and one made for a
    // scan is never prepared: neither may have a thread that wakes for nothing.
    LibraryTestEnvironment env;
    Tree tree (env);
    VeldhallAudioProcessor p;
    const auto& room = p.getSpatialWrapper();
    EXPECT_FALSE (room.isWarmingThreadRunning()) << "made";

    const struct
    {
        const char* name;
        std::function<void()> step;
        bool running;
    } steps[] {
        { "prepared", [&] { p.prepareToPlay (48000.0, blockSize); }, true },
        { "prepared again", [&] { p.prepareToPlay (48000.0, blockSize); }, true },
        { "released", [&] { p.releaseResources(); }, false },
        { "released again", [&] { p.releaseResources(); }, false },
        { "prepared after the release", [&] { p.prepareToPlay (48000.0, blockSize); }, true },
        { "prepared at a rate passed through", [&] { p.prepareToPlay (64000.0, blockSize); }, false },
        { "prepared at 96 kHz", [&] { p.prepareToPlay (96000.0, blockSize); }, true },
    };
    for (const auto& s : steps)
    {
        s.step();
        EXPECT_EQ (room.isWarmingThreadRunning(), s.running) << s.name;
    }
}

TEST (VeldhallAudioProcessorLibrary, AnEmptyLibrarySelectsNothingPlaysSilenceThenPassesThrough)
{
    LibraryHost host (48000.0, false);
    auto& p = *host.processor;
    EXPECT_EQ ((juce::int64) p.getNonParameterValue (0), 0);

    const auto first = host.block (constant);
    for (auto s : first)
        ASSERT_EQ (s, 0.0f);

    // +12 dB in, -6 dB through the renderer that passes, -1 dB out, the compensation's 0.562.
    EXPECT_NEAR (host.settle (constant, VeldhallAudioProcessor::spaceMode), 0.25f, 0.25f * 0.01f);
}

TEST (VeldhallAudioProcessorLibrary, CreateAndDestroyReadsNoRenderDataAndStartsNoLoader)
{
    // A host's plug-in scan makes and destroys an instance without ever preparing it.
    LibraryTestEnvironment env;
    Tree tree (env);

    auto loaderThreads = [] {
        int count = 0;
        for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
            if (task.getChildFile ("comm").loadFileAsString().startsWith ("SpatialAudioRen"))
                ++count;
        return count;
    };

    auto p = std::make_unique<VeldhallAudioProcessor>();
    ASSERT_NE ((juce::int64) p->getNonParameterValue (0), 0); // a space was selected
    EXPECT_EQ (loaderThreads(), 0);
    for (const auto space : { spaceId, otherSpaceId })
        for (const double rate : { 44100.0, 48000.0 })
            EXPECT_TRUE (p->getContentLibrary()->getRenderDataBlock (space, systemId, rate).isEmpty());
    p.reset();
    EXPECT_EQ (loaderThreads(), 0);
}

namespace
{
/** Space 16 with systems 161 (its default) and 162, both identity rooms. */
constexpr juce::int64 twoSystemSpaceId = 16, firstSystemId = 161, secondSystemId = 162;

void writeTwoSystemSpace (const LibraryTestEnvironment& env)
{
    auto s = space (twoSystemSpaceId);
    s.defaultPlaybackSystem = firstSystemId;
    s.playbackSystems[0].id = firstSystemId;
    auto second = s.playbackSystems[0];
    second.id = secondSystemId;
    second.name = "Nearfield";
    second.subFolder = "PS2";
    s.playbackSystems.push_back (second);
    const auto folder = Writer::writeSpace (env.userKind ("Spaces"), s);
    using Generator = adsp::RenderDataGenerator;
    for (const uint32_t rate : { 44100u, 48000u })
        for (const auto* sub : { "PS1", "PS2" })
        {
            const auto encoder = Generator::makeEncoder (Generator::makeIdentityEncoder (64, 4, 2, 1), rate, Generator::Form::tagged);
            ASSERT_TRUE (folder.getChildFile (juce::String (sub) + "/ENC_VST_" + juce::String (rate) + ".bin").replaceWithData (encoder.data(), encoder.size()));
        }
}
} // namespace

TEST (VeldhallAudioProcessorLibrary, ARestoredStateKeepsItsPlaybackSystemAlsoForTheSpaceAlreadyPlaying)
{
    LibraryHost host (48000.0, true, writeTwoSystemSpace);

    juce::MemoryBlock blob;
    {
        VeldhallAudioProcessor saved;
        saved.setBinauralProfile (identityProfileId);
        saved.setSelectedSpace (twoSystemSpaceId);
        saved.setSelectedPlaybackSystem (secondSystemId);
        saved.getStateInformation (blob);
    }

    auto& p = *host.processor;
    p.setBinauralProfile (identityProfileId);
    p.setSelectedSpace (twoSystemSpaceId);
    host.settle (constant, VeldhallAudioProcessor::spaceMode);
    ASSERT_EQ (p.getSpatialWrapper().getCurrentSpace(), twoSystemSpaceId);
    ASSERT_EQ ((juce::int64) p.getNonParameterValue (1), firstSystemId);

    p.setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_EQ ((juce::int64) p.getNonParameterValue (1), secondSystemId);
    EXPECT_EQ (p.getCurrentPlaybackSystem (twoSystemSpaceId), secondSystemId);

    // A system the space does not hold falls back to its default.
    auto xml = juce::parseXML (juce::String::fromUTF8 ((const char*) blob.getData() + 8, (int) blob.getSize() - 9));
    ASSERT_NE (xml, nullptr);
    xml->getChildByName ("NonParData")->setAttribute ("kSelectedSpacePlaybackSystem", "999");
    p.getPluginStateXML()->restoreStateFromXml (*xml);
    EXPECT_EQ ((juce::int64) p.getNonParameterValue (1), firstSystemId);
}

TEST (VeldhallAudioProcessorLibrary, DeletingAllContentLeavesNoDeletedCompensationSelected)
{
    LibraryHost host (48000.0);
    auto& p = *host.processor;
    p.setHeadphoneCompensation (compensationId);
    ASSERT_EQ ((juce::int64) p.getNonParameterValue (2), compensationId);

    p.deleteAllContent();
    EXPECT_EQ ((juce::int64) p.getNonParameterValue (0), 0);
    EXPECT_EQ ((juce::int64) p.getNonParameterValue (2), 0);
    EXPECT_EQ ((juce::int64) p.getNonParameterValue (3), 0);
    const auto saved = juce::JSON::parse (host.env.userRoot().getChildFile ("Settings/Settings.json"));
    EXPECT_EQ ((juce::int64) saved["user_headphone_compensation"], 0);
}

TEST (VeldhallAudioProcessorLibrary, AFreshlyInstalledDefaultSpaceIsSelectedOnlyWhileNoSpacePlays)
{
    LibraryTestEnvironment env;
    {
        // The first start with an empty library: nothing plays, the default space arrives.
        auto p = std::make_unique<VeldhallAudioProcessor>();
        ASSERT_EQ ((juce::int64) p->getNonParameterValue (0), 0);
        Tree tree (env);
        ASSERT_TRUE (p->getContentLibrary()->loadSpaceItem (tree.spaceFolder, true));

        p->selectDefaultSpaceIfIdle (spaceId, eDCHeadphones);
        EXPECT_EQ ((juce::int64) p->getNonParameterValue (0), 0);
        p->selectDefaultSpaceIfIdle (spaceId, eDCSpace);
        EXPECT_EQ ((juce::int64) p->getNonParameterValue (0), spaceId);
        p.reset();
        env.userRoot().deleteRecursively();
    }
    {
        // Another space plays: the default space is only added.
        auto p = std::make_unique<VeldhallAudioProcessor>();
        Tree tree (env);
        const auto library = p->getContentLibrary();
        ASSERT_TRUE (library->loadSpaceItem (tree.otherSpaceFolder, true));
        p->setSelectedSpace (otherSpaceId);
        ASSERT_TRUE (library->loadSpaceItem (tree.spaceFolder, true));

        p->selectDefaultSpaceIfIdle (spaceId, eDCSpace);
        EXPECT_EQ ((juce::int64) p->getNonParameterValue (0), otherSpaceId);
    }
}

TEST (VeldhallAudioProcessorLibrary, SelectionsAndStateRestoresMeetReloadsAndRemovalsOfTheSameSpace)
{
    // Run under ThreadSanitizer: a user selecting on one thread and a host restoring states on
    // another read the space's record (its playback systems) while the status handler's thread
    // reloads it from its folder and removes it, as refreshed previews do.
    LibraryHost host (48000.0, true, writeTwoSystemSpace);
    auto& p = *host.processor;
    const auto library = p.getContentLibrary();
    const auto spaceFolder = [&] {
        const auto spaces = library->getSpacesMap();
        return juce::File (spaces.find (twoSystemSpaceId)->second.folder);
    }();
    ASSERT_TRUE (spaceFolder.isDirectory());
    const auto pristine = host.env.userRoot().getSiblingFile ("pristine-space-" + juce::String (twoSystemSpaceId));
    ASSERT_TRUE (spaceFolder.copyDirectoryTo (pristine));

    juce::MemoryBlock blob;
    p.setBinauralProfile (identityProfileId);
    p.setSelectedSpace (twoSystemSpaceId);
    p.setSelectedPlaybackSystem (secondSystemId);
    p.getStateInformation (blob);

    std::atomic<bool> running { true };
    std::atomic<int> selections { 0 }, restores { 0 };
    std::thread user ([&] {
        for (int i = 0; running; ++i)
        {
            p.setSelectedSpace (twoSystemSpaceId);
            p.setSelectedPlaybackSystem (i % 2 == 0 ? firstSystemId : secondSystemId);
            ++selections;
        }
    });
    std::thread restoringHost ([&] {
        while (running)
        {
            p.setStateInformation (blob.getData(), (int) blob.getSize());
            ++restores;
        }
    });
    const testsupport::JoinOnExit joinThreads ({ &user, &restoringHost }, [&] { running = false; });

    // The status handler's part: the space's folder refreshed and loaded again, then the space
    // no longer offered, and back again.
    const juce::Array<juce::int64> offeredWithout { spaceId, otherSpaceId };
    for (int round = 0; round < 40; ++round)
    {
        if (! spaceFolder.isDirectory())
        {
            ASSERT_TRUE (pristine.copyDirectoryTo (spaceFolder));
        }
        p.spacesPreviewsReceived (juce::StringArray { spaceFolder.getFullPathName() }, { spaceId, otherSpaceId, twoSystemSpaceId });
        p.spacesPreviewsReceived ({}, offeredWithout);
    }
    // Both threads keep going a moment more, then the space comes back for good.
    juce::Thread::sleep (50);
    running = false;
    user.join();
    restoringHost.join();
    std::printf ("[ measured ] %d selections and %d restores met 40 reloads and removals\n", selections.load(), restores.load());
    EXPECT_GT (selections.load(), 0);
    EXPECT_GT (restores.load(), 0);

    ASSERT_TRUE (pristine.copyDirectoryTo (spaceFolder));
    ASSERT_TRUE (library->loadSpaceItem (spaceFolder, false));
    p.setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_EQ ((juce::int64) p.getNonParameterValue (0), twoSystemSpaceId);
    EXPECT_EQ ((juce::int64) p.getNonParameterValue (1), secondSystemId);
}

TEST (VeldhallAudioProcessorLibrary, WithContentLoadedNoBlockAllocatesOrLocksInAnyModeOrAcrossSwitches)
{
    // Every block of every switch, under the guard: a space pre-rendered and live, headphones,
    // the direct mode, a compensation and none, at a rate with and one without the converter.
    // The selections and the loads they start run outside it, as on a host's other threads.
    using testsupport::RealTimeGuard;
    for (const double rate : testsupport::casesForThisBuild<double> ({ 48000.0, 96000.0 }, { 1 }))
    {
        SCOPED_TRACE (rate);
        LibraryHost host (rate);
        auto& p = *host.processor;
        const auto noise = testsupport::seededNoise (1 << 14, 5, 0.25f);
        long allocations = 0, locks = 0, blocks = 0;

        // Until the mode plays with nothing switching (and in space mode the room exchanged
        // in), then a tenth of a second more.
        auto playUntilSettled = [&] (int mode) {
            const auto start = Clock::now();
            long settledBlocks = 0;
            while (settledBlocks * blockSize < (long) (rate * 0.1) && Clock::now() - start < std::chrono::seconds (60))
            {
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < blockSize; ++i)
                        host.buffer.setSample (ch, i, noise[(size_t) (host.position + i) % noise.size()]);
                host.position += blockSize;
                {
                    RealTimeGuard guard;
                    p.processBlock (host.buffer, host.midi);
                    allocations += guard.allocations();
                    locks += guard.locks();
                }
                ++blocks;
                const bool settled = p.getCurrentRenderMode() == mode && ! p.getHeadphoneCompensation().isSwitching()
                    && (mode != VeldhallAudioProcessor::headphonesMode || ! p.getHeadphoneSimulation().isSwitching())
                    && (mode != VeldhallAudioProcessor::spaceMode || p.getSpatialWrapper().getCurrentSpace() == identitySpaceId);
                settledBlocks = settled ? settledBlocks + 1 : 0;
                if (blocks % 16 == 0)
                    juce::Thread::sleep (1); // the loads run meanwhile
            }
            EXPECT_EQ (p.getCurrentRenderMode(), mode);
        };

        struct Step
        {
            const char* name;
            std::function<void()> select;
            int mode;
        };
        const Step steps[] {
            { "the space, pre-rendered", [&] { p.setBinauralProfile (identityProfileId); p.setSelectedSpace (identitySpaceId); }, VeldhallAudioProcessor::spaceMode },
            { "a compensation", [&] { p.setHeadphoneCompensation (compensationId); }, VeldhallAudioProcessor::spaceMode },
            { "headphones", [&] { p.setSelectedHeadphones (headphonesId); }, VeldhallAudioProcessor::headphonesMode },
            { "the space, live", [&] { p.setHeadtrackerOn (true); p.setSelectedSpace (identitySpaceId); }, VeldhallAudioProcessor::spaceMode },
            { "no compensation", [&] { p.setHeadphoneCompensation (0); }, VeldhallAudioProcessor::spaceMode },
            { "the direct mode", [&] { p.requestRenderMode (VeldhallAudioProcessor::directMode); }, VeldhallAudioProcessor::directMode },
            { "the space, pre-rendered again", [&] { p.setHeadtrackerOn (false); p.setHeadphoneCompensation (compensationId); p.setSelectedSpace (identitySpaceId); }, VeldhallAudioProcessor::spaceMode },
        };
        for (const auto& step : steps)
        {
            SCOPED_TRACE (step.name);
            step.select();
            playUntilSettled (step.mode);
        }
        EXPECT_GT (blocks, 100);
        EXPECT_EQ (allocations, 0);
        if (RealTimeGuard::countsLocks())
        {
            EXPECT_EQ (locks, 0);
        }
    }
}
