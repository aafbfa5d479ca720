/*
 * Copies the signal unchanged between the stage's buffer and the caller's blocks, in both
 * directions.
 */
#include "dsp/wiring/OversamplingDummy.h"

template <typename SampleType>
OversamplingDummy<SampleType>::OversamplingDummy (size_t numChannels)
    : Stage (numChannels, 1)
{
}

template <typename SampleType>
void OversamplingDummy<SampleType>::processSamplesUp (typename AKInvOversampling<SampleType>::Block& output)
{
    // Clamped in both dimensions to the smaller of the block and the buffer, so a larger output
    // keeps its extra samples and channels as they were.
    const auto numSamples = juce::jmin (output.getNumSamples(), (size_t) this->buffer.getNumSamples());
    const auto numChannels = juce::jmin (output.getNumChannels(), (size_t) this->buffer.getNumChannels());
    output.getSubsetChannelBlock (0, numChannels).copyFrom (this->buffer, 0, 0, numSamples);
}

template <typename SampleType>
void OversamplingDummy<SampleType>::processSamplesDown (const typename AKInvOversampling<SampleType>::ConstBlock& input)
{
    // Input samples or channels beyond the buffer's size are dropped, and the buffer's own extra
    // ones keep their old contents.
    const auto numSamples = juce::jmin (input.getNumSamples(), (size_t) this->buffer.getNumSamples());
    const auto numChannels = juce::jmin (input.getNumChannels(), (size_t) this->buffer.getNumChannels());
    for (size_t ch = 0; ch < numChannels; ++ch)
        juce::FloatVectorOperations::copy (this->buffer.getWritePointer ((int) ch), input.getChannelPointer (ch), (int) numSamples);
}

// Explicit instantiation for float, since the template's definitions live in this file.
template class OversamplingDummy<float>;
