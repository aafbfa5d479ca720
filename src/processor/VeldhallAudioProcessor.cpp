#include "VeldhallAudioProcessor.h"

#include "NonParameterDataManager.h"
#include "VeldhallPlaceholderEditor.h"

VeldhallAudioProcessor::VeldhallAudioProcessor()
{
    createNonParameterDataManager();
    createPluginStateXML();
}

VeldhallAudioProcessor::~VeldhallAudioProcessor() = default;

bool VeldhallAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    // Later stages mix at most two channels, so wider buses would be overrun.
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();

    return (in == mono && out == mono) || (in == mono && out == stereo) || (in == stereo && out == stereo);
}

void VeldhallAudioProcessor::prepareToPlay (double, int) {}

void VeldhallAudioProcessor::releaseResources() {}

void VeldhallAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    const auto numInputs = getTotalNumInputChannels();
    const auto numOutputs = getTotalNumOutputChannels();
    const auto numSamples = buffer.getNumSamples();

    // A mono input feeds both sides of a stereo output.
    if (numInputs == 1 && numOutputs >= 2)
        buffer.copyFrom (1, 0, buffer, 0, 0, numSamples);
    else
        for (int ch = numInputs; ch < numOutputs; ++ch)
            buffer.clear (ch, 0, numSamples);
}

juce::AudioProcessorEditor* VeldhallAudioProcessor::createEditor()
{
    return new VeldhallPlaceholderEditor (*this);
}

void VeldhallAudioProcessor::createNonParameterDataManager()
{
    auto store = std::make_shared<NonParameterDataManager>();
    store->registerKeys();
    std::atomic_store (&nonParameterDataManager, std::shared_ptr<NonParameterDataManagerBase> (std::move (store)));
}
