// The processor's tests link no editor library, which is where the plug-in's createEditor
// lives; here the processor has no window to make.
#include "processor/VeldhallAudioProcessor.h"

juce::AudioProcessorEditor* VeldhallAudioProcessor::createEditor()
{
    return nullptr;
}
