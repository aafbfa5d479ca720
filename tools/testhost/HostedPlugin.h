#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

/**
    A VST3 bundle loaded the way a DAW loads it: through JUCE's hosting, by the bundle's path.

    Thread contract: message thread only (VST3 needs its set-up, state and editor calls there);
    process() runs on the calling thread like a host's audio callback.
*/
class HostedPlugin
{
public:
    /** Loads the first effect class of the bundle; error text in errorMessage on failure. */
    static std::unique_ptr<HostedPlugin> load (const juce::File& bundle, double sampleRate, int blockSize, juce::String& errorMessage);

    const juce::PluginDescription& getDescription() const { return description; }
    juce::AudioPluginInstance& getInstance() { return *instance; }

    /** One more instance of the same class, as a DAW makes for another track; null with a
        message on failure. */
    std::unique_ptr<juce::AudioPluginInstance> createInstance (double sampleRate, int blockSize, juce::String& errorMessage);

    /** Hands the first instance over, so that its owner decides when it goes. */
    std::unique_ptr<juce::AudioPluginInstance> takeInstance() { return std::move (instance); }

    /** The host-visible parameter with that name, or null. */
    juce::AudioProcessorParameter* findParameter (const juce::String& name);

    /** Sets normalised values given as "Name=value" pairs; false with a message for an unknown name. */
    bool applyParameterSettings (const juce::StringArray& settings, juce::String& errorMessage);

    /** Sets values the host cannot see, given as "ID=plain value" pairs, in the plug-in's own
        stored state and restores it, as reopening a project saved with those values would;
        false with a message when the stored state holds no parameter of that ID. */
    bool applyStoredParameterSettings (const juce::StringArray& settings, juce::String& errorMessage);

    /** The instance's value of a non-parameter (such as "kSelectedEnvironment") in the state it
        gives its host; empty when its state holds none. */
    static juce::String storedNonParameterValue (juce::AudioPluginInstance& instance, const juce::String& key);

private:
    HostedPlugin() = default;

    juce::AudioPluginFormatManager formatManager;
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> instance;
};
