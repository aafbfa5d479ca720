/*
 * Gives the processor an editor window of the fixed editor size that fills with one solid colour
 * and draws the product name centred in white.
 */
#include "ui/editor/VeldhallPlaceholderEditor.h"

#include "processor/VeldhallAudioProcessor.h"

VeldhallPlaceholderEditor::VeldhallPlaceholderEditor (juce::AudioProcessor& processor)
    : juce::AudioProcessorEditor (processor)
{
    setSize (editorWidth, editorHeight);
}

void VeldhallPlaceholderEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff161616));
    g.setColour (juce::Colours::white);
    g.setFont (28.0f);
    g.drawText ("Aurelith", getLocalBounds(), juce::Justification::centred);
}

juce::AudioProcessorEditor* VeldhallAudioProcessor::createEditor()
{
    // The host takes ownership of the returned editor.
    return new VeldhallPlaceholderEditor (*this);
}
