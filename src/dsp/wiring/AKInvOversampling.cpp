/*
 * Builds the converter between the host rate and the internal rate from a chain of stages, and
 * runs host blocks of any length through it. processSamplesDown appends new host samples to a
 * residue and converts the largest whole multiple of the factor inwards through the stages. It
 * returns the innermost stage buffer. processSamplesUp then sends that same count back out through
 * the stages into a host-rate output buffer that runs up to factor - 1 samples ahead. The two
 * calls alternate per block and share lastGroupedSamples. A Thiran delay line can add a fractional
 * delay, sized from the filter latency, to the converted output.
 */
#include "dsp/wiring/AKInvOversampling.h"

#include "dsp/wiring/Oversampling2TimesEquirippleFIR.h"
#include "dsp/wiring/OversamplingDummy.h"

#include <cmath>
#include <cstring>

//==============================================================================
template <typename SampleType>
AKInvOversampling<SampleType>::OversamplingStage::OversamplingStage (size_t numChannelsToUse, size_t factorToUse)
    : numChannels (numChannelsToUse), factor (factorToUse)
{
}

template <typename SampleType>
void AKInvOversampling<SampleType>::OversamplingStage::initProcessing (size_t maximumHighRateSamples)
{
    // For example, 516 high-rate samples at factor 2 give a buffer of 259 samples.
    buffer.setSize ((int) numChannels, (int) (maximumHighRateSamples / factor + 1), false, false, true);
}

template <typename SampleType>
void AKInvOversampling<SampleType>::OversamplingStage::reset()
{
    buffer.clear();
}

//==============================================================================
template <typename SampleType>
AKInvOversampling<SampleType>::AKInvOversampling (size_t numChannelsToUse)
    : numChannels (numChannelsToUse)
{
}

template <typename SampleType>
AKInvOversampling<SampleType>::~AKInvOversampling() = default;

template <typename SampleType>
void AKInvOversampling<SampleType>::addOversamplingStage (SampleType widthUp, SampleType stopbandUp,
                                                          SampleType widthDown, SampleType stopbandDown)
{
    stages.push_back (std::make_unique<Oversampling2TimesEquirippleFIR<SampleType>> (numChannels, widthUp, stopbandUp,
                                                                                     widthDown, stopbandDown));
    // The overall factor is the product of the two-times stages, e.g. 8 after three of them;
    // isReady stays false until initProcessing sizes the buffers for it.
    factor *= 2;
    isReady = false;
}

template <typename SampleType>
void AKInvOversampling<SampleType>::addDummyOversamplingStage()
{
    // The overall factor is left unchanged, so a lone dummy stage gives factor 1, and every host
    // sample is converted within the same block.
    stages.push_back (std::make_unique<OversamplingDummy<SampleType>> (numChannels));
    isReady = false;
}

template <typename SampleType>
void AKInvOversampling<SampleType>::addProductStages (size_t numStages)
{
    if (numStages == 0)
    {
        addDummyOversamplingStage();
        return;
    }

    // Stage 0 runs next to the internal rate, where the transition band must be narrow to keep
    // the audible band; outer stages only have to keep their images above the inner stage's
    // band, so they get wider transitions and shorter filters.
    addOversamplingStage ((SampleType) 0.06, (SampleType) -70, (SampleType) 0.075, (SampleType) -60);
    // Each stage from n = 1 on relaxes its stopbands by 8 dB per step: n = 1 gives -62 dB up and
    // -52 dB down, n = 2 gives -54 dB and -44 dB.
    for (size_t n = 1; n < numStages; ++n)
        addOversamplingStage ((SampleType) 0.12, (SampleType) (-70.0 + 8.0 * (double) n),
                              (SampleType) 0.15, (SampleType) (-60.0 + 8.0 * (double) n));
}

