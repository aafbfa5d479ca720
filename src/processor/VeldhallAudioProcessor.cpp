#include "processor/VeldhallAudioProcessor.h"

#include "processor/LogList.h"
#include "processor/NonParameterDataManager.h"
#include "processor/ProcessorStateKeys.h"

namespace
{
constexpr int numWorkChannels = 2;
constexpr float inputGainDecibels = 12.0f;
constexpr float directGainDecibels = -6.0f;
constexpr double volumeRampSeconds = 0.05;
constexpr int autoBypassRenderIndex = 2;
// The chain runs in chunks of at most this many host samples, and its buffers are sized for a
// chunk: the framework's gain stage keeps a float per sample of its block on the stack, which
// a host's offline block of millions of samples would overflow.
constexpr int maximumChunkSamples = 4096;

const juce::String& pluginStateID() { return kPublicParameterIDs[0]; }
const juce::String& volumeID() { return kPublicParameterIDs[1]; }
}

VeldhallAudioProcessor::VeldhallAudioProcessor()
    : dryWetMixer (std::make_unique<juce::dsp::DryWetMixer<float>>())
{
    createPluginStateXML();
    createNonParameterDataManager();

    if (auto* state = publicTreeState.getRawParameterValue (pluginStateID()))
        pluginOff.store (state->load() < 0.5f);
    if (auto* volume = publicTreeState.getRawParameterValue (volumeID()))
        volumeDecibels.store (volume->load());
    autoBypassRender = hiddenProcessor.privateTreeState.getRawParameterValue (kPrivateParameterIDs[autoBypassRenderIndex]);

    inputGain.setGainDecibels (inputGainDecibels);
    outputGain.setGainDecibels (outputGainDecibels.load());
    directGain.setGainDecibels (directGainDecibels);

    volumeGain.setGainLinear (1.0f);

    LogList::clear();
}

VeldhallAudioProcessor::~VeldhallAudioProcessor()
{
    cancelPendingUpdate();
    bypassDurationCounter.stop();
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

    const auto rendererLatency = directRenderer.getLatencySamples();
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

void VeldhallAudioProcessor::releaseResources() {}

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
    bypassDelay.reset();
    if (dryWetMixer != nullptr)
        dryWetMixer->reset();
    volumeGain.reset();
    clearWorkBuffers();
}

void VeldhallAudioProcessor::runBypassDelay (juce::AudioBuffer<float>& buffer, bool writeDelayedInput)
{
    const auto numSamples = buffer.getNumSamples();
    const auto numInputs = juce::jmin (getTotalNumInputChannels(), buffer.getNumChannels(), numWorkChannels);

    for (int ch = 0; ch < numInputs; ++ch)
    {
        auto* data = buffer.getWritePointer (ch);
        for (int i = 0; i < numSamples; ++i)
        {
            bypassDelay.pushSample (ch, data[i]);
            const auto delayed = bypassDelay.popSample (ch);
            if (writeDelayedInput)
                data[i] = delayed;
        }
    }

    if (writeDelayedInput)
        for (int ch = numInputs; ch < buffer.getNumChannels(); ++ch)
            buffer.clear (ch, 0, numSamples);
}

void VeldhallAudioProcessor::applySharedSettings()
{
    // Values that other threads change are read once, so the whole block sees one setting.
    const auto wetProportion = pluginOff.load() ? 0.0f : 1.0f;
    if (wetProportion != appliedWetProportion)
    {
        appliedWetProportion = wetProportion;
        dryWetMixer->setWetMixProportion (wetProportion);
    }
    volumeGain.setGainDecibels (volumeDecibels.load());
    outputGain.setGainDecibels (outputGainDecibels.load());
}

bool VeldhallAudioProcessor::shouldBypassForRender() const noexcept
{
    return isNonRealtime() && autoBypassRender != nullptr && autoBypassRender->load() > 0.5f;
}

void VeldhallAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    processBypassed (buffer);
}

void VeldhallAudioProcessor::processBypassed (juce::AudioBuffer<float>& buffer)
{
    if (passThrough || chunkSize == 0)
        return;

    juce::ScopedNoDenormals noDenormals;
    if (resetRequested.exchange (false))
        resetChain();

    // The chain keeps running on a copy of the input, so that when the bypass ends its delays
    // hold the recent signal rather than whatever they held when it began.
    applySharedSettings();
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

    runBypassDelay (buffer, true);
}

void VeldhallAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // Hosts mark each block of an export as offline, whatever they announced when preparing.
    const bool bypassForRender = shouldBypassForRender();
    autoBypassActive.store (bypassForRender);
    if (bypassForRender)
    {
        processBypassed (buffer);
        return;
    }

    if (passThrough || chunkSize == 0)
        return;

    juce::ScopedNoDenormals noDenormals;

    if (resetRequested.exchange (false))
        resetChain();

    applySharedSettings();

    // The bypass delay always holds the recent input, so that a host bypass starting with the
    // next block continues the input seamlessly instead of replaying what it held before.
    runBypassDelay (buffer, false);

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
    renderDirect (internal);
    if (resampling)
        rateConverter->processSamplesUp (chain);

    if (! inPlace && hostBlock.getNumChannels() == 1)
        hostBlock.copyFrom (chain.getSingleChannelBlock (0));
    outputGain.process (juce::dsp::ProcessContextReplacing<float> (hostBlock));
    dryWetMixer->mixWetSamples (hostBlock);
}

void VeldhallAudioProcessor::renderDirect (juce::dsp::AudioBlock<float> block)
{
    directRenderer.process (block);
    directGain.process (juce::dsp::ProcessContextReplacing<float> (block));
}

//==============================================================================
void VeldhallAudioProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    AKPluginProcessorBase::parameterChanged (parameterID, newValue);

    if (parameterID == pluginStateID())
    {
        const bool off = newValue < 0.5f;
        pluginOff.store (off);
        bypassDurationCounter.setBypassed (off);
    }
    else if (parameterID == volumeID())
    {
        volumeDecibels.store (newValue);
    }
}

void VeldhallAudioProcessor::createNonParameterDataManager()
{
    auto store = std::make_shared<NonParameterDataManager>();
    store->registerKeys();
    std::atomic_store (&nonParameterDataManager, std::shared_ptr<NonParameterDataManagerBase> (std::move (store)));
}
