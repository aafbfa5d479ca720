/*
 * Checks the editor base's polling of parameter-change flags, its bounds handling and what is
 * ready while a derived editor builds. RecordingEditor records each reported index and whether it
 * came from the private tree, and tick() runs one timer callback and returns what was reported.
 * The tests show how a tick reports. It reports only when anyParameterChanged is set, public flags
 * before private ones, each in index order, and each raised flag once. They also show that
 * built-in pictures and the embedded typeface are already usable inside the derived constructor.
 */
#include "ui/editor/AKPluginEditorBase.h"

#include "ui/toolkit/EmbeddedTypeface.h"

#include <gtest/gtest.h>

namespace
{
/** The processor base with nothing of its own but a fourth public flag, so a walk over a gap in
    the indices shows. */
struct MinimalProcessor final : AKPluginProcessorBase
{
    // try_emplace adds the flag at index 3 lowered, and leaves it untouched if the base already
    // made one there.
    MinimalProcessor() { parameterChangedFlags.try_emplace (3, false); }

    void createNonParameterDataManager() override {}
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
};

struct Change
{
    bool isPrivate;
    int index;
    bool operator== (const Change& other) const { return isPrivate == other.isPrivate && index == other.index; }
};

std::ostream& operator<< (std::ostream& out, const Change& change)
{
    return out << (change.isPrivate ? "private " : "public ") << change.index;
}

struct RecordingEditor final : AKPluginEditorBase
{
    explicit RecordingEditor (AKPluginProcessorBase& p)
        : AKPluginEditorBase (p),
          builtInPictureFoundWhileBuilding (getImagesContainer().getImage ("VELDHALL_ONOFF_png") != nullptr)
    {
        label.setText ("Aurelith 1096", juce::dontSendNotification);
        label.setFont (juce::Font (20.0f));
        label.setColour (juce::Label::textColourId, juce::Colours::white);
        label.setBounds (0, 0, 200, 40);
        addAndMakeVisible (label);
        // The editor gets the label's 200 x 40 size, so the snapshot compared later covers exactly
        // the label.
        setEditorBounds ({ 0, 0, 200, 40 });
    }

    void handleParameterChange (int index) override { changes.push_back ({ false, index }); }
    void handlePrivateParameterChange (int index) override { changes.push_back ({ true, index }); }
    void controlChanged (AKControlBase*, int) override {}

    /** One tick, returning what it reported. */
    std::vector<Change> tick()
    {
        changes.clear();
        // The timer is not running after construction, so these direct calls are the only polls
        // and each test controls when one happens.
        timerCallback();
        return changes;
    }

    const bool builtInPictureFoundWhileBuilding;
    juce::Label label;
    std::vector<Change> changes;
};

// This only raises the flag. The editor sees it at a later tick, and only once anyParameterChanged
// is also set.
void raise (ParameterChangeFlags& flags, int64_t index)
{
    flags.at (index).store (true);
}
}

TEST (AKPluginEditorBase, ReportsPublicThenPrivateChangesInIndexOrderOncePerTick)
{
    MinimalProcessor processor;
    RecordingEditor editor (processor);
    // Building the processor may already raise flags; this tick empties them so later expectations
    // start from nothing.
    editor.tick(); // whatever building the processor raised

    raise (processor.parameterChangedFlags, 3);
    raise (processor.parameterChangedFlags, 0);
    raise (processor.hiddenProcessor.parameterChangedFlags, 1);
    processor.anyParameterChanged = true;
    // The flags were raised as 3 then 0 but are reported as 0 then 3. Order follows the index, not
    // the order of raising, and the private flag comes after all public ones.
    EXPECT_EQ (editor.tick(), (std::vector<Change> { { false, 0 }, { false, 3 }, { true, 1 } }));
    // The reported flags were lowered, so a second tick finds nothing.
    EXPECT_TRUE (editor.tick().empty());

    // Without the any-flag nothing is looked at; the flags wait for it.
    raise (processor.parameterChangedFlags, 2);
    raise (processor.hiddenProcessor.parameterChangedFlags, 0);
    // The raised flags are not cleared by a tick without the any-flag; the next tick still reports
    // them.
    EXPECT_TRUE (editor.tick().empty());
    processor.anyParameterChanged = true;
    EXPECT_EQ (editor.tick(), (std::vector<Change> { { false, 2 }, { true, 0 } }));
}

