#include "dsp/wiring/HeadphoneCompensationDSP.h"

#include "content/VeldhallDCLoader.h"

HeadphoneCompensationDSP::HeadphoneCompensationDSP() : ConvolutionDSPBase (0)
{
    // Silent until the first switch has reached its bottom: the stage fades in from nothing.
    outputGain.setGainLinear (0.0f);
}

HeadphoneCompensationDSP::~HeadphoneCompensationDSP() = default;

void HeadphoneCompensationDSP::loadImpulseResponse (juce::int64 identifier)
{
    outputGain.setGainLinear (identifier != 0 ? 1.0f : gainForIdentifierZero);
    ConvolutionDSPBase::loadImpulseResponse (identifier);
}

void HeadphoneCompensationDSP::process (const juce::dsp::ProcessContextReplacing<float>& context)
{
    Stage stage;
    stage.dryLevel = 0.594f;
    stage.outputGain = &outputGain;
    processStage (context.getOutputBlock(), stage);
}

void HeadphoneCompensationDSP::setContentLibrary (VeldhallDCLoader* library)
{
    contentLibrary.store (library);
}

void HeadphoneCompensationDSP::selectCompensation (juce::int64 identifier)
{
    if (contentLibrary.load() != nullptr)
        requestImpulseResponse (identifier);
}

bool HeadphoneCompensationDSP::copyImpulseResponse (juce::int64 identifier, double sampleRate,
                                                    juce::AudioBuffer<float>& response)
{
    response.setSize (0, 0);
    if (identifier == 0)
        return true;
    auto* library = contentLibrary.load();
    if (library == nullptr)
        return false;

    const auto view = library->getCompensationsMap(); // the entry stays while it is copied
    const auto* entry = library->getCompensation (identifier);
    if (entry == nullptr)
        return false;
    if (sampleRate == 44100.0)
        response.makeCopyOf (entry->impulseResponse44100);
    else if (sampleRate == 48000.0)
        response.makeCopyOf (entry->impulseResponse48000);
    return true;
}