template <typename SampleType>
void AKInvOversampling<SampleType>::initProcessing (size_t maximumHostBlockSize)
{
    maximumHostBlock = maximumHostBlockSize;

    // A residue of up to factor - 1 samples rides in front of each host block.
    const auto maximumGrouped = maximumHostBlockSize + factor;
    hostInput.setSize ((int) numChannels, (int) maximumGrouped, false, false, true);
    hostOutput.setSize ((int) numChannels, (int) maximumGrouped, false, false, true);

    // Walks from the host side inwards, sizing each stage for the high-rate length it will receive
    // and then dividing by its factor; e.g. 512 + 4 at factor 4 sizes the outer stage for 516 and
    // the inner one for 258.
    auto highRateSamples = maximumGrouped;
    for (auto it = stages.rbegin(); it != stages.rend(); ++it)
    {
        (*it)->initProcessing (highRateSamples);
        highRateSamples /= (*it)->factor;
    }

    delayLine.prepare ({ 48000.0, (juce::uint32) juce::jmax ((size_t) 1, maximumGrouped), (juce::uint32) numChannels });
    updateDelayLine();
    // With no stage the converter stays off, and both process calls do nothing.
    isReady = ! stages.empty();
    reset();
}

template <typename SampleType>
void AKInvOversampling<SampleType>::reset()
{
    // Stages are reset only after initProcessing has sized their buffers.
    if (isReady)
        for (auto& stage : stages)
            stage->reset();

    delayLine.reset();

    hostInput.clear();
    hostOutput.clear();
    residueSamples = 0;
    // Output runs factor - 1 samples behind so that a sample is always converted before it is
    // due, however the host splits its blocks.
    pendingOutputSamples = factor - 1;
    lastGroupedSamples = 0;
}

template <typename SampleType>
SampleType AKInvOversampling<SampleType>::getUncompensatedLatency() const
{
    auto latency = static_cast<SampleType> (0);
    size_t product = 1;

    for (auto& stage : stages)
    {
        product *= stage->factor;
        // A stage's latency is counted at its high-rate side, which runs at product times the
        // internal rate; e.g. 30 at stage 0 gives 15 and 20 at stage 1 (product 4) gives 5, so 20
        // internal samples in all.
        latency += stage->getLatencyInSamples() / static_cast<SampleType> (product);
    }

    return latency;
}

template <typename SampleType>
int AKInvOversampling<SampleType>::getLatencyInHostSamples() const
{
    // Scales the internal-rate filter delay to host samples, adds the fractional delay when one is
    // set, rounds, then adds the factor - 1 residue delay.
    const auto filterDelay = (double) getUncompensatedLatency() * (double) factor;
    const auto fractional = fractionalDelay > 0 ? (double) fractionalDelay : 0.0;
    return (int) std::lround (filterDelay + fractional) + getResidueDelayInHostSamples();
}

template <typename SampleType>
size_t AKInvOversampling<SampleType>::getMaximumInternalBlockSize() const noexcept
{
    return (maximumHostBlock + factor - 1) / factor;
}

template <typename SampleType>
void AKInvOversampling<SampleType>::updateDelayLine()
{
    const auto latency = getUncompensatedLatency();
    // The delay tops the latency's fractional part up to a whole sample: a latency of 20.25 gives
    // 0.75.
    fractionalDelay = static_cast<SampleType> (1) - (latency - std::floor (latency));

    // A whole-number latency gives 1, which is taken as no delay; anything under 0.618 gets one
    // more sample, so a delay in use lies in [0.618, 1.618). For example, a latency of 20.5 gives
    // 0.5, which is raised to 1.5.
    if (juce::approximatelyEqual (fractionalDelay, static_cast<SampleType> (1)))
        fractionalDelay = 0;
    else if (fractionalDelay < static_cast<SampleType> (0.618))
        fractionalDelay += static_cast<SampleType> (1);

    delayLine.setDelay (fractionalDelay);
}

