#pragma once

#include "processor/HiddenProcessor.h"
#include "processor/ParameterChangeFlags.h"
#include "processor/ParameterSpecs.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

class AKPluginStateXML;
class AKPresetsManager;
class NonParameterDataManagerBase;

/**
    In-house base of the plug-in's processor: owns the public parameter tree "parameters" and,
    through HiddenProcessor, the private tree "privateParameters"; answers the framework's fixed
    questions; wraps the state writer's tree in the host's state blob.

    Thread contract:
    - parameterChanged runs on whichever thread changed a parameter (host automation, audio,
      message or state-restoring thread). It only stores atomics into flags that exist from
      construction on, the presets manager's edited mark among them; it takes no lock.
    - The editor polls the flags on the message thread: exchange anyParameterChanged with
      false; if it was true, exchange each flag of parameterChangedFlags in ascending order,
      then each flag of hiddenProcessor.parameterChangedFlags.
    - The shared objects (state writer, presets manager, store) are copied before use, so a
      replacement on another thread never frees an object in use.
*/
class AKPluginProcessorBase : public juce::AudioProcessor,
                              public juce::AudioProcessorValueTreeState::Listener,
                              public juce::Timer
{
public:
    AKPluginProcessorBase();
    ~AKPluginProcessorBase() override;

    // ---- Fixed answers to the framework ------------------------------------------------------
    const juce::String getName() const override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    // ---- In-house operations -----------------------------------------------------------------
    /** Applies the non-parameter values to the processor; the base does nothing. */
    virtual void applyNonParameterData (bool afterStateRestore);
    virtual void createNonParameterDataManager() = 0;
    virtual void createPluginStateXML();
    virtual std::shared_ptr<AKPluginStateXML> getPluginStateXML();
    virtual void createPresetsManager();
    /** Where shared presets are installed; an empty file on systems other than Windows and macOS. */
    virtual juce::File getSharedDataFolder();
    /** The timer's work; the base never starts the timer. */
    virtual void onTimer();

    /** True while the state writer replaces the parameter trees from a saved state or a preset.
        Couplings between parameters (one parameter pushing another) must stand aside then:
        the saved values are already consistent, and the order in which the framework sets
        them would otherwise let a coupling overwrite a value that is restored later. */
    bool isRestoringParameters() const noexcept { return restoringParameters.load() > 0; }

    /** Called once both trees of a restored state are in place, after isRestoringParameters()
        went back to false and before the preset mark and the non-parameter values are applied.
        The derived processor settles whatever depends on the restored values; the base does
        nothing. */
    virtual void parametersRestored();

    /** Marks the span in which the state writer replaces the parameter trees. */
    struct ScopedParameterRestore
    {
        explicit ScopedParameterRestore (AKPluginProcessorBase& p) : owner (p) { ++owner.restoringParameters; }
        ~ScopedParameterRestore() { --owner.restoringParameters; }
        AKPluginProcessorBase& owner;
        JUCE_DECLARE_NON_COPYABLE (ScopedParameterRestore)
    };

    // ---- Access for the derived processor and the editor ------------------------------------
    juce::var getNonParameterValue (unsigned int index);
    void setNonParameterValue (unsigned int index, const juce::var& value);
    /** Normalised value (0..1) of a private parameter by index, 0 when there is none. */
    float getPrivateParameterValue (int index);

    void parameterChanged (const juce::String& parameterID, float newValue) override;

    std::shared_ptr<AKPresetsManager> getPresetsManager() const { return std::atomic_load (&presetsManager); }
    std::shared_ptr<NonParameterDataManagerBase> getNonParameterDataManager() const { return std::atomic_load (&nonParameterDataManager); }

    ParameterSpecs publicParameterSpecs;
    juce::AudioProcessorValueTreeState publicTreeState;
    HiddenProcessor hiddenProcessor;
    ParameterSpecs& privateParameterSpecs;

protected:
    void timerCallback() override;

    std::shared_ptr<AKPluginStateXML> pluginStateXML;
    std::shared_ptr<AKPresetsManager> presetsManager;
    std::shared_ptr<NonParameterDataManagerBase> nonParameterDataManager;

public:
    ParameterChangeFlags parameterChangedFlags;
    std::atomic<bool> anyParameterChanged { true };

    /** The presets manager's edited mark (see AKPresetsManager). It lives here so that
        parameterChanged, which may run on the audio thread, marks it with one atomic store:
        reaching the manager through its shared pointer would take the library's lock for
        atomic shared-pointer access. A new manager starts it at false; without a manager
        nobody reads it. */
    std::atomic<bool> presetEditedMark { false };

private:
    std::atomic<int> restoringParameters { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AKPluginProcessorBase)
};
