#pragma once

#include "processor/ParameterChangeFlags.h"
#include "processor/ParameterSpecs.h"

#include <juce_audio_processors/juce_audio_processors.h>

class AKPluginProcessorBase;

/**
    Holds the private parameter tree "privateParameters". It is a processor of its own so that
    its parameters stay out of the host's parameter list; it never processes audio.

    Thread contract: parameterChanged runs on whichever thread changed a parameter and only
    stores atomics (then forwards to the owner); the changed flags are exchanged by the
    editor on the message thread.
*/
class HiddenProcessor final : public juce::AudioProcessor,
                              public juce::AudioProcessorValueTreeState::Listener
{
public:
    template <typename Container>
    HiddenProcessor (AKPluginProcessorBase& ownerToUse, const Container& privateIDs)
        : HiddenProcessor (ownerToUse, ParameterSpecs (privateIDs))
    {
    }

    HiddenProcessor (AKPluginProcessorBase& ownerToUse, ParameterSpecs specs);
    ~HiddenProcessor() override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;

    // Inert processor operations.
    const juce::String getName() const override { return {}; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 0; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    ParameterSpecs parameterSpecs;
    juce::AudioProcessorValueTreeState privateTreeState;
    AKPluginProcessorBase* owner;
    ParameterChangeFlags parameterChangedFlags;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HiddenProcessor)
};
