#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/**
    Stands in for the plug-in's editor window until the real one exists: the window's size
    and the product's name. Its source also defines VeldhallAudioProcessor::createEditor.

    Thread contract: message thread only.
*/
class VeldhallPlaceholderEditor final : public juce::AudioProcessorEditor
{
public:
    explicit VeldhallPlaceholderEditor (juce::AudioProcessor& processor);

    void paint (juce::Graphics& g) override;

    static constexpr int editorWidth = 1096;
    static constexpr int editorHeight = 632;
};
