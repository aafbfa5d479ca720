#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <map>
#include <memory>

class AKPluginProcessorBase;

/**
    The processor base's preset facility: the list of presets found in the presets folder,
    the current preset and whether it was edited since, loading a preset into the processor
    and saving the processor's state as a preset file. A preset file is a plug-in state tree
    inside a "PlugInPreset" root that says whether the preset came with the product.

    Relative preset names use the platform's path separator ("Rock/Live" on Linux).
    When it is made and the user's presets folder does not exist yet, the presets installed
    in the shared data folder are copied there.

    Thread contract: setPresetEdited and isPresetEdited may be called from any thread (an
    atomic that the processor keeps; its parameter listener marks it on whatever thread
    changed a parameter). The list and the current index are guarded by `lock`, which the same thread
    may take again. The lock is never held while calling into the processor or the state
    writer, so a restore that calls back setCurrentPreset, or a parameter listener running on
    another thread, can never deadlock against it.
*/
class AKPresetsManager
{
public:
    /** Save results. */
    enum SaveResult
    {
        saved = 0,
        targetExists = 1,
        noStateWriter = 3,
        writeFailed = 4
    };

    AKPresetsManager (AKPluginProcessorBase& processorToUse, juce::AudioProcessorValueTreeState& treeState);
    /** The same on another presets folder (tests, tools). */
    AKPresetsManager (AKPluginProcessorBase& processorToUse, juce::AudioProcessorValueTreeState& treeState,
                      const juce::File& presetsFolderToUse);
    virtual ~AKPresetsManager() = default;

    /** Rebuilds the preset list from the presets folder. */
    void reloadPresets();
    /** Applies the listed preset of that index; false for an index not in the list. */
    virtual bool loadPreset (int index);
    /** Saves the processor's state as a preset file; one of SaveResult. */
    virtual int savePreset (const juce::File& target, bool overwrite);

    /** Makes the listed preset of that file current, if listed, and sets the edited mark. */
    void setCurrentPreset (const juce::File& presetFile, bool edited);
    /** The current preset's file, or an empty file when there is none. */
    juce::File getCurrentPresetFile();

    bool isPresetEdited() const { return presetEdited.load(); }
    void setPresetEdited() { presetEdited.store (true); }

    /** Sets every parameter of the processor to its default and forgets the current preset. */
    bool resetToDefaults();

    // ---- The list, for display --------------------------------------------------------------
    int getCurrentPresetIndex();
    /** Index -> relative name, file name without extension, folder, built-in mark. */
    std::map<int, juce::String> getPresetNames();
    std::map<int, juce::String> getPresetDisplayNames();
    std::map<int, juce::String> getPresetFolders();
    std::map<int, bool> getPresetBuiltIn();

    const juce::File& getPresetsFolder() const { return presetsFolder; }

    static constexpr int maxSubfolderDepth = 2;

private:
    /** The relative name of a preset file: its path below the presets folder without ".xml". */
    juce::String relativeNameOf (const juce::File& presetFile) const;
    void copySharedPresetsIfFolderIsNew();

    AKPluginProcessorBase& processor;
    juce::AudioProcessorValueTreeState& publicTreeState;
    const juce::File presetsFolder;

    int currentPresetIndex = 0;
    std::map<int, juce::String> presetNames;
    std::map<int, juce::String> presetDisplayNames;
    std::map<int, juce::String> presetFolders;
    std::map<int, bool> presetBuiltIn;
    std::map<juce::String, int> presetIndexByName;
    std::map<int, std::shared_ptr<const juce::XmlElement>> presetStates;

    const juce::String subfolderSeparator;
    juce::CriticalSection lock;
    // Kept by the processor, whose parameter listener sets it without going through the manager.
    std::atomic<bool>& presetEdited;

    JUCE_DECLARE_NON_COPYABLE (AKPresetsManager)
};
