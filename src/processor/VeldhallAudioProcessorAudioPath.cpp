// The audio path: preparing, the host's blocks in chunks, the host's bypass with its fade and
// the bypass during an export. The render step at the internal rate has a file of its own.
#include "processor/VeldhallAudioProcessor.h"

#include "processor/VeldhallAudioProcessorInternals.h"

using namespace VeldhallAudioProcessorInternals;

namespace
{
constexpr double volumeRampSeconds = 0.05;
// Long enough that switching the host's bypass makes no click, short enough to feel immediate.
constexpr double hostBypassFadeSeconds = 0.01;

// The chain runs in chunks of at most this many host samples, and its buffers are sized for a
// chunk: the framework's gain stage keeps a float per sample of its block on the stack, which
// a host's offline block of millions of samples would overflow.
constexpr int maximumChunkSamples = 4096;
}

bool VeldhallAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    // The chain carries at most two channels, so wider buses would be overrun.
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();

    return (in == mono && out == mono) || (in == mono && out == stereo) || (in == stereo && out == stereo);
}

//==============================================================================
void VeldhallAudioProcessor::prepareRates (double hostRate, int maximumBlockSize)
{
    if (hostRate == 44100.0 || hostRate == 48000.0)
    {
        internalSampleRate = (int) hostRate;
        resampling = false;
        passThrough = false;
        rateConverter.reset();
        rateConverterBlockSize = 0;
        return;
    }

    if (hostRate >= 88200.0 && hostRate <= 192000.0)
    {
        const auto n = (unsigned int) hostRate;
        unsigned int internal = 0;
        if (n == 96000 || n == 192000)
            internal = 48000;
        else if (n == 88200 || n == 176400)
            internal = 44100;

        if (internal == 0)
        {
            passThrough = true;
            resampling = false;
            return;
        }

        passThrough = false;
        resampling = true;
        const auto previousInternal = internalSampleRate;
        internalSampleRate = (int) internal;
        const auto numStages = (size_t) (n / internal) / 2;

        // A converter is kept only when it was prepared for blocks at least this long: its
        // stage buffers are sized for the block size it was prepared with.
        const bool reusable = rateConverter != nullptr
            && rateConverter->getFactor() / 2 == numStages
            && (size_t) maximumBlockSize <= rateConverterBlockSize
            && previousInternal == internalSampleRate;
        if (! reusable)
        {
            auto converter = std::make_shared<AKInvOversampling<float>> ((size_t) numWorkChannels);
            converter->addProductStages (numStages);
            converter->initProcessing ((size_t) maximumBlockSize);
            rateConverter = std::move (converter);
            rateConverterBlockSize = (size_t) maximumBlockSize;
        }
        return;
    }

    passThrough = true;
    resampling = false;
}

int VeldhallAudioProcessor::computeLatencySamples() const
{
    if (passThrough || internalSampleRate == 0)
        return 0;

    // Every render mode lags the room renderer's fixed latency (the direct mode's delay is that).
    jassert (directRenderer.getLatencySamples() == rendererLatency);
    if (resampling && rateConverter != nullptr)
        return rendererLatency * (int) rateConverter->getFactor() + rateConverter->getLatencyInHostSamples();

    return rendererLatency;
}

void VeldhallAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    const auto maximumChunk = juce::jlimit (1, maximumChunkSamples, maximumExpectedSamplesPerBlock);
    prepareRates (sampleRate, maximumChunk);

    const auto latency = computeLatencySamples();
    if (latency != reportedLatency || dryWetMixer == nullptr)
    {
        reportedLatency = latency;
        dryWetMixer = std::make_unique<juce::dsp::DryWetMixer<float>> (2 * latency);
        dryWetMixer->setWetLatency ((float) latency);
    }
    announceLatency (latency);

    const juce::dsp::ProcessSpec hostSpec { sampleRate, (juce::uint32) maximumChunk, (juce::uint32) numWorkChannels };
    appliedWetProportion = pluginOff.load() ? 0.0f : 1.0f;
    dryWetMixer->setWetMixProportion (appliedWetProportion);
    dryWetMixer->prepare (hostSpec);

    volumeGain.setGainDecibels (volumeDecibels.load());
    volumeGain.prepare (hostSpec);
    volumeGain.setRampDurationSeconds (volumeRampSeconds);

    inputMeter.setSampleRate (sampleRate);
    outputMeter.setSampleRate (sampleRate);

    autoBypassActive.store (shouldBypassForRender());

    bypassDurationCounter.setBypassed (isPluginStateOff());
    bypassDurationCounter.start();

    // Every buffer the callback touches is sized here for the largest chunk, so that no block,
    // however its length changes, makes one grow.
    dryBuffer.setSize (numWorkChannels, maximumChunk, false, false, true);
    bypassChainBuffer.setSize (numWorkChannels, maximumChunk, false, false, true);
    chunkSize = maximumChunk;

    const auto internalBlock = resampling ? rateConverter->getMaximumInternalBlockSize() : (size_t) maximumChunk;
    directRenderer.prepare ((double) internalSampleRate, (int) internalBlock, numWorkChannels);
    if (! passThrough && internalSampleRate > 0)
    {
        const juce::dsp::ProcessSpec internalSpec { (double) internalSampleRate, (juce::uint32) internalBlock, (juce::uint32) numWorkChannels };
        spatialWrapper.prepare ((double) internalSampleRate, (int) internalBlock);
        headphoneCompensation.prepare (internalSpec);
        headphoneSimulation.prepare (internalSpec);
        headphonesDelay.prepare (internalSpec);
        headphonesDelay.setDelay ((float) headphonesExtraDelay);
        modeFade.reset ((int) std::floor (internalSampleRate * 0.1));
        modeFade.setCurrentAndTargetValue (modeFade.getTargetValue());
        modeFadeInDelay = 0;
        outputGain.setGainDecibels (outputGainDecibels.load());
        outputGain.prepare (internalSpec);
        outputGain.setRampDurationSeconds (volumeRampSeconds);
    }
    else
    {
        // A rate passed through never plays the room, so nothing is kept warm for it.
        spatialWrapper.release();
    }

    hostBypassFade.reset (sampleRate, hostBypassFadeSeconds);
    hostBypassFadeStarted = false;

    bypassDelay.setMaximumDelayInSamples (juce::jmax (1, latency));
    bypassDelay.prepare (hostSpec);
    bypassDelay.setDelay ((float) latency);

    resetChain();
    resetRequested.store (false);
}

void VeldhallAudioProcessor::announceLatency (int latency)
{
    latencyToAnnounce.store (latency);
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        cancelPendingUpdate();
        setLatencySamples (latency);
    }
    else
    {
        triggerAsyncUpdate();
    }
}

void VeldhallAudioProcessor::handleAsyncUpdate()
{
    setLatencySamples (latencyToAnnounce.load());
}

void VeldhallAudioProcessor::releaseResources()
{
    // A host keeps stopped instances for as long as the project is open: the room's warming
    // thread rests with the plug-in until the next prepareToPlay.
    spatialWrapper.release();
}

bool VeldhallAudioProcessor::isPluginStateOff()
{
    if (auto* state = publicTreeState.getRawParameterValue (pluginStateID()))
        return state->load() < 0.5f;
    return false;
}

//==============================================================================
void VeldhallAudioProcessor::clearWorkBuffers()
{
    dryBuffer.clear();
    bypassChainBuffer.clear();
}

void VeldhallAudioProcessor::resetChain()
{
    if (rateConverter != nullptr)
        rateConverter->reset();
    directRenderer.reset();
    if (internalSampleRate > 0)
    {
        spatialWrapper.reset();
        headphoneSimulation.reset();
        headphoneCompensation.reset();
        headphonesDelay.reset();
    }
    bypassDelay.reset();
    if (dryWetMixer != nullptr)
        dryWetMixer->reset();
    volumeGain.reset();
    clearWorkBuffers();
    renderStepRan = false;
}

