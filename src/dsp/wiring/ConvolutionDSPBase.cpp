#include "dsp/wiring/ConvolutionDSPBase.h"

#include <algorithm>

ConvolutionDSPBase::ConvolutionDSPBase (int engineLatency)
    : engine (juce::dsp::Convolution::Latency { engineLatency })
{
    // The first block switches to "no response", so a stage starts as a fade like any switch.
    publish (0, {});
}

ConvolutionDSPBase::~ConvolutionDSPBase()
{
    delete incoming.exchange (nullptr);
    delete emptied.exchange (nullptr);
    delete arrived;
    for (auto* holder : kept)
        delete holder;
}

//==============================================================================
void ConvolutionDSPBase::prepare (const juce::dsp::ProcessSpec& newSetup)
{
    const std::lock_guard<std::mutex> lock (requestLock);
    freeEmptiedHolders();

    const bool newRate = newSetup.sampleRate != setup.sampleRate;
    setup = newSetup;
    preparedRate.store (newSetup.sampleRate);

    // The engine always gets two channels: JUCE's engine runs at most two, and a stage prepared
    // for one may still be handed a stereo block.
    preparedEngineBlockSize = engineBlockSize > 0 ? engineBlockSize : int (newSetup.maximumBlockSize);
    engine.prepare ({ newSetup.sampleRate, juce::uint32 (std::max (1, preparedEngineBlockSize)), 2 });
    dryCopy.setSize (2, int (newSetup.maximumBlockSize), false, true, false);

    fader.reset (fadeSamples (newSetup.sampleRate));
    fader.setCurrentAndTargetValue (fader.getTargetValue());

    if (newRate)
    {
        // The engine's response belongs to the old rate: the next block switches to the
        // pending response, copied for the new one.
        currentIdentifier.store (-1);
        const auto identifier = pendingIdentifier.load();
        juce::AudioBuffer<float> response;
        copyImpulseResponse (identifier, newSetup.sampleRate, response);
        publish (identifier, std::move (response));
    }
}

void ConvolutionDSPBase::process (const juce::dsp::ProcessContextReplacing<float>& context)
{
    processStage (context.getOutputBlock(), Stage {});
}

int ConvolutionDSPBase::getLatency() const
{
    return engine.getLatency();
}

void ConvolutionDSPBase::reset()
{
    engine.reset();
}

void ConvolutionDSPBase::loadImpulseResponse (juce::int64 identifier)
{
    if (arrived == nullptr || arrived->identifier != identifier)
        return;
    // The engine keeps the samples (moved, no copy here) and frees them on its own thread.
    engine.loadImpulseResponse (std::move (arrived->response), setup.sampleRate, juce::dsp::Convolution::Stereo::no,
                                juce::dsp::Convolution::Trim::yes, juce::dsp::Convolution::Normalise::no);
    returnHolder (arrived);
    arrived = nullptr;
}

bool ConvolutionDSPBase::copyImpulseResponse (juce::int64 identifier, double sampleRate, juce::AudioBuffer<float>& response)
{
    response.setSize (0, 0);
    if (identifier == 0)
        return true;
    const auto entry = impulseResponses.find (identifier);
    if (entry == impulseResponses.end())
        return false;
    if (sampleRate == 48000.0)
        response.makeCopyOf (entry->second.first);
    else if (sampleRate == 44100.0)
        response.makeCopyOf (entry->second.second);
    return true;
}

bool ConvolutionDSPBase::requestImpulseResponse (juce::int64 identifier)
{
    const std::lock_guard<std::mutex> lock (requestLock);
    freeEmptiedHolders();
    if (identifier == pendingIdentifier.load())
        return true;

    juce::AudioBuffer<float> response;
    if (! copyImpulseResponse (identifier, preparedRate.load(), response))
        return false;
    publish (identifier, std::move (response));
    pendingIdentifier.store (identifier);
    return true;
}

//==============================================================================
void ConvolutionDSPBase::publish (juce::int64 identifier, juce::AudioBuffer<float>&& response)
{
    auto* holder = new ResponseHolder { identifier, std::move (response) };
    // A response the audio thread has not taken yet is superseded; it is still ours to free.
    delete incoming.exchange (holder);
}

void ConvolutionDSPBase::freeEmptiedHolders()
{
    delete emptied.exchange (nullptr);
}

void ConvolutionDSPBase::returnHolder (ResponseHolder* holder) noexcept
{
    ResponseHolder* expected = nullptr;
    if (emptied.compare_exchange_strong (expected, holder))
        return;
    // The message thread has not collected the last one: keep this until the slot is free. A
    // new response is only taken after a request that emptied the slot, so two always suffice.
    for (auto& slot : kept)
        if (slot == nullptr)
        {
            slot = holder;
            return;
        }
    jassertfalse; // never freed here: a leak is better than a free on the audio thread
}

