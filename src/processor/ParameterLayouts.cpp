#include "processor/ParameterLayouts.h"

namespace ParameterLayouts
{
juce::AudioProcessorValueTreeState::ParameterLayout createPublicParameterLayout (const ParameterSpecs& specs)
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { specs.idAt (0), 1 }, "Plugin State", true));

    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { specs.idAt (1), 1 }, "Volume",
                                                             juce::NormalisableRange<float> (-24.0f, 24.0f, 0.0f, 1.0f, false),
                                                             0.0f,
                                                             juce::AudioParameterFloatAttributes().withLabel ("dB")));

    // The internal-state switch only marks the project as changed from inside the plug-in;
    // a host must never record automation for it. VST3 hosts refuse a parameter without a
    // title, so it has one; projects address it by its ID.
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { specs.idAt (2), 1 }, "Internal State",
                                                              juce::StringArray { juce::String(), juce::String() }, 0,
                                                              juce::AudioParameterChoiceAttributes().withAutomatable (false)));
    return layout;
}

juce::AudioProcessorValueTreeState::ParameterLayout createPrivateParameterLayout (const ParameterSpecs& specs)
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { specs.idAt (0), 1 }, "Selected View",
                                                              juce::StringArray { "Spaces", "Headphones", "News" }, 0));
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { specs.idAt (1), 1 }, "Safe headroom", false));
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { specs.idAt (2), 1 }, "Auto-bypass on render", true));
    return layout;
}
}
