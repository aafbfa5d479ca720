/*
 * Wires the base's click-free convolution switch to the library's headphone entries, using a
 * 64-sample engine latency. The stage's own delay line holds the dry signal back by that latency.
 * It is prepared and reset alongside the base, so both paths stay in step.
 */
#include "dsp/wiring/HeadphoneSimulationDSP.h"

#include "content/VeldhallDCLoader.h"

HeadphoneSimulationDSP::HeadphoneSimulationDSP() : ConvolutionDSPBase (engineLatency)
{
    // The delay is set once here. The base never changes it, since the engine latency is fixed
    // whatever the response.
    dryDelay.setDelay (float (engineLatency));
}

HeadphoneSimulationDSP::~HeadphoneSimulationDSP() = default;

void HeadphoneSimulationDSP::prepare (const juce::dsp::ProcessSpec& setup)
{
    ConvolutionDSPBase::prepare (setup);
    // Two channels, to match the base's stereo stage rather than setup's channel count.
    dryDelay.prepare ({ setup.sampleRate, setup.maximumBlockSize, 2 });
}

void HeadphoneSimulationDSP::reset()
{
    ConvolutionDSPBase::reset();
    // Clearing the dry history together with the engine's keeps both paths restarting from silence
    // at the same moment.
    dryDelay.reset();
}

void HeadphoneSimulationDSP::process (const juce::dsp::ProcessContextReplacing<float>& context)
{
    Stage stage;
    // No output gain is set here; that field belongs to the compensation stage.
    stage.dryLevel = 0.594f;
    stage.dryDelay = &dryDelay;
    processStage (context.getOutputBlock(), stage);
}

void HeadphoneSimulationDSP::selectHeadphones (juce::int64 identifier)
{
    requestFromLibrary (identifier);
}

bool HeadphoneSimulationDSP::copyImpulseResponse (juce::int64 identifier, double sampleRate,
                                                  juce::AudioBuffer<float>& response)
{
    // The guard from getHeadphonesMap stays alive while the entry from getHeadphones is copied.
    return copyLibraryResponse (
        identifier, sampleRate, response, [] (const VeldhallDCLoader& library) { return library.getHeadphonesMap(); },
        [] (VeldhallDCLoader& library, juce::int64 id) { return library.getHeadphones (id); });
}