void VeldhallAudioProcessor::resetRenderStage() noexcept
{
    if (rateConverter != nullptr)
        rateConverter->reset();
    directRenderer.reset();
    if (internalSampleRate > 0)
    {
        spatialWrapper.reset();
        headphoneCompensation.reset();
        headphoneSimulation.reset();
        headphonesDelay.reset();
    }
    clearWorkBuffers();
    renderStepRan = false;
}

void VeldhallAudioProcessor::runBypassDelay (juce::dsp::AudioBlock<float> block, bool writeDelayedInput)
{
    const auto numSamples = block.getNumSamples();
    const auto numInputs = (size_t) juce::jmin (getTotalNumInputChannels(), (int) block.getNumChannels(), numWorkChannels);

    for (size_t ch = 0; ch < numInputs; ++ch)
    {
        auto* data = block.getChannelPointer (ch);
        for (size_t i = 0; i < numSamples; ++i)
        {
            bypassDelay.pushSample ((int) ch, data[i]);
            const auto delayed = bypassDelay.popSample ((int) ch);
            if (writeDelayedInput)
                data[i] = delayed;
        }
    }

    if (writeDelayedInput)
        for (size_t ch = numInputs; ch < block.getNumChannels(); ++ch)
            block.getSingleChannelBlock (ch).clear();
}

bool VeldhallAudioProcessor::applySharedSettings()
{
    // Values that other threads change are read once, so the whole block sees one setting.
    const bool off = pluginOff.load();
    const auto wetProportion = off ? 0.0f : 1.0f;
    if (wetProportion != appliedWetProportion)
    {
        appliedWetProportion = wetProportion;
        dryWetMixer->setWetMixProportion (wetProportion);
    }
    volumeGain.setGainDecibels (volumeDecibels.load());
    return off;
}

bool VeldhallAudioProcessor::shouldBypassForRender() const noexcept
{
    return isNonRealtime() && autoBypassRender != nullptr && autoBypassRender->load() > 0.5f;
}

void VeldhallAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    processHostBlock (buffer, true);
}

void VeldhallAudioProcessor::setRenderingOffline (bool offline) noexcept
{
    spatialWrapper.setRenderingOffline (offline);
    headphoneSimulation.setRenderingOffline (offline);
    headphoneCompensation.setRenderingOffline (offline);
}

void VeldhallAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    processHostBlock (buffer, false);
}

void VeldhallAudioProcessor::processHostBlock (juce::AudioBuffer<float>& buffer, bool hostBypassed)
{
    // Hosts mark each block of an export as offline, whatever they announced when preparing.
    const bool bypassForRender = shouldBypassForRender();
    autoBypassActive.store (bypassForRender);

    if (passThrough || chunkSize == 0)
        return;
    // An export waits for loads only where it hears the chain, not through a bypass.
    setRenderingOffline (isNonRealtime() && ! bypassForRender && ! hostBypassed);

    juce::ScopedNoDenormals noDenormals;

    if (resetRequested.exchange (false))
        resetChain();
    if (renderResetRequested.exchange (false))
        resetRenderStage();

    const bool pluginStateOff = applySharedSettings();
    // Warming a resting room pays only for a return that is heard: not while Plugin State is
    // off or a bypass passes the input, whichever mode plays behind them.
    warmsRestingRoom = ! pluginStateOff && ! hostBypassed && ! bypassForRender;

    // The host's bypass crossfades, so that switching it is no click. An export's bypass is
    // the input exactly from its first sample, and before the first block after preparing
    // nothing was heard to fade from: both take the host's state at once.
    hostBypassFade.setTargetValue (hostBypassed ? 0.0f : 1.0f);
    if (bypassForRender || ! hostBypassFadeStarted)
        hostBypassFade.setCurrentAndTargetValue (hostBypassFade.getTargetValue());
    hostBypassFadeStarted = true;

    if (hostBypassFade.isSmoothing())
        processCrossfading (buffer);
    else if (bypassForRender || hostBypassFade.getCurrentValue() < 0.5f)
        processBypassed (buffer);
    else
        processActive (buffer);
}