template <typename SampleType>
typename AKInvOversampling<SampleType>::Block AKInvOversampling<SampleType>::processSamplesDown (const ConstBlock& input)
{
    if (! isReady)
        return {};

    // Longer blocks would overrun the buffers: the caller splits them (see the class comment).
    jassert (input.getNumSamples() <= maximumHostBlock);
    const auto numNew = juce::jmin (input.getNumSamples(), maximumHostBlock);
    const auto numChannelsIn = juce::jmin (input.getNumChannels(), numChannels);

    for (size_t ch = 0; ch < numChannels; ++ch)
    {
        // New samples go after the residue already at the front, and channels the input lacks are
        // filled with silence.
        auto* dest = hostInput.getWritePointer ((int) ch) + residueSamples;
        if (ch < numChannelsIn)
            juce::FloatVectorOperations::copy (dest, input.getChannelPointer (ch), (int) numNew);
        else
            juce::FloatVectorOperations::clear (dest, (int) numNew);
    }

    const auto total = residueSamples + numNew;
    // Only whole groups of factor samples are converted: at factor 4, a residue of 3 plus 6 new
    // samples gives total 9, grouped 8 and a new residue of 1.
    const auto grouped = total - total % factor;

    ConstBlock stageInput = ConstBlock (hostInput).getSubBlock (0, grouped);
    // Runs from the host-side stage inwards, each stage's buffer feeding the next; a grouped count
    // of 0 passes empty blocks through.
    for (auto it = stages.rbegin(); it != stages.rend(); ++it)
    {
        (*it)->processSamplesDown (stageInput);
        const auto numOut = stageInput.getNumSamples() / (*it)->factor;
        stageInput = ConstBlock ((*it)->buffer).getSubBlock (0, numOut);
    }

    // Keep the samples that do not fill a group for the next block; when any group was
    // converted they lie beyond the first group, so source and destination never overlap.
    residueSamples = total - grouped;
    // When nothing was grouped, the residue is already at the front and stays there.
    if (grouped > 0 && residueSamples > 0)
        for (size_t ch = 0; ch < numChannels; ++ch)
        {
            auto* data = hostInput.getWritePointer ((int) ch);
            std::memcpy (data, data + grouped, residueSamples * sizeof (SampleType));
        }

    lastGroupedSamples = grouped;
    // Stage 0's buffer holds grouped / factor internal samples, which the caller processes in
    // place before calling processSamplesUp.
    return Block (stages.front()->buffer).getSubBlock (0, grouped / factor);
}

template <typename SampleType>
void AKInvOversampling<SampleType>::processSamplesUp (Block& output)
{
    if (! isReady)
        return;

    // Converts exactly what the last processSamplesDown took, so the two calls must alternate one
    // to one.
    const auto grouped = lastGroupedSamples;
    const auto last = stages.size() - 1;
    auto lengthBelow = grouped / factor;

    // Goes outwards from stage 0, each stage writing into the next one's buffer and the last one
    // into hostOutput after the pending samples; at factor 4 with grouped 8, stage 0 turns 2
    // samples into 4 and stage 1 turns 4 into 8.
    for (size_t i = 0; i <= last; ++i)
    {
        const auto lengthAbove = lengthBelow * stages[i]->factor;
        Block target = i == last ? Block (hostOutput).getSubBlock (pendingOutputSamples, lengthAbove)
                                 : Block (stages[i + 1]->buffer).getSubBlock (0, lengthAbove);
        stages[i]->processSamplesUp (target);
        lengthBelow = lengthAbove;
    }

    if (shouldUseIntegerLatency && fractionalDelay > 0)
    {
        auto converted = Block (hostOutput).getSubBlock (pendingOutputSamples, grouped);
        // Only the newly converted samples pass through the delay line, so each sample is delayed
        // exactly once.
        delayLine.process (juce::dsp::ProcessContextReplacing<SampleType> (converted));
    }

    const auto available = pendingOutputSamples + grouped;
    // Each output is as long as its input, so pending + residue stays at factor - 1, starting from
    // 3 + 0 at factor 4 after reset. That keeps available at least as large as the output, which
    // is then filled completely. For example, factor 4 with pending 3 and 6 samples in, 4 of them
    // grouped, gives 7 available, 6 out, pending 1 and residue 2.
    const auto numOut = juce::jmin (output.getNumSamples(), available);
    const auto numChannelsOut = juce::jmin (output.getNumChannels(), numChannels);
    output.getSubsetChannelBlock (0, numChannelsOut).copyFrom (hostOutput, 0, 0, numOut);

    // Samples converted ahead of time (at most factor - 1) move to the front.
    pendingOutputSamples = available - numOut;
    // memmove, not memcpy, because the leftover of up to factor - 1 samples can overlap its
    // destination when only a few samples were handed out.
    for (size_t ch = 0; ch < numChannels; ++ch)
    {
        auto* data = hostOutput.getWritePointer ((int) ch);
        std::memmove (data, data + numOut, pendingOutputSamples * sizeof (SampleType));
    }
}

// Only the float version is compiled.
template class AKInvOversampling<float>;
