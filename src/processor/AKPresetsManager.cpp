#include "AKPresetsManager.h"

AKPresetsManager::AKPresetsManager (AKPluginProcessorBase& processorToUse, juce::AudioProcessorValueTreeState& treeState)
    : processor (processorToUse), publicTreeState (treeState)
{
}

void AKPresetsManager::setCurrentPreset (const juce::File&, bool edited)
{
    const juce::ScopedLock sl (lock);
    presetEdited.store (edited);
}

juce::File AKPresetsManager::getCurrentPresetFile()
{
    const juce::ScopedLock sl (lock);
    return {};
}
