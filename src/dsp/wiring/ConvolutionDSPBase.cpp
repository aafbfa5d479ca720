#include "dsp/wiring/ConvolutionDSPBase.h"

#include "dsp/FlatCostConvolver.h"

#include <algorithm>

namespace
{
const float unitImpulse = 1.0f;

// Channel 0 without its leading and trailing samples below -80 dB; silence throughout leaves a
// single zero, no samples at all a unit impulse.
std::unique_ptr<adsp::FlatCostConvolver> makeEngine (const juce::AudioBuffer<float>& response, int latency)
{
    adsp::FlatCostConvolver::Response taps { &unitImpulse, 1 };
    if (response.getNumChannels() > 0 && response.getNumSamples() > 0)
    {
        const float threshold = juce::Decibels::decibelsToGain (-80.0f);
        const float* samples = response.getReadPointer (0);
        const auto length = size_t (response.getNumSamples());
        size_t first = 0, end = length;
        while (first < length && std::abs (samples[first]) < threshold)
            ++first;
        while (end > first && std::abs (samples[end - 1]) < threshold)
            --end;
        static const float silence = 0.0f;
        taps = first < end ? adsp::FlatCostConvolver::Response { samples + first, end - first }
                           : adsp::FlatCostConvolver::Response { &silence, 1 };
    }
    return std::make_unique<adsp::FlatCostConvolver> (adsp::FlatCostConvolver::Routing::shared, &taps, uint32_t (latency));
}
} // namespace

ConvolutionDSPBase::ResponseHolder::ResponseHolder (juce::int64 id, std::unique_ptr<adsp::FlatCostConvolver> built)
    : identifier (id), convolver (std::move (built))
{
}

ConvolutionDSPBase::ResponseHolder::~ResponseHolder() = default;

ConvolutionDSPBase::ConvolutionDSPBase (int latency)
    : engineLatency (std::max (0, latency)), engine (makeEngine ({}, engineLatency))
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

    engine->reset();
    dryCopy.setSize (2, int (newSetup.maximumBlockSize), false, true, false);

    fader.reset (fadeSamples (newSetup.sampleRate));
    fader.setCurrentAndTargetValue (fader.getTargetValue());
    fadeInDelay = 0;

    if (newRate)
    {
        // The engine's response belongs to the old rate: the next block switches to the
        // pending response, copied for the new one.
        currentIdentifier.store (-1);
        const auto identifier = pendingIdentifier.load();
        juce::AudioBuffer<float> response;
        copyImpulseResponse (identifier, newSetup.sampleRate, response);
        publish (identifier, response);
    }
}

void ConvolutionDSPBase::process (const juce::dsp::ProcessContextReplacing<float>& context)
{
    processStage (context.getOutputBlock(), Stage {});
}

int ConvolutionDSPBase::getLatency() const
{
    return engineLatency;
}

void ConvolutionDSPBase::reset()
{
    engine->reset();
}

void ConvolutionDSPBase::loadImpulseResponse (juce::int64 identifier)
{
    if (arrived == nullptr || arrived->identifier != identifier || arrived->convolver == nullptr)
        return;
    // The old engine leaves in the holder, to be freed by the message thread.
    std::swap (engine, arrived->convolver);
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
    publish (identifier, response);
    pendingIdentifier.store (identifier);
    return true;
}

//==============================================================================
void ConvolutionDSPBase::publish (juce::int64 identifier, const juce::AudioBuffer<float>& response)
{
    auto* holder = new ResponseHolder (identifier, makeEngine (response, engineLatency));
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
    // The dry copy is sized by prepare; a longer block runs in pieces rather than growing
    // anything here.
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
    const auto channels = std::min<size_t> (2, block.getNumChannels());
    float* pointers[2] = { block.getChannelPointer (0), channels > 1 ? block.getChannelPointer (1) : nullptr };
    engine->process (pointers, pointers, uint32_t (channels), uint32_t (block.getNumSamples()));
}

void ConvolutionDSPBase::takeNewestResponse() noexcept
{
    if (auto* holder = incoming.exchange (nullptr))
    {
        arrived = holder;
        currentIdentifier.store (holder->identifier);
        loadImpulseResponse (holder->identifier);
        if (arrived != nullptr) // not swapped in: it goes back all the same
        {
            returnHolder (arrived);
            arrived = nullptr;
        }
    }
}

void ConvolutionDSPBase::endSwitch (const Stage& stage) noexcept
{
    rampIn = false;
    switchStarted = false;
    fadeInDelay = 0;
    if (stage.dryDelay != nullptr)
        stage.dryDelay->setDelay (float (std::min (getLatency(), stage.dryDelay->getMaximumDelayInSamples())));
}

void ConvolutionDSPBase::runBlock (juce::dsp::AudioBlock<float> block, const Stage& stage) noexcept
{
    const auto samples = int (block.getNumSamples());
    // A stereo block fades both channels, any other only channel 0.
    const int faded = block.getNumChannels() == 2 ? 2 : 1;
    bool running = switchStarted || rampIn || incoming.load() != nullptr;

    if (running && renderingOffline)
    {
        // An export plays the newest response at once, as a settled playback would.
        takeNewestResponse();
        fader.setCurrentAndTargetValue (1.0);
        endSwitch (stage);
        running = false;
    }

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
        float g = 0.0f;
        if (fadeInDelay > 0)
            --fadeInDelay;
        else
            g = float (fader.getNextValue());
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
        takeNewestResponse();
        rampIn = true;
        // The new engine starts without history and is silent for its latency; were the fade-in
        // already running, its first output would jump in at that gain.
        fadeInDelay = getLatency();
        fader.setCurrentAndTargetValue (0.0);
        fader.setTargetValue (1.0);
    }
    else if (rampIn && juce::approximatelyEqual (fader.getCurrentValue(), 1.0))
    {
        endSwitch (stage);
    }
}
