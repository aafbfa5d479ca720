// The real editor (through the processor's createEditor) opened and closed many times while
// the host plays audio, the processor's other threads raise every editor flag, and a host
// thread restores states and moves parameters: what a DAW does to a plug-in window. Run under
// the address and thread sanitizers, a race or a use after free between the editor's timer,
// its destruction and those threads shows up here.
#include "contentfixtures/ContentFixtureWriter.h"
#include "processor/VeldhallAudioProcessor.h"
#include "support/JoinOnExit.h"
#include "support/ScopedEnvironmentVariable.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
/** A library of one space (two playback systems), one headphones item, one binaural profile
    and a news item, so the editor has tiles, choosers and news to rebuild on each flag. */
void writeLibrary (const juce::File& libraryRoot)
{
    ContentFixtureWriter::Space space;
    ContentFixtureWriter::PlaybackSystem second;
    second.id = "102";
    second.name = "Surround";
    second.subFolder = "PS2";
    space.playbackSystems.push_back (second);
    ContentFixtureWriter::writeSpace (libraryRoot.getChildFile ("Spaces"), space);
    ContentFixtureWriter::writeHeadphones (libraryRoot.getChildFile ("Headphones"), {});
    ContentFixtureWriter::writeBinauralProfile (libraryRoot.getChildFile ("BinauralProfiles"), {});
    ContentFixtureWriter::writeNews (libraryRoot.getChildFile ("News"), {});
}

juce::RangedAudioParameter* parameter (juce::AudioProcessorValueTreeState& tree, const char* id)
{
    auto* p = tree.getParameter (id);
    EXPECT_NE (p, nullptr) << id;
    return p;
}
} // namespace

TEST (EditorStress, FiftyOpenCloseCyclesWhileAudioFlagsAndStatesRunOnOtherThreads)
{
    testsupport::TemporaryFolder temp;
    writeLibrary (temp.child ("Documents/ARNVEK/Aurelith"));
    testsupport::ScopedEnvironmentVariable documents { "AURELITH_DOCUMENTS_DIR", temp.child ("Documents").getFullPathName().toStdString() };
    testsupport::ScopedEnvironmentVariable factory { "AURELITH_FACTORY_CONTENT_DIR", temp.child ("Factory").getFullPathName().toStdString() };

    VeldhallAudioProcessor processor;
    constexpr int blockSize = 256;
    processor.setPlayConfigDetails (2, 2, 48000.0, blockSize);
    processor.prepareToPlay (48000.0, blockSize);

    auto* pluginState = parameter (processor.publicTreeState, "PluginState");
    auto* volume = parameter (processor.publicTreeState, "Volume");
    auto* safeHeadroom = parameter (processor.hiddenProcessor.privateTreeState, "SafeHeadroom");
    auto* selectedView = parameter (processor.hiddenProcessor.privateTreeState, "SelectedView");
    ASSERT_TRUE (pluginState != nullptr && volume != nullptr && safeHeadroom != nullptr && selectedView != nullptr);

    // Two states the host thread swaps: as made, and off with safe headroom on the news view.
    juce::MemoryBlock asMade, changed;
    processor.getStateInformation (asMade);
    pluginState->setValueNotifyingHost (0.0f);
    safeHeadroom->setValueNotifyingHost (1.0f);
    selectedView->setValueNotifyingHost (1.0f);
    processor.getStateInformation (changed);
    processor.setStateInformation (asMade.getData(), (int) asMade.getSize());

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 }, nonFinite { 0 };

    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        double phase = 0.0;
        while (! stop.load())
        {
            for (int i = 0; i < blockSize; ++i, phase += 0.13)
                for (int ch = 0; ch < 2; ++ch)
                    buffer.setSample (ch, i, 0.25f * (float) std::sin (phase));
            processor.processBlock (buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    if (! std::isfinite (buffer.getSample (ch, i)))
                        nonFinite.fetch_add (1);
            blocks.fetch_add (1);
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });

    // Every flag, as the status handler's threads and the processor raise them.
    std::thread flags ([&] {
        for (int round = 0; ! stop.load(); ++round)
        {
            processor.editorFlags.contentChanged.store (true);
            processor.editorFlags.selectionChanged.store (true);
            processor.setStartUpStatus ((round & 1) != 0, (round & 2) != 0);
            processor.notifyLoginChanged();
            processor.notifyUpdateAvailable();
            processor.editorFlags.addFailedDownloadStart (round % 5, { "no link" });
            std::this_thread::sleep_for (std::chrono::milliseconds (3));
        }
    });

    // A host restoring projects and automating on a thread of its own.
    std::thread host ([&] {
        juce::Random random (7);
        for (int round = 0; ! stop.load(); ++round)
        {
            const auto& state = (round & 1) != 0 ? changed : asMade;
            processor.setStateInformation (state.getData(), (int) state.getSize());
            for (int i = 0; i < 8; ++i)
            {
                volume->setValueNotifyingHost (random.nextFloat());
                pluginState->setValueNotifyingHost (random.nextBool() ? 1.0f : 0.0f);
                safeHeadroom->setValueNotifyingHost (random.nextBool() ? 1.0f : 0.0f);
                selectedView->setValueNotifyingHost ((float) random.nextInt (3) / 2.0f);
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    });
    const testsupport::JoinOnExit joinThreads ({ &audio, &flags, &host }, [&] { stop.store (true); });

    // Two or three timer ticks per window: each tick takes whatever the threads raised.
    constexpr int cycles = 50;
    int opened = 0;
    for (int cycle = 0; cycle < cycles; ++cycle)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        ASSERT_NE (editor, nullptr);
        ++opened;
        EXPECT_EQ (editor->getWidth(), 1096);
        EXPECT_EQ (editor->getHeight(), 632);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        editor.reset();
        // The processor must not keep a pointer to a closed window.
        EXPECT_EQ (processor.getActiveEditor(), nullptr);
    }

    stop.store (true);
    audio.join();
    flags.join();
    host.join();
    // What the threads left behind (flags, timers, async updates) lands on no window.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

    EXPECT_EQ (opened, cycles);
    EXPECT_GT (blocks.load(), cycles);
    EXPECT_EQ (nonFinite.load(), 0);
    processor.releaseResources();
}
