#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

class AKPluginProcessorBase;

/**
    The processor base's preset facility: the current preset and whether it was edited since.

    Thread contract: setPresetEdited and isPresetEdited may be called from any thread (an
    atomic); everything else under the manager's lock, which the same thread may take again.
*/
class AKPresetsManager
{
public:
    AKPresetsManager (AKPluginProcessorBase& processorToUse, juce::AudioProcessorValueTreeState& treeState);
    virtual ~AKPresetsManager() = default;

    void setPresetEdited() { presetEdited.store (true); }
    bool isPresetEdited() const { return presetEdited.load(); }

    /** Makes the listed preset of that file current, if listed, and sets the edited mark. */
    void setCurrentPreset (const juce::File& presetFile, bool edited);
    /** The current preset's file, or an empty file when there is none. */
    juce::File getCurrentPresetFile();

private:
    AKPluginProcessorBase& processor;
    juce::AudioProcessorValueTreeState& publicTreeState;
    int currentPresetIndex = 0;
    juce::CriticalSection lock;
    std::atomic<bool> presetEdited { false };
};
