/*
 * Renders stereo input to two ear signals frame by frame. `process` stores samples into
 * `inputFrame` and plays `outputFrame` at the same position, and each time `position` reaches
 * `frameSize`, `processFrame` runs the head convolver, the tail convolver and the split path to
 * fill the next `outputFrame`. This is the source of the one-frame delay. `loadRenderData` checks
 * both blocks, sizes frames and convolvers to their counts, then `fillEncoder` and `fillDecoder`
 * copy spectra and `refreshSplitFilters` hands them to `path` and rebuilds the fold. `renderHead`
 * uses the fold while it is current; otherwise it rotates and decodes and rebuilds the fold in
 * shares.
 */
#include "dsp/SpatialAudioRender.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>

namespace adsp
{

namespace
{

// Called from the initializer list, so a bad size throws before `allocateFrames` runs.
uint32_t checkedFrameSize (uint32_t frameSize)
{
    if (! RenderDataBlock::isSupportedFrameSize (frameSize))
        throw std::invalid_argument ("SpatialAudioRender: frame size must make 2b + 128 a power of two");
    return frameSize;
}

uint32_t checkedOutputs (uint32_t outputs)
{
    if (outputs != 1 && outputs != 2)
        throw std::invalid_argument ("SpatialAudioRender: output count must be 1 or 2");
    return outputs;
}

} // namespace

// The engine starts at full order with default partition counts. `ready` starts false, so
// `process` passes audio through until a load succeeds.
SpatialAudioRender::SpatialAudioRender (uint32_t maxOrderIn, uint32_t frameSizeIn, uint32_t outputCount)
    : frameSize (checkedFrameSize (frameSizeIn)),
      maxOrder (maxOrderIn),
      maxChannels ((maxOrderIn + 1) * (maxOrderIn + 1)),
      currentOrder (maxOrderIn),
      currentChannels ((maxOrderIn + 1) * (maxOrderIn + 1)),
      outputs (checkedOutputs (outputCount)),
      rotator (maxOrderIn)
{
    allocateFrames (frameSize);
    buildConvolvers (10, 100);
}

void SpatialAudioRender::allocateFrames (uint32_t size)
{
    // Built aside and swapped in: an allocation failing half-way must leave every buffer at its
    // old size, or a later load of this frame size would skip the growth and overrun them.
    std::array<decltype (inputFrame), 3> grown;
    // All three pairs are allocated before any swap, so nothing changes until every allocation has
    // succeeded.
    for (auto& pair : grown)
        for (auto& channel : pair)
            channel.assign (size, 0.0f);

    inputFrame.swap (grown[0]);
    outputFrame.swap (grown[1]);
    stagingFrame.swap (grown[2]);
}

void SpatialAudioRender::zeroFrames() noexcept
{
    for (auto* pair : { &inputFrame, &outputFrame, &stagingFrame })
        for (auto& channel : *pair)
            std::fill (channel.begin(), channel.end(), 0.0f);
}

// Only the frame buffers are zeroed. Convolver windows, `position` and the tail partition counter
// are kept.
void SpatialAudioRender::reset() noexcept
{
    zeroFrames();
}

void SpatialAudioRender::clearHistory() noexcept
{
    if (head != nullptr)
        head->reset();
    if (tail != nullptr)
        tail->reset();
    if (path != nullptr)
        path->clearHistory();
    zeroFrames();
    position = 0;
    // 1 is also the value set after a completed long tail step, so accumulation restarts from the
    // same point.
    nextTailPartition = 1;
}

void SpatialAudioRender::unload() noexcept
{
    // Cleared first, so `process` passes audio through from here on.
    ready = false;
    clearHistory();
}

void SpatialAudioRender::setOrientation (float yaw, float pitch, float roll) noexcept
{
    rotator.setOrientation (yaw, pitch, roll);
}

void SpatialAudioRender::buildConvolvers (uint32_t headPartitions, uint32_t tailPartitions)
{
    // For b = 192 the head FFT size is 2*192 + 128 = 512, and the head's first argument is
    // ceil(512 / 192) = 3.
    const uint32_t b = frameSize;
    const uint32_t fft = 2 * b + headExtraLength;
    const uint32_t span = headPartitions * b;
    const auto half = uint32_t (RenderDataBlock::nextPowerOfTwo (span));

    // Built aside first, so a failure leaves the previous convolvers whole.
    auto newHead = std::make_unique<PartitionedConvolver> ((fft + b - 1) / b, headPartitions, int32_t (b), fft,
                                                           currentChannels);
    auto newTail = std::make_unique<PartitionedConvolver> (2, tailPartitions, int32_t (span), 2 * half, 1);
    std::array<std::vector<float>, 2> newDecoder;
    for (auto& ear : newDecoder)
        ear.assign (2 * size_t (newHead->bins()) * maxChannels, 0.0f);
    auto newPath = std::make_unique<SplitRenderPath> (currentChannels, headPartitions, newHead->bins(), maxChannels,
                                                      tailPartitions, newTail->bins());
    // Channels rounded up to whole groups of `SplitRenderPath::groupChannels`, so the field
    // buffers cover a partly filled last group.
    const size_t groups = (currentChannels + SplitRenderPath::groupChannels - 1) / SplitRenderPath::groupChannels;
    std::array<std::vector<float>, 2> newFields;
    for (auto& field : newFields)
        field.assign (groups * SplitRenderPath::groupChannels * newPath->fieldStride(), 0.0f);

    // Reached only after every allocation above has succeeded; the moves that follow do not
    // allocate.
    head = std::move (newHead);
    tail = std::move (newTail);
    decoderSpectra = std::move (newDecoder);
    path = std::move (newPath);
    fields = std::move (newFields);
    tailOffset = half;
    foldCurrent = true; // all zero, whatever the rotation
    // Nothing of the fold is being rebuilt yet.
    foldBlocksDone = 0;
}

bool SpatialAudioRender::setChannelsFrom (uint32_t blockChannels) noexcept
{
    // A block with more channels than the engine can hold runs at full order, and the extra
    // channels are ignored.
    if (blockChannels > maxChannels)
    {
        currentChannels = maxChannels;
        currentOrder = maxOrder;
        return true;
    }
    // The rotator works on whole order bands: fewer channels must be a complete order.
    const auto root = uint32_t (std::lround (std::sqrt (double (blockChannels))));
    if (blockChannels == 0 || root * root != blockChannels)
        return false;
    currentChannels = blockChannels;
    currentOrder = root - 1;
    return true;
}

//==============================================================================
bool SpatialAudioRender::loadRenderData (const RenderDataBlock& encoder, const RenderDataBlock& decoder)
{
    // Every failure path leaves the engine unloaded, so it passes audio through.
    auto refuse = [this] {
        unload();
        return false;
    };

    // Everything is checked before the engine changes.
    if (! encoder.isEncoder() || ! decoder.isDecoder())
        return refuse();
    if (! RenderDataBlock::verifyChecksum (encoder) || ! RenderDataBlock::verifyChecksum (decoder))
        return refuse();

    RenderDataBlock::Counts enc, dec;
    if (! encoder.readCounts (enc) || ! decoder.readCounts (dec))
        return refuse();
    if (! RenderDataBlock::checkRenderable (enc) || ! RenderDataBlock::checkRenderable (dec))
        return refuse();
    // The decoder must carry at least `maxChannels` channels, since `fillDecoder` copies that many
    // whatever the encoder's count.
    if (enc.frameSize != dec.frameSize || dec.channels < maxChannels)
        return refuse();

    // Kept so that a throwing allocation can restore the channel count.
    const uint32_t previousChannels = currentChannels, previousOrder = currentOrder;
    if (! setChannelsFrom (enc.channels))
        return refuse();

    try
    {
        ready = false;
        // Frame buffers only grow. A smaller frame size reuses the larger buffers, and `frameSize`
        // then bounds how much of them is used.
        if (enc.frameSize > inputFrame[0].size())
            allocateFrames (enc.frameSize);
        frameSize = enc.frameSize;
        zeroFrames();
        // A position left over from a larger frame would index past the new frame buffers.
        position = 0;
        nextTailPartition = 1;

        // Rebuilt when the step, channel count or either partition count differs from the block.
        // Otherwise only their history is cleared.
        if (head == nullptr || tail == nullptr || head->step() != int32_t (frameSize)
            || head->filterChannels() != currentChannels || head->partitions() != enc.headPartitions
            || tail->partitions() != enc.tailPartitions)
        {
            buildConvolvers (enc.headPartitions, enc.tailPartitions);
        }
        else
        {
            head->reset();
            tail->reset();
            path->clearHistory();
        }
    }
    catch (const std::exception&)
    {
        // `std::bad_alloc` derives from `std::exception`, so a failed allocation lands here too.
        currentChannels = previousChannels;
        currentOrder = previousOrder;
        return refuse();
    }

    if (! fillEncoder (encoder, enc) || ! fillDecoder (decoder, dec))
        return refuse();

    ready = true;
    return true;
}

bool SpatialAudioRender::fillEncoder (const RenderDataBlock& block, const RenderDataBlock::Counts& c)
{
    // Every count must match the convolvers as built. A mismatch returns false before anything is
    // copied.
    if (c.inputs != PartitionedConvolver::channelCount || c.tailEars != 2 || c.tailEarStride != 2
        || c.channels < currentChannels || c.headBins != head->bins() || c.headPartitions != head->partitions()
        || head->filterChannels() != currentChannels || c.tailBins != tail->bins()
        || c.tailPartitions != tail->partitions())
        return false;

    // Channel by channel: a block with more channels than the engine uses keeps its stride.
    const uint64_t bins = c.headBins, blockChannels = c.channels;
    for (uint32_t i = 0; i < c.inputs; ++i)
        for (uint32_t j = 0; j < c.headPartitions; ++j)
        {
            // Block layout: input, then partition, then channel, each `bins` complex values. With
            // 10 partitions and 16 channels, input 1 partition 0 starts at 160 * bins.
            const uint64_t first = (uint64_t (i) * c.headPartitions + j) * blockChannels * bins;
            float* slot = head->filters (i).slot (j);
            for (uint32_t n = 0; n < currentChannels; ++n)
                if (! block.copyValues (c, first + n * bins, bins, slot + 2 * size_t (n) * bins))
                    return false;
        }

    // Tail data follow all head data. Partition k's ear e sits at slot k * tailEarStride + e, each
    // `tailBins` long.
    const uint64_t tailStart = uint64_t (c.inputs) * c.headPartitions * blockChannels * bins;
    for (uint32_t k = 0; k < c.tailPartitions; ++k)
        for (uint32_t e = 0; e < 2; ++e)
            if (! block.copyValues (c, tailStart + uint64_t (c.tailBins) * (e + uint64_t (k) * c.tailEarStride),
                                    c.tailBins, tail->filters (e).slot (k)))
                return false;
    refreshSplitFilters (true);
    return true;
}

bool SpatialAudioRender::fillDecoder (const RenderDataBlock& block, const RenderDataBlock::Counts& c)
{
    if (c.ears != 2 || c.channels < maxChannels || c.headBins != head->bins())
        return false;
    const uint64_t bins = c.headBins;
    for (uint32_t e = 0; e < 2; ++e)
        for (uint32_t n = 0; n < maxChannels; ++n)
            if (! block.copyValues (c, (uint64_t (e) * c.channels + n) * bins, bins,
                                    decoderSpectra[e].data() + 2 * size_t (n) * bins))
                return false;
    refreshSplitFilters (false);
    return true;
}

void SpatialAudioRender::refreshSplitFilters (bool encoder) noexcept
{
    if (encoder)
    {
        path->setHeadFilters (*head);
        path->setTailFilters (*tail);
    }
    else
    {
        path->setDecoder (decoderSpectra[0].data(), decoderSpectra[1].data());
    }
    // Brought up to date first, so the fold uses the current orientation. An identity rotation is
    // passed as nullptr.
    rotator.update();
    // The whole fold is rebuilt at once (blocks 0 to `headBlocks()`), so it is current straight
    // after a load.
    path->rebuildFold (rotator.isIdentity() ? nullptr : rotator.matrix(), rotator.channelCount(), 0, path->headBlocks());
    foldCurrent = true;
    foldBlocksDone = 0;
}

bool SpatialAudioRender::loadTaggedBlock (const RenderDataBlock& block)
{
    const auto kind = block.kind();
    // Only tagged kinds are accepted. `isDecoder` in `fillFromBlock` then picks which filters are
    // filled.
    return (kind == RenderDataBlock::Kind::taggedEncoder || kind == RenderDataBlock::Kind::taggedDecoder)
        && fillFromBlock (block);
}

bool SpatialAudioRender::loadTypedBlock (const RenderDataBlock& block)
{
    const auto kind = block.kind();
    return (kind == RenderDataBlock::Kind::typedEncoder || kind == RenderDataBlock::Kind::typedDecoder)
        && fillFromBlock (block);
}

bool SpatialAudioRender::loadDecoderBlock (const RenderDataBlock& block)
{
    return block.isDecoder() && fillFromBlock (block);
}

bool SpatialAudioRender::fillFromBlock (const RenderDataBlock& block)
{
    RenderDataBlock::Counts c;
    if (! block.readCounts (c) || ! RenderDataBlock::checkRenderable (c))
        return false;
    // A decoder fill never changes the channel count.
    if (block.isDecoder())
        return fillDecoder (block, c);

    const uint32_t previousChannels = currentChannels, previousOrder = currentOrder;
    // `setChannelsFrom` may change the count before `fillEncoder` compares it with the head
    // convolver, so a block of another order is refused and the old count comes back.
    if (setChannelsFrom (c.channels) && fillEncoder (block, c))
        return true;
    currentChannels = previousChannels;
    currentOrder = previousOrder;
    return false;
}

//==============================================================================
void SpatialAudioRender::process (const float* const* input, float* const* output, uint32_t channels,
                                  uint32_t samples) noexcept
{
    if (! ready)
    {
        // `memmove` because input and output may be the same or overlapping buffers; any channel
        // count is copied here.
        for (uint32_t ch = 0; ch < channels; ++ch)
            if (output[ch] != input[ch])
                std::memmove (output[ch], input[ch], samples * sizeof (float));
        return;
    }
    // While loaded, any count but 1 or 2 leaves the outputs untouched.
    if (channels != 1 && channels != 2)
        return;

    float* in0 = inputFrame[0].data();
    float* in1 = inputFrame[1].data();
    for (uint32_t i = 0; i < samples; ++i)
    {
        if (channels == 1)
        {
            const float x = input[0][i];
            in0[position] = x;
            in1[position] = x;
            // The output is read at the same position that was just written, so it is exactly one
            // frame behind the input.
            output[0][i] = outputFrame[0][position];
        }
        else
        {
            const float left = input[0][i], right = input[1][i];
            // One output: both inputs are averaged into input 0. `copyFlag` decides whether input
            // 1 gets the same mix or silence.
            if (outputs == 1)
            {
                in0[position] = (left + right) * 0.5f;
                in1[position] = copyFlag ? in0[position] : 0.0f;
            }
            else
            {
                in0[position] = left;
                in1[position] = right;
            }
            output[0][i] = outputFrame[0][position];
            output[1][i] = outputFrame[1][position];
        }

        // A full frame triggers `processFrame` mid-loop, so one call may span several frames.
        if (++position >= frameSize)
        {
            processFrame();
            position = 0;
        }
    }
}

void SpatialAudioRender::processFrame() noexcept
{
    const uint32_t b = frameSize;
    const uint32_t fft = head->fftSize();

    head->updateWindows (inputFrame[0].data(), inputFrame[1].data());
    // The tail's output for this frame is read before new samples are written into its long step.
    for (uint32_t ch = 0; ch < bufferChannels; ++ch)
        std::memcpy (stagingFrame[ch].data(), tail->transformOutput (ch) + tailOffset + tail->position(),
                     b * sizeof (float));

    // At the start of a long step the windows shift before this frame's samples are written.
    if (tail->position() == 0)
        tail->shiftLongStepWindows();
    tail->writeLongStepSamples (inputFrame[0].data(), inputFrame[1].data(), b);

    // Head step: one sound field from both inputs, rotated, decoded to each ear.
    const bool moved = rotator.isStale();
    // The rotator is brought up to date here, once per frame. The fold no longer matches, so its
    // rebuild restarts from block 0.
    if (moved)
    {
        rotator.update();
        foldCurrent = false;
        foldBlocksDone = 0;
    }
    // `renderHead` reads the spectra just pushed and writes both ears' spectra into the head's
    // transform inputs, so the order forward, push, render, advance, inverse matters.
    head->forwardTransforms();
    path->pushHeadSpectra (head->transformOutput (0), head->transformOutput (1));
    renderHead (moved);
    path->advanceHead();
    head->inverseTransforms();

    // Tail: a long step completes, or the next share of its partitions is accumulated.
    if (tail->isLongStepComplete())
    {
        tail->transformLongStep (tailInputGain);
        path->pushTailSpectrum (tail->transformOutput (0));
        path->finishTailStep (tail->transformInput (0), tail->transformInput (1));
        tail->inverseTransforms();
        nextTailPartition = 1;
    }
    else
    {
        // Between long steps, part of the tail's partitions is accumulated each frame, and the
        // returned index is where the next frame resumes.
        nextTailPartition = path->accumulateTailShare (nextTailPartition, head->partitions() - 1);
    }

    for (uint32_t ear = 0; ear < 2; ++ear)
    {
        // Only the last b samples of each inverse head transform are added to the tail output.
        const float* headOut = head->transformOutput (ear) + (fft - b);
        float* staging = stagingFrame[ear].data();
        for (uint32_t i = 0; i < b; ++i)
            staging[i] += headOut[i];
        // `process` plays this frame over the next b samples.
        std::memcpy (outputFrame[ear].data(), staging, b * sizeof (float));
    }
}

void SpatialAudioRender::renderHead (bool moved) noexcept
{
    float* ear0 = head->transformInput (0);
    float* ear1 = head->transformInput (1);
    if (foldingEnabled && foldCurrent)
    {
        path->foldedHead (ear0, ear1);
        return;
    }

    path->headField (fields[0].data());
    const float* field = fields[0].data();
    // An identity rotation skips `apply` and decodes the unrotated field directly.
    if (! rotator.isIdentity())
    {
        // `fieldStride` is in floats, so half of it is the bin count.
        rotator.apply (fields[0].data(), fields[1].data(), currentChannels, uint32_t (path->fieldStride() / 2));
        field = fields[1].data();
    }
    path->decode (field, ear0, ear1);

    // The fold is rebuilt only while the orientation holds still, a share per frame so that no
    // single frame carries the whole rebuild; a new change starts it again.
    if (foldingEnabled && ! moved)
    {
        // The rebuild is spread over 4 frames. With 10 head blocks the share is 3, and the ranges
        // start at 0, 3, 6 and 9, so the fold takes over after the fourth still frame.
        constexpr uint32_t rebuildFrames = 4;
        const uint32_t blocks = path->headBlocks();
        const uint32_t share = (blocks + rebuildFrames - 1) / rebuildFrames;
        path->rebuildFold (rotator.isIdentity() ? nullptr : rotator.matrix(), rotator.channelCount(), foldBlocksDone,
                           foldBlocksDone + share);
        foldBlocksDone = std::min (blocks, foldBlocksDone + share);
        foldCurrent = foldBlocksDone >= blocks;
    }
}

} // namespace adsp
