#pragma once

// The real processor with its status handler aimed at the stand-in service, and the real
// editor window on it. The window's own timer is stopped: a test ticks it by hand, with a clock
// it steps by hand. Thread contract: the test's (message) thread.

#include <gtest/gtest.h>

#include "service/ContentStatusHandlerTestSupport.h"

#include "contentfixtures/ContentFixtureWriter.h"
#include "processor/VeldhallAudioProcessor.h"
#include "processor/foundation/PersistanceSettingsHandler.h"
#include "ui/editor/VeldhallAudioProcessorEditor.h"
#include "ui/toolkit/AKComboBoxWithTag.h"
#include "ui/toolkit/AKTextButtonWithTag.h"

#include "support/WaitUntil.h"

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace editorwindow
{
using handler_test::StandInContentService;
using Clock = std::chrono::steady_clock;

inline bool waitUntil (const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds (20))
{
    return testsupport::waitUntil (condition, limit, [] { juce::MessageManager::getInstance()->runDispatchLoopUntil (5); });
}

/** A tagged button and a tagged combo box as the toolkit makes them. */
struct TaggedButton : AKTextButtonWithTag
{
    explicit TaggedButton (int tag) : AKTextButtonWithTag (tag) { setClickingTogglesState (true); }
};
struct TaggedComboBox : AKComboBoxWithTag
{
    explicit TaggedComboBox (int tag) : AKComboBoxWithTag (tag)
    {
        for (int id = 1; id <= 6; ++id)
            addItem ("item " + juce::String (id), id);
    }
};

class EditorWindowTest : public ::testing::Test
{
protected:
    EditorWindowTest() { handler_test::servePictures (service); }
    ~EditorWindowTest() override
    {
        editor.reset();
        processor.reset();
    }

    /** The service is reached, but the reachability target is closed: offline, no request. */
    ServiceConfiguration offline() const { return handler_test::configurationFor (service, test_support::unusedLoopbackPort()); }
    ServiceConfiguration online() const { return handler_test::configurationFor (service, reachable.port()); }

    /** Tokens.json of a logged-in user, written before the processor reads it. */
    void saveSession (const ServiceConfiguration& configuration)
    {
        handler_test::HandlerRig rig (environment, configuration);
        ASSERT_TRUE (rig.handler->saveTokens (handler_test::signedIn ("T1")).isEmpty());
    }

    /** The processor, its first start-up pass ended, then the window. */
    VeldhallAudioProcessorEditor& open (const ServiceConfiguration& configuration)
    {
        VeldhallAudioProcessor::useServiceConfigurationForTesting (&configuration);
        processor = std::make_unique<VeldhallAudioProcessor>();
        VeldhallAudioProcessor::useServiceConfigurationForTesting (nullptr);
        EXPECT_TRUE (waitUntil ([this] { return ! processor->isSyncRunning(); }));
        return reopen();
    }

    VeldhallAudioProcessorEditor& reopen()
    {
        editor.reset();
        editor.reset (dynamic_cast<VeldhallAudioProcessorEditor*> (processor->createEditor()));
        editor->stopTimer();
        editor->setClock ([this] { return now; });
        return *editor;
    }

    /** One tick, a second later on the editor's clock (so every throttle lets it through). */
    void tick()
    {
        now += 1001;
        editor->timerCallback();
    }

    /** A compensation installed in the processor's library. */
    void addCompensation (juce::int64 id, const juce::String& brand, const juce::String& name)
    {
        ContentFixtureWriter::Compensation c;
        c.id = id;
        c.brand = brand;
        c.name = name;
        const auto folder = ContentFixtureWriter::writeCompensation (environment.userKind ("Compensations"), c);
        ASSERT_TRUE (processor->getContentLibrary()->loadCompensationItem (folder));
    }

    PersistanceSettingsHandler& settings() { return *processor->getSettings(); }
    EditorFlags& flags() { return processor->editorFlags; }

    handler_test::Environment environment;
    StandInContentService service;
    test_support::ConnectionCountingPort reachable;
    std::unique_ptr<VeldhallAudioProcessor> processor;
    std::unique_ptr<VeldhallAudioProcessorEditor> editor;
    juce::int64 now = 100000;
};
} // namespace editorwindow
