/*
 * Exercises the processor base through two subclasses. BareProcessor stubs every pure method and
 * creates neither a store nor a state writer, so it shows what the base does when those are
 * absent. VeldhallAudioProcessor builds its own store. The checks cover the fixed answers the base
 * gives the framework, the public and private parameter layouts, which change flags each tree
 * raises, reading private values by index, and what the non-parameter accessors and
 * getStateInformation do with and without a store.
 */
#include "processor/AKPluginProcessorBase.h"
#include "processor/NonParameterDataManager.h"
#include "processor/VeldhallAudioProcessor.h"

#include <gtest/gtest.h>

namespace
{
/** The base on its own, with no store: what a derived processor sees before it makes one. */
struct BareProcessor final : AKPluginProcessorBase
{
    // Left empty, so the store stays unset and every store-dependent call falls back to its empty
    // result.
    void createNonParameterDataManager() override {}
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
};

// Goes through setValueNotifyingHost so the tree's listeners run as for a host change; a failed
// ASSERT_NE only leaves this helper, so an unknown id is reported and nothing is set.
void setNormalised (juce::AudioProcessorValueTreeState& tree, const char* id, float value)
{
    auto* p = tree.getParameter (id);
    ASSERT_NE (p, nullptr) << id;
    p->setValueNotifyingHost (value);
}

// Reads and clears each flag in the map's index order, so a second call in a row returns all
// false. With Volume at index 1, a Volume change reads back as { false, true, false }.
std::vector<bool> exchangeAll (ParameterChangeFlags& flags)
{
    std::vector<bool> seen;
    for (auto& [index, flag] : flags)
        seen.push_back (flag.exchange (false));
    return seen;
}
}

TEST (AKPluginProcessorBase, AnswersTheFrameworksFixedQuestions)
{
    BareProcessor p;
    EXPECT_EQ (p.getName(), "Aurelith");
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    for (int index : { 0, 1, -1, 42 })
        EXPECT_EQ (p.getProgramName (index), "Default");
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    // The base reports an empty folder; PresetProcessor in the presets tests overrides this.
    EXPECT_EQ (p.getSharedDataFolder(), juce::File());
}

TEST (AKPluginProcessorBase, ParameterLayoutsMatchTheirTables)
{
    BareProcessor p;

    struct Row
    {
        const char* id;
        const char* name;
        float defaultNormalised;
        int steps;
        bool automatable;
        const char* label;
    };
    // The step count 0x7fffffff is the framework's default for a continuous parameter, so Volume
    // is the only continuous row.
    const std::vector<Row> publicRows {
        { "PluginState", "Plugin State", 1.0f, 2, true, "" },
        { "Volume", "Volume", 0.5f, 0x7fffffff, true, "dB" },
        { "InternalState", "Internal State", 0.0f, 2, false, "" }
    };
    const std::vector<Row> privateRows {
        { "SelectedView", "Selected View", 0.0f, 3, true, "" },
        { "SafeHeadroom", "Safe headroom", 0.0f, 2, true, "" },
        { "AutoBypassRender", "Auto-bypass on render", 1.0f, 2, true, "" }
    };

    auto check = [] (juce::AudioProcessor& owner, juce::AudioProcessorValueTreeState& tree, const std::vector<Row>& rows, const char* type) {
        EXPECT_EQ (tree.state.getType().toString(), juce::String (type));
        ASSERT_EQ (owner.getParameters().size(), (int) rows.size());
        for (size_t i = 0; i < rows.size(); ++i)
        {
            auto* param = dynamic_cast<juce::RangedAudioParameter*> (owner.getParameters()[(int) i]);
            ASSERT_NE (param, nullptr);
            EXPECT_EQ (param->getParameterID(), juce::String (rows[i].id));
            EXPECT_EQ (param->getName (100), juce::String (rows[i].name));
            EXPECT_FLOAT_EQ (param->getDefaultValue(), rows[i].defaultNormalised) << rows[i].id;
            EXPECT_EQ (param->getNumSteps(), rows[i].steps) << rows[i].id;
            EXPECT_EQ (param->isAutomatable(), rows[i].automatable) << rows[i].id;
            EXPECT_EQ (param->getLabel(), juce::String (rows[i].label)) << rows[i].id;
            EXPECT_EQ (param->getVersionHint(), 1);
        }
    };
    check (p, p.publicTreeState, publicRows, "parameters");
    // The private tree belongs to hiddenProcessor, a separate processor, so p itself exposes only
    // the three public parameters.
    check (p.hiddenProcessor, p.hiddenProcessor.privateTreeState, privateRows, "privateParameters");

    auto& volume = *p.publicTreeState.getParameter ("Volume");
    // A -24..24 dB range with skew 1 maps normalised n to -24 + 48n, so 0.25 gives -12 and the 0.5
    // default gives 0 dB.
    EXPECT_FLOAT_EQ (volume.convertFrom0to1 (0.0f), -24.0f);
    EXPECT_FLOAT_EQ (volume.convertFrom0to1 (1.0f), 24.0f);
    EXPECT_FLOAT_EQ (volume.convertFrom0to1 (0.25f), -12.0f); // skew 1: linear

    auto* view = dynamic_cast<juce::AudioParameterChoice*> (p.hiddenProcessor.privateTreeState.getParameter ("SelectedView"));
    ASSERT_NE (view, nullptr);
    EXPECT_EQ (view->choices, juce::StringArray ({ "Spaces", "Headphones", "News" }));
    auto* internal = dynamic_cast<juce::AudioParameterChoice*> (p.publicTreeState.getParameter ("InternalState"));
    ASSERT_NE (internal, nullptr);
    EXPECT_EQ (internal->choices, juce::StringArray ({ "", "" }));
}