void VeldhallAudioProcessor::processBypassed (juce::AudioBuffer<float>& buffer)
{
    // The chain keeps running on a copy of the input, so that when the bypass ends its delays
    // hold the recent signal rather than whatever they held when it began.
    const auto numSamples = (size_t) buffer.getNumSamples();
    const auto numChannels = (size_t) juce::jmin (buffer.getNumChannels(), numWorkChannels);
    const bool stereoInput = getTotalNumInputChannels() >= 2 && getTotalNumOutputChannels() >= 2;
    const juce::dsp::AudioBlock<float> input (buffer);
    for (size_t start = 0; start < numSamples; start += (size_t) chunkSize)
    {
        const auto length = juce::jmin ((size_t) chunkSize, numSamples - start);
        auto copy = juce::dsp::AudioBlock<float> (bypassChainBuffer).getSubsetChannelBlock (0, numChannels).getSubBlock (0, length);
        copy.copyFrom (input.getSubsetChannelBlock (0, numChannels).getSubBlock (start, length));
        processChunk (copy, stereoInput);
    }

    runBypassDelay (juce::dsp::AudioBlock<float> (buffer), true);
}

void VeldhallAudioProcessor::processCrossfading (juce::AudioBuffer<float>& buffer)
{
    // Both signals in full, the processed one on a copy of the input and the delayed input in
    // place, mixed by the fade sample by sample.
    const auto numSamples = (size_t) buffer.getNumSamples();
    const auto numChannels = (size_t) juce::jmin (buffer.getNumChannels(), numWorkChannels);
    const bool stereoInput = getTotalNumInputChannels() >= 2 && getTotalNumOutputChannels() >= 2;
    auto whole = juce::dsp::AudioBlock<float> (buffer).getSubsetChannelBlock (0, numChannels);

    inputMeter.process (juce::dsp::AudioBlock<const float> (whole.getSubsetChannelBlock (0, juce::jmin (numChannels, stereoInput ? (size_t) 2 : (size_t) 1))));

    for (size_t start = 0; start < numSamples; start += (size_t) chunkSize)
    {
        const auto length = juce::jmin ((size_t) chunkSize, numSamples - start);
        auto host = whole.getSubBlock (start, length);
        auto processed = juce::dsp::AudioBlock<float> (bypassChainBuffer).getSubsetChannelBlock (0, numChannels).getSubBlock (0, length);
        processed.copyFrom (host);
        processChunk (processed, stereoInput);
        runBypassDelay (host, true);

        for (size_t i = 0; i < length; ++i)
        {
            const auto g = hostBypassFade.getNextValue();
            for (size_t ch = 0; ch < numChannels; ++ch)
            {
                auto* out = host.getChannelPointer (ch);
                out[i] += g * (processed.getSample ((int) ch, (int) i) - out[i]);
            }
        }
    }

    outputMeter.process (juce::dsp::AudioBlock<const float> (whole));
}

void VeldhallAudioProcessor::processActive (juce::AudioBuffer<float>& buffer)
{
    // The bypass delay always holds the recent input, so that a host bypass starting with the
    // next block continues the input seamlessly instead of replaying what it held before.
    runBypassDelay (juce::dsp::AudioBlock<float> (buffer), false);

    const auto numSamples = (size_t) buffer.getNumSamples();
    const auto numChannels = (size_t) juce::jmin (buffer.getNumChannels(), numWorkChannels);
    const bool stereoInput = getTotalNumInputChannels() >= 2 && getTotalNumOutputChannels() >= 2;

    juce::dsp::AudioBlock<float> whole (buffer);
    whole = whole.getSubsetChannelBlock (0, numChannels);

    // The meters see the whole host block, however it is split below.
    inputMeter.process (juce::dsp::AudioBlock<const float> (whole.getSubsetChannelBlock (0, juce::jmin (numChannels, stereoInput ? (size_t) 2 : (size_t) 1))));

    for (size_t start = 0; start < numSamples; start += (size_t) chunkSize)
    {
        const auto length = juce::jmin ((size_t) chunkSize, numSamples - start);
        processChunk (whole.getSubBlock (start, length), stereoInput);
    }

    outputMeter.process (juce::dsp::AudioBlock<const float> (whole));
}
