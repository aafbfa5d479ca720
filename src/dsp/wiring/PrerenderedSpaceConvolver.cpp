#include "dsp/wiring/PrerenderedSpaceConvolver.h"

#include "content/PrerenderedSpaceResponses.h"

#include <algorithm>

namespace
{
// JUCE divides by a response's rate, so a missing one (a load before the first prepare has no
// stored rate to give) is taken as JUCE's own default.
constexpr double fallbackResponseRate = 44100.0;
} // namespace

PrerenderedSpaceConvolver::PrerenderedSpaceConvolver()
{
    ensureCapacity (initialCapacity);
}

juce::dsp::ProcessSpec PrerenderedSpaceConvolver::engineSpec() const noexcept
{
    return { processSetup.sampleRate, processSetup.maximumBlockSize, 2 };
}

void PrerenderedSpaceConvolver::prepare (const juce::dsp::ProcessSpec& setup)
{
    processSetup = setup;
    ensureCapacity (setup.maximumBlockSize);
    if (isPrepared())
    {
        engine1.prepare (engineSpec());
        engine2.prepare (engineSpec());
    }
}

void PrerenderedSpaceConvolver::setGainDecibels (float decibels) noexcept
{
    gain = decibels <= -100.0f ? 0.0f : std::pow (10.0f, decibels * 0.05f);
}

void PrerenderedSpaceConvolver::reset() noexcept
{
    engine1.reset();
    engine2.reset();
}

void PrerenderedSpaceConvolver::loadResponsePair (juce::AudioBuffer<float> fromLeft, juce::AudioBuffer<float> fromRight,
                                                  double responseRate, bool responsesPresent)
{
    using Conv = juce::dsp::Convolution;
    responsesLoaded = false;
    const double rate = responseRate > 0.0 ? responseRate : fallbackResponseRate;
    engine1.loadImpulseResponse (std::move (fromLeft), rate, Conv::Stereo::yes, Conv::Trim::no, Conv::Normalise::no);
    engine2.loadImpulseResponse (std::move (fromRight), rate, Conv::Stereo::yes, Conv::Trim::no, Conv::Normalise::no);
    // Preparing runs the queued loads here and installs them without JUCE's blend, so the
    // owner's switch to this slot hears the new responses, not what the engines held before.
    if (isPrepared())
    {
        engine1.prepare (engineSpec());
        engine2.prepare (engineSpec());
    }
    responsesLoaded = responsesPresent;
}

void PrerenderedSpaceConvolver::loadResponses (const PrerenderedSpaceResponses* entry, double rate)
{
    responsesLoaded = false;
    juce::AudioBuffer<float> fromLeft, fromRight;
    if (entry != nullptr)
    {
        if (rate == 44100.0)
            fromLeft = entry->responseA44100, fromRight = entry->responseB44100;
        else if (rate == 48000.0)
            fromLeft = entry->responseA48000, fromRight = entry->responseB48000;
    }
    else
    {
        for (auto* unit : { &fromLeft, &fromRight })
        {
            unit->setSize (2, 1);
            unit->setSample (0, 0, 1.0f);
            unit->setSample (1, 0, 1.0f);
        }
    }
    // Without samples for this rate, responses would be unit impulses that add both inputs.
    const bool present = entry != nullptr && fromLeft.getNumSamples() > 0 && fromRight.getNumSamples() > 0;
    loadResponsePair (std::move (fromLeft), std::move (fromRight), rate, present);
}

void PrerenderedSpaceConvolver::ensureCapacity (uint32_t samples)
{
    if (samples <= capacity)
        return;
    capacity = samples;
    for (auto* work : { &work1, &work2, &work3 })
    {
        work->setSize (2, int (capacity));
        work->clear();
    }
}

void PrerenderedSpaceConvolver::process (const float* const* input, float* const* output, uint32_t channels,
                                         uint32_t samples) noexcept
{
    if (channels == 0)
    {
        juce::FloatVectorOperations::clear (output[0], int (samples));
        juce::FloatVectorOperations::clear (output[1], int (samples));
        return;
    }
    const float* left = input[0];
    const float* right = input[channels > 1 ? 1 : 0];

    if (! responsesLoaded)
    {
        // Channel 1 first: in place, channel 0's input is the mono source of both.
        juce::FloatVectorOperations::multiply (output[1], right, gain, int (samples));
        juce::FloatVectorOperations::multiply (output[0], left, gain, int (samples));
        return;
    }
    if (! isPrepared())
    {
        juce::FloatVectorOperations::clear (output[0], int (samples));
        juce::FloatVectorOperations::clear (output[1], int (samples));
        return;
    }

    const uint32_t piece = std::min (capacity, processSetup.maximumBlockSize);
    for (uint32_t offset = 0; offset < samples; offset += piece)
        convolvePiece (left + offset, right + offset, output, offset, std::min (piece, samples - offset));
}

void PrerenderedSpaceConvolver::convolvePiece (const float* left, const float* right, float* const* output,
                                               uint32_t offset, uint32_t length) noexcept
{
    // Inputs are copied first: the output may be the input.
    for (int ch = 0; ch < 2; ++ch)
    {
        work1.copyFrom (ch, 0, left, int (length));
        work2.copyFrom (ch, 0, right, int (length));
    }
    juce::dsp::AudioBlock<float> block1 (work1), block2 (work2), block3 (work3);
    juce::dsp::AudioBlock<float> out (output, 2, offset, length);
    const auto in1 = block1.getSubBlock (0, length);
    const auto in2 = block2.getSubBlock (0, length);
    auto out3 = block3.getSubBlock (0, length);
    engine1.process (juce::dsp::ProcessContextNonReplacing<float> (in1, out));
    engine2.process (juce::dsp::ProcessContextNonReplacing<float> (in2, out3));
    out += out3;
}
