#include "dsp/wiring/HeadphoneSimulationDSP.h"

#include "content/VeldhallDCLoader.h"

HeadphoneSimulationDSP::HeadphoneSimulationDSP() : ConvolutionDSPBase (engineLatency)
{
    // JUCE's fixed-latency engine takes the next power of two of its block size as latency, so
    // it runs on 64-sample pieces of every host block.
    setEngineBlockSize (engineLatency);
    dryDelay.setDelay (float (engineLatency));
}

HeadphoneSimulationDSP::~HeadphoneSimulationDSP() = default;

void HeadphoneSimulationDSP::prepare (const juce::dsp::ProcessSpec& setup)
{
    ConvolutionDSPBase::prepare (setup);
    dryDelay.prepare ({ setup.sampleRate, setup.maximumBlockSize, 2 });
}

void HeadphoneSimulationDSP::reset()
{
    ConvolutionDSPBase::reset();
    dryDelay.reset();
}

void HeadphoneSimulationDSP::process (const juce::dsp::ProcessContextReplacing<float>& context)
{
    Stage stage;
    stage.dryLevel = 0.594f;
    stage.dryDelay = &dryDelay;
    processStage (context.getOutputBlock(), stage);
}

void HeadphoneSimulationDSP::setContentLibrary (VeldhallDCLoader* library)
{
    contentLibrary.store (library);
}

void HeadphoneSimulationDSP::selectHeadphones (juce::int64 identifier)
{
    if (contentLibrary.load() != nullptr)
        requestImpulseResponse (identifier);
}

bool HeadphoneSimulationDSP::copyImpulseResponse (juce::int64 identifier, double sampleRate,
                                                  juce::AudioBuffer<float>& response)
{
    response.setSize (0, 0);
    if (identifier == 0)
        return true;
    auto* library = contentLibrary.load();
    if (library == nullptr)
        return false;

    const auto view = library->getHeadphonesMap(); // the entry stays while it is copied
    const auto* entry = library->getHeadphones (identifier);
    if (entry == nullptr)
        return false;
    if (sampleRate == 44100.0)
        response.makeCopyOf (entry->impulseResponse44100);
    else if (sampleRate == 48000.0)
        response.makeCopyOf (entry->impulseResponse48000);
    return true;
}
