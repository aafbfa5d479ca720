// The plug-in's entry: JUCE's VST3 wrapper asks this for the processor.
#include "processor/VeldhallAudioProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VeldhallAudioProcessor();
}
