#pragma once

#include "testhost/HostAudioThread.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

/**
    One hosted instance's editor in a real window of its own, as a DAW shows a track's plug-in,
    with (when asked) a host thread playing audio through the instance from construction to
    destruction.

    Thread contract: message thread only (the audio thread it owns reads nothing of it).
*/
class HostedEditorWindow final : public juce::DocumentWindow
{
public:
    HostedEditorWindow (juce::AudioPluginInstance& instance, bool play);
    ~HostedEditorWindow() override;

    /** Makes the editor and shows it; prints its size and how long it took to make. */
    void openEditor();
    void closeEditor();

    /** The host's component that holds the plug-in's editor, or null while it is closed. */
    juce::Component* getHostedEditor() { return getContentComponent(); }
    juce::AudioPluginInstance& getInstance() noexcept { return instance; }
    /** Null when the window does not play. */
    HostAudioThread* getAudio() noexcept { return audio.get(); }
    int getBlocksAtLastOpen() const noexcept { return blocksAtLastOpen; }

private:
    juce::AudioPluginInstance& instance;
    std::unique_ptr<HostAudioThread> audio;
    int blocksAtLastOpen = 0;
};
