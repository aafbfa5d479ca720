// The render step at the internal rate: the selected renderer, the fade between render modes,
// the headphone compensation and the output gain.
#include "processor/VeldhallAudioProcessor.h"

#include "processor/VeldhallAudioProcessorInternals.h"

using namespace VeldhallAudioProcessorInternals;

void VeldhallAudioProcessor::processChunk (juce::dsp::AudioBlock<float> hostBlock, bool stereoInput)
{
    // The chain carries two channels and runs in place. A host block with two channels is that
    // place; a narrower one is widened in dryBuffer and its channel written back at the end.
    const auto length = hostBlock.getNumSamples();
    const bool inPlace = hostBlock.getNumChannels() >= (size_t) numWorkChannels;
    auto chain = inPlace ? hostBlock.getSubsetChannelBlock (0, (size_t) numWorkChannels)
                         : juce::dsp::AudioBlock<float> (dryBuffer).getSubBlock (0, length);
    if (! inPlace)
    {
        chain.clear();
        if (hostBlock.getNumChannels() == 1)
            chain.getSingleChannelBlock (0).copyFrom (hostBlock);
    }
    else if (! stereoInput)
    {
        chain.getSingleChannelBlock (1).clear(); // a mono input feeds the left side only
    }

    volumeGain.process (juce::dsp::ProcessContextReplacing<float> (chain));
    dryWetMixer->pushDrySamples (chain);
    inputGain.process (juce::dsp::ProcessContextReplacing<float> (chain));

    // The converter keeps the internal-rate block in its own buffer, where the render step
    // works on it before the converter interpolates it back into the chain.
    auto internal = resampling ? rateConverter->processSamplesDown (chain) : chain;
    renderStep (internal, stereoInput ? 2 : 1);
    if (resampling)
        rateConverter->processSamplesUp (chain);

    if (! inPlace && hostBlock.getNumChannels() == 1)
        hostBlock.copyFrom (chain.getSingleChannelBlock (0));
    dryWetMixer->mixWetSamples (hostBlock);
}

void VeldhallAudioProcessor::renderDirect (juce::dsp::AudioBlock<float> block)
{
    directRenderer.process (block);
    directGain.process (juce::dsp::ProcessContextReplacing<float> (block));
}

void VeldhallAudioProcessor::renderBlock (int mode, juce::dsp::AudioBlock<float> block, int hostChannels) noexcept
{
    // While another mode is heard, the room's memory is kept warm off this thread: coming back
    // to it then costs no more than a reset of a playing room.
    if (mode != spaceMode && warmsRestingRoom)
        spatialWrapper.rest();

    if (mode == spaceMode)
    {
        float* channels[numWorkChannels] = { block.getChannelPointer (0), block.getChannelPointer (1) };
        wrapperSwitched = false;
        spatialWrapper.process (channels, channels, hostChannels, (int) block.getNumSamples());
        // The latency stays: every slot of the renderer lags the same fixed number of samples.
        spatialWrapper.takeRendererSwitched();
        if (wrapperSwitched)
        {
            compensationResetRequested.store (false);
            headphoneCompensation.reset();
        }
    }
    else if (mode == headphonesMode)
    {
        // A mono track is heard in both earpieces, as the room renderer plays it from the centre.
        if (hostChannels == 1)
            block.getSingleChannelBlock (1).copyFrom (block.getSingleChannelBlock (0));
        headphoneSimulation.process (juce::dsp::ProcessContextReplacing<float> (block));
        headphonesDelay.process (juce::dsp::ProcessContextReplacing<float> (block));
    }
    else
    {
        renderDirect (block);
    }
}

void VeldhallAudioProcessor::resetRendererOf (int mode) noexcept
{
    // An idle renderer keeps what it last heard; coming back it must not play that again.
    if (mode == spaceMode)
        spatialWrapper.reset();
    else if (mode == headphonesMode)
    {
        headphoneSimulation.reset();
        headphonesDelay.reset();
    }
    else
        directRenderer.reset();
}

void VeldhallAudioProcessor::startInMode (int mode, float outputGainDecibelsOfMode) noexcept
{
    // Nothing has been heard since the chain was prepared or reset, so there is nothing to fade
    // from: the mode asked for plays from the first sample, at its own gain. Otherwise an export
    // would open with the mode the processor was made in, and so would a session.
    renderStepRan = true;
    currentRenderMode = mode;
    currentRenderModeForReaders.store (mode);
    modeFadeStarted = false;
    modeFadeIn = false;
    modeFadeInDelay = 0;
    modeFade.setCurrentAndTargetValue (1.0);
    outputGain.setGainDecibels (outputGainDecibelsOfMode);
    outputGain.reset();
}

void VeldhallAudioProcessor::renderStep (juce::dsp::AudioBlock<float> block, int hostChannels) noexcept
{
    // The selection writes the mode before the gain, so a new gain is never seen here without
    // its mode.
    const auto wantedOutputGain = outputGainDecibels.load();
    const auto requested = requestedRenderMode.load();
    if (! renderStepRan)
        startInMode (requested, wantedOutputGain);
    renderBlock (currentRenderMode, block, hostChannels);

    // A fade once begun runs to its bottom, even when the request returns to the current mode.
    const bool changingMode = currentRenderMode != requested || modeFadeStarted;
    bool switched = false;
    // Each mode plays at its own output gain: the new mode's waits for the silence at the bottom
    // of the fade, any other change ramps.
    if (! changingMode)
        outputGain.setGainDecibels (wantedOutputGain);
    else
    {
        if (! modeFadeStarted)
        {
            modeFadeStarted = true;
            modeFade.setCurrentAndTargetValue (1.0);
            modeFade.setTargetValue (0.0);
        }

        const auto numSamples = block.getNumSamples();
        auto* left = block.getChannelPointer (0);
        auto* right = block.getChannelPointer (1);
        for (size_t i = 0; i < numSamples; ++i)
        {
            float g = 0.0f;
            if (modeFadeInDelay > 0)
                --modeFadeInDelay;
            else
                g = (float) modeFade.getNextValue();
            left[i] *= g;
            right[i] *= g;
        }

        if (! modeFade.isSmoothing())
        {
            if (! modeFadeIn && juce::approximatelyEqual (modeFade.getCurrentValue(), 0.0))
            {
                currentRenderMode = requested;
                currentRenderModeForReaders.store (requested);
                resetRendererOf (requested);
                switched = true;
                // The new renderer starts empty and is silent for its latency; were its fade-in
                // already running, its first sample would jump in at that gain.
                modeFadeInDelay = rendererLatency;
                modeFadeIn = true;
                modeFade.setCurrentAndTargetValue (0.0);
                modeFade.setTargetValue (1.0);
            }
            else if (modeFadeIn && juce::approximatelyEqual (modeFade.getCurrentValue(), 1.0))
            {
                modeFadeIn = false;
                modeFadeStarted = false;
            }
        }
    }

    headphoneCompensation.process (juce::dsp::ProcessContextReplacing<float> (block));
    outputGain.process (juce::dsp::ProcessContextReplacing<float> (block));

    // Once this block has faded to silence, clearing the compensation's history and taking the
    // new mode's gain at once make no step.
    if (switched)
    {
        if (compensationResetRequested.exchange (false))
            headphoneCompensation.reset();
        outputGain.setGainDecibels (wantedOutputGain);
        outputGain.reset();
    }
}

void VeldhallAudioProcessor::rendererSwitched()
{
    wrapperSwitched = true;
}
