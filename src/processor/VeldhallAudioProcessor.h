#pragma once

#include "AKPluginProcessorBase.h"

/**
    The plug-in's processor.

    Thread contract: processBlock runs on the host's real-time thread and neither allocates,
    locks, logs nor does I/O; everything else runs on the message thread or the host's state
    thread.
*/
class VeldhallAudioProcessor : public AKPluginProcessorBase
{
public:
    VeldhallAudioProcessor();
    ~VeldhallAudioProcessor() override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    juce::AudioProcessorEditor* createEditor() override;

    void createNonParameterDataManager() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeldhallAudioProcessor)
};
