/*
 * Wires the base's click-free convolution switch to the library's compensation entries. A
 * selection posts a copied filter through the base. At the bottom of the fade, the swap also sets
 * the output gain. Each block then runs the base stage with that gain and no dry delay.
 */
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
    // The gain is set before the swap, while only the dry signal sounds, so the new gain and the
    // new filter start together at the fade-in. Identifier 0 passes the signal at 0.562; any
    // filter plays at 1.
    outputGain.setGainLinear (identifier != 0 ? 1.0f : gainForIdentifierZero);
    ConvolutionDSPBase::loadImpulseResponse (identifier);
}

void HeadphoneCompensationDSP::process (const juce::dsp::ProcessContextReplacing<float>& context)
{
    // No dry delay is needed: the engine latency is 0, so the dry and convolved signals already
    // line up during a fade.
    Stage stage;
    stage.dryLevel = 0.594f;
    stage.outputGain = &outputGain;
    processStage (context.getOutputBlock(), stage);
}

void HeadphoneCompensationDSP::selectCompensation (juce::int64 identifier)
{
    requestFromLibrary (identifier);
}

bool HeadphoneCompensationDSP::copyImpulseResponse (juce::int64 identifier, double sampleRate,
                                                    juce::AudioBuffer<float>& response)
{
    // The guard from getCompensationsMap stays alive while the entry from getCompensation is
    // copied.
    return copyLibraryResponse (
        identifier, sampleRate, response, [] (const VeldhallDCLoader& library) { return library.getCompensationsMap(); },
        [] (VeldhallDCLoader& library, juce::int64 id) { return library.getCompensation (id); });
}
