#pragma once

#include "processor/ParameterSpecs.h"

#include <juce_audio_processors/juce_audio_processors.h>

/**
    The two parameter layouts of the plug-in. Parameter k takes the ID at index k of the specs
    (an empty ID when the specs are shorter).
*/
namespace ParameterLayouts
{
/** "parameters": what the host sees and automates. */
juce::AudioProcessorValueTreeState::ParameterLayout createPublicParameterLayout (const ParameterSpecs& specs);

/** "privateParameters": bound to editor controls, never shown to the host. */
juce::AudioProcessorValueTreeState::ParameterLayout createPrivateParameterLayout (const ParameterSpecs& specs);
}
