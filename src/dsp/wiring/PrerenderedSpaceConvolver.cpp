#include "dsp/wiring/PrerenderedSpaceConvolver.h"

#include "content/PrerenderedSpaceResponses.h"
#include "dsp/FlatCostConvolver.h"

#include <algorithm>
#include <new>

namespace
{
const float unitImpulse = 1.0f;

// Input `from`'s response to ear `ear`: a one-channel buffer serves both ears, an empty one is
// a unit impulse.
adsp::FlatCostConvolver::Response earResponse (const juce::AudioBuffer<float>& from, int ear)
{
    if (from.getNumChannels() == 0 || from.getNumSamples() == 0)
        return { &unitImpulse, 1 };
    return { from.getReadPointer (std::min (ear, from.getNumChannels() - 1)), size_t (from.getNumSamples()) };
}
} // namespace

PrerenderedSpaceConvolver::PrerenderedSpaceConvolver() = default;
PrerenderedSpaceConvolver::~PrerenderedSpaceConvolver() = default;

void PrerenderedSpaceConvolver::prepare (const juce::dsp::ProcessSpec& setup)
{
    processSetup = setup;
}

void PrerenderedSpaceConvolver::setGainDecibels (float decibels) noexcept
{
    gain = decibels <= -100.0f ? 0.0f : std::pow (10.0f, decibels * 0.05f);
}

void PrerenderedSpaceConvolver::reset() noexcept
{
    if (convolver != nullptr)
        convolver->reset();
}

void PrerenderedSpaceConvolver::prefetchMemory() const noexcept
{
    if (convolver != nullptr)
        convolver->prefetchMemory();
}

uint32_t PrerenderedSpaceConvolver::getLatency() const noexcept
{
    return convolver != nullptr ? convolver->latency() : 0;
}

void PrerenderedSpaceConvolver::loadResponsePair (const juce::AudioBuffer<float>& fromLeft,
                                                  const juce::AudioBuffer<float>& fromRight, bool responsesPresent,
                                                  uint32_t latency)
{
    convolver.reset();
    if (! responsesPresent)
        return;
    // Input i to ear o at 2 i + o.
    const adsp::FlatCostConvolver::Response responses[] = { earResponse (fromLeft, 0), earResponse (fromLeft, 1),
                                                            earResponse (fromRight, 0), earResponse (fromRight, 1) };
    try
    {
        convolver = std::make_unique<adsp::FlatCostConvolver> (adsp::FlatCostConvolver::Routing::matrix, responses, latency);
    }
    catch (const std::bad_alloc&)
    {
        // Too long for this machine's memory: the slot passes its input through rather than failing the load.
    }
}

void PrerenderedSpaceConvolver::loadResponses (const PrerenderedSpaceResponses* entry, double rate, uint32_t latency)
{
    const juce::AudioBuffer<float>* fromLeft = nullptr;
    const juce::AudioBuffer<float>* fromRight = nullptr;
    if (entry != nullptr && rate == 44100.0)
        fromLeft = &entry->responseA44100, fromRight = &entry->responseB44100;
    else if (entry != nullptr && rate == 48000.0)
        fromLeft = &entry->responseA48000, fromRight = &entry->responseB48000;

    // Without samples for this rate, responses would be unit impulses that add both inputs.
    const bool present = fromLeft != nullptr && fromLeft->getNumSamples() > 0 && fromRight->getNumSamples() > 0;
    if (! present)
    {
        loadResponsePair ({}, {}, false);
        return;
    }
    loadResponsePair (*fromLeft, *fromRight, true, latency);
}

void PrerenderedSpaceConvolver::process (const float* const* input, float* const* output, uint32_t channels,
                                         uint32_t samples) noexcept
{
    if (channels != 1 && channels != 2)
    {
        juce::FloatVectorOperations::clear (output[0], int (samples));
        juce::FloatVectorOperations::clear (output[1], int (samples));
        return;
    }
    if (convolver == nullptr)
    {
        // Channel 1 first: in place, channel 0's input is the mono source of both.
        juce::FloatVectorOperations::multiply (output[1], input[channels > 1 ? 1 : 0], gain, int (samples));
        juce::FloatVectorOperations::multiply (output[0], input[0], gain, int (samples));
        return;
    }
    convolver->process (input, output, channels, samples);
}