TEST (AKPluginEditorBase, ParameterChangesOfBothTreesReachTheirHandlersOnce)
{
    MinimalProcessor processor;
    RecordingEditor editor (processor);
    editor.tick();

    auto* volume = processor.publicTreeState.getParameter ("Volume");
    auto* headroom = processor.hiddenProcessor.privateTreeState.getParameter ("SafeHeadroom");
    ASSERT_NE (volume, nullptr);
    ASSERT_NE (headroom, nullptr);
    // Two changes to Volume before a tick still give a single report, since a flag only records
    // that a change happened.
    volume->setValueNotifyingHost (0.7f);
    volume->setValueNotifyingHost (0.8f);
    headroom->setValueNotifyingHost (1.0f);

    const auto volumeIndex = processor.publicParameterSpecs.indexOf ("Volume");
    const auto headroomIndex = processor.privateParameterSpecs.indexOf ("SafeHeadroom");
    // The handlers receive each parameter's index in its own spec list, public or private.
    EXPECT_EQ (editor.tick(), (std::vector<Change> { { false, volumeIndex }, { true, headroomIndex } }));
    EXPECT_TRUE (editor.tick().empty());
}

TEST (AKPluginEditorBase, SetEditorBoundsTakesTheSizeAndKeepsThePosition)
{
    MinimalProcessor processor;
    RecordingEditor editor (processor);
    editor.setTopLeftPosition (5, 6);
    // The editor takes only the size; its position stays at 5, 6, while getEditorBounds returns
    // the whole rectangle it was given.
    editor.setEditorBounds ({ 10, 20, 300, 200 });
    EXPECT_EQ (editor.getBounds(), juce::Rectangle<int> (5, 6, 300, 200));
    EXPECT_EQ (editor.getEditorBounds(), juce::Rectangle<int> (10, 20, 300, 200));
}

TEST (AKPluginEditorBase, BuiltInPicturesAreThereBeforeTheDerivedEditorBuildsAndItsTextIsInInter)
{
    MinimalProcessor processor;
    RecordingEditor editor (processor);
    EXPECT_TRUE (editor.builtInPictureFoundWhileBuilding);
    EXPECT_FALSE (editor.isTimerRunning());
    // Building leaves the background unattached to any parent.
    EXPECT_EQ (editor.getBackground().getParentComponent(), nullptr);

    const auto shown = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);

    // The same label with the embedded typeface named outright.
    juce::Label reference;
    reference.setText (editor.label.getText(), juce::dontSendNotification);
    // The reference names the embedded typeface outright. If the editor's label drew in any other
    // face or size, some pixel would differ.
    reference.setFont (juce::Font (createEmbeddedTypeface()).withHeight (20.0f));
    reference.setColour (juce::Label::textColourId, juce::Colours::white);
    reference.setBounds (editor.label.getBounds());
    const auto expected = reference.createComponentSnapshot (reference.getLocalBounds(), true, 1.0f);

    int inked = 0;
    for (int y = 0; y < expected.getHeight(); ++y)
        for (int x = 0; x < expected.getWidth(); ++x)
        {
            // ASSERT stops at the first differing pixel, so a mismatch gives one message, not
            // thousands.
            ASSERT_EQ (shown.getPixelAt (x, y), expected.getPixelAt (x, y)) << x << ", " << y;
            inked += expected.getPixelAt (x, y).isTransparent() ? 0 : 1;
        }
    // Over 100 non-transparent pixels confirm that real text was compared, not two empty images.
    EXPECT_GT (inked, 100);
}
