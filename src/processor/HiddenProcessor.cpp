/*
 * Registers itself as listener for every private parameter ID and keeps one changed flag per specs
 * index. Each change raises that parameter's flag and is then forwarded to the owner. The
 * destructor removes the listeners using the same ID list.
 */
#include "processor/HiddenProcessor.h"

#include "processor/AKPluginProcessorBase.h"
#include "processor/ParameterLayouts.h"

HiddenProcessor::HiddenProcessor (AKPluginProcessorBase& ownerToUse, ParameterSpecs specs)
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameterSpecs (std::move (specs)),
      privateTreeState (*this, nullptr, "privateParameters", ParameterLayouts::createPrivateParameterLayout (parameterSpecs)),
      owner (&ownerToUse)
{
    for (int i = 0; i < parameterSpecs.size(); ++i)
    {
        privateTreeState.addParameterListener (parameterSpecs.idAt (i), this);
        // One entry per index, so at() in parameterChanged finds a flag for every ID in the specs.
        parameterChangedFlags.try_emplace ((int64_t) i, false);
    }
}

HiddenProcessor::~HiddenProcessor()
{
    for (int i = 0; i < parameterSpecs.size(); ++i)
        privateTreeState.removeParameterListener (parameterSpecs.idAt (i), this);
}

void HiddenProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    // An ID missing from the specs raises no flag but is still forwarded.
    if (const auto index = parameterSpecs.indexOf (parameterID); index != -1)
        parameterChangedFlags.at ((int64_t) index).store (true);

    // Through the listener interface, so that an overriding handler of the owner sees private changes too.
    static_cast<juce::AudioProcessorValueTreeState::Listener*> (owner)->parameterChanged (parameterID, newValue);
}