TEST (AKPluginProcessorBase, ChangesRaiseTheirOwnFlagsOnly)
{
    BareProcessor p;
    // Construction leaves the shared flag raised, so it and the per-index flags are cleared first.
    EXPECT_TRUE (p.anyParameterChanged.exchange (false)); // true from construction
    exchangeAll (p.parameterChangedFlags);

    setNormalised (p.publicTreeState, "Volume", 0.75f);
    EXPECT_TRUE (p.anyParameterChanged.exchange (false));
    EXPECT_EQ (exchangeAll (p.parameterChangedFlags), (std::vector<bool> { false, true, false }));
    EXPECT_EQ (exchangeAll (p.hiddenProcessor.parameterChangedFlags), (std::vector<bool> { false, false, false }));

    // A private change raises the same anyParameterChanged as a public one, but only the private
    // tree's own flag, here index 0 for SelectedView.
    setNormalised (p.hiddenProcessor.privateTreeState, "SelectedView", 1.0f);
    EXPECT_TRUE (p.anyParameterChanged.exchange (false));
    EXPECT_EQ (exchangeAll (p.parameterChangedFlags), (std::vector<bool> { false, false, false }));
    EXPECT_EQ (exchangeAll (p.hiddenProcessor.parameterChangedFlags), (std::vector<bool> { true, false, false }));
    EXPECT_FALSE (p.anyParameterChanged.load());
}

TEST (AKPluginProcessorBase, PrivateValuesByIndex)
{
    BareProcessor p;
    // Index 1 is SafeHeadroom with default 0; index 2 is AutoBypassRender with default 1, so the
    // two can be told apart.
    EXPECT_EQ (p.getPrivateParameterValue (1), 0.0f);
    setNormalised (p.hiddenProcessor.privateTreeState, "SafeHeadroom", 1.0f);
    EXPECT_EQ (p.getPrivateParameterValue (1), 1.0f);
    EXPECT_EQ (p.getPrivateParameterValue (2), 1.0f);
    for (int outside : { 3, -1, 100 })
        EXPECT_EQ (p.getPrivateParameterValue (outside), 0.0f) << outside;
}

TEST (AKPluginProcessorBase, NonParameterValuesNeedAStore)
{
    BareProcessor bare;
    // With no store, reads give a void var and writes are dropped.
    EXPECT_TRUE (bare.getNonParameterValue (0).isVoid());
    bare.setNonParameterValue (0, (juce::int64) 7);
    EXPECT_TRUE (bare.getNonParameterValue (0).isVoid());

    juce::MemoryBlock blob;
    bare.getStateInformation (blob);
    EXPECT_EQ (blob.getSize(), 0u); // no state writer, nothing written

    // This processor builds its own store, so a value wider than 32 bits round-trips whole.
    VeldhallAudioProcessor p;
    EXPECT_EQ ((juce::int64) p.getNonParameterValue (0), 0);
    p.setNonParameterValue (0, (juce::int64) 1234567890123);
    EXPECT_EQ ((juce::int64) p.getNonParameterValue (0), 1234567890123);
}