//==============================================================================
void ConvolutionDSPBase::processStage (juce::dsp::AudioBlock<float> block, const Stage& stage) noexcept
{
    // The dry copy and the engine are sized by prepare; a longer block runs in pieces rather
    // than growing anything here.
    const auto capacity = size_t (dryCopy.getNumSamples());
    if (capacity == 0 || block.getNumChannels() == 0)
        return;

    for (auto& slot : kept)
    {
        ResponseHolder* expected = nullptr;
        if (slot != nullptr && emptied.compare_exchange_strong (expected, slot))
            slot = nullptr;
    }

    for (size_t start = 0; start < block.getNumSamples(); start += capacity)
        runBlock (block.getSubBlock (start, std::min (capacity, block.getNumSamples() - start)), stage);
}

void ConvolutionDSPBase::convolve (juce::dsp::AudioBlock<float> block) noexcept
{
    auto engineChannels = block.getSubsetChannelBlock (0, std::min<size_t> (2, block.getNumChannels()));
    const auto piece = size_t (std::max (1, preparedEngineBlockSize));
    for (size_t start = 0; start < engineChannels.getNumSamples(); start += piece)
    {
        auto part = engineChannels.getSubBlock (start, std::min (piece, engineChannels.getNumSamples() - start));
        engine.process (juce::dsp::ProcessContextReplacing<float> (part));
    }
}

void ConvolutionDSPBase::runBlock (juce::dsp::AudioBlock<float> block, const Stage& stage) noexcept
{
    const auto samples = int (block.getNumSamples());
    // A stereo block fades both channels, any other only channel 0.
    const int faded = block.getNumChannels() == 2 ? 2 : 1;
    const bool running = switchStarted || rampIn || incoming.load() != nullptr;

    auto applyEngine = [&] {
        convolve (block);
        if (stage.outputGain != nullptr)
            stage.outputGain->process (juce::dsp::ProcessContextReplacing<float> (block));
    };

    if (! running)
    {
        // The dry delay line hears every block, so a switch starts with the recent input in
        // it rather than what the last switch left behind.
        if (stage.dryDelay != nullptr)
            for (int ch = 0; ch < faded; ++ch)
                for (int i = 0; i < samples; ++i)
                {
                    stage.dryDelay->pushSample (ch, block.getSample (ch, i));
                    stage.dryDelay->popSample (ch);
                }
        applyEngine();
        return;
    }

    for (int ch = 0; ch < faded; ++ch)
        dryCopy.copyFrom (ch, 0, block.getChannelPointer (size_t (ch)), samples);
    applyEngine();

    if (! switchStarted)
    {
        switchStarted = true;
        fader.setCurrentAndTargetValue (1.0);
        fader.setTargetValue (0.0);
    }

    for (int i = 0; i < samples; ++i)
    {
        const auto g = float (fader.getNextValue());
        for (int ch = 0; ch < faded; ++ch)
        {
            float dry = dryCopy.getSample (ch, i);
            if (stage.dryDelay != nullptr)
            {
                stage.dryDelay->pushSample (ch, dry);
                dry = stage.dryDelay->popSample (ch);
            }
            auto* out = block.getChannelPointer (size_t (ch));
            out[i] = (1.0f - g) * stage.dryLevel * dry + g * out[i];
        }
    }

    if (fader.isSmoothing())
        return;

    if (! rampIn && juce::approximatelyEqual (fader.getCurrentValue(), 0.0))
    {
        // Bottom of the fade: the newest response goes in, whatever was asked for meanwhile.
        if (auto* holder = incoming.exchange (nullptr))
        {
            arrived = holder;
            currentIdentifier.store (holder->identifier);
            loadImpulseResponse (holder->identifier);
            if (arrived != nullptr) // not handed to the engine: it goes back all the same
            {
                returnHolder (arrived);
                arrived = nullptr;
            }
        }
        rampIn = true;
        fader.setCurrentAndTargetValue (0.0);
        fader.setTargetValue (1.0);
    }
    else if (rampIn && juce::approximatelyEqual (fader.getCurrentValue(), 1.0))
    {
        rampIn = false;
        switchStarted = false;
        if (stage.dryDelay != nullptr)
            stage.dryDelay->setDelay (float (std::min (getLatency(), stage.dryDelay->getMaximumDelayInSamples())));
    }
}
