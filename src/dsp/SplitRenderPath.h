#pragma once

#include "dsp/AlignedFloats.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace adsp
{

class PartitionedConvolver;

/**
 * The render engine's own processing layout of its filters and spectral history, built at load
 * from the convolvers' filters (the file format and the convolvers are unchanged), and the
 * kernels that run on it.
 *
 * Spectra are cut into blocks of 8 bins, each block 8 real parts then 8 imaginary parts, aligned
 * for the widest vector; the last block is padded with zero bins. Every kernel walks the bins
 * block by block on the outside and keeps its accumulators in registers across all partitions
 * (and, for the head, across groups of 4 sound-field channels), so each operand is loaded once
 * per frame and each result stored once. Filters are stored in the order the kernels read them.
 *
 * Besides the head -> rotate -> decode order, the head filters can be folded with the rotation
 * and the decoder into per-ear head filters G(i, j, e) = sum_n D'(e, n) H(i, j, n), with
 * D'(e, m) = sum_n D(e, n) R(n, m): the same result in exact arithmetic, with about a ninth of
 * the head and decode work (2 ears instead of C channels, no decode pass).
 *
 * Thread contract: the constructor and the `set...` members allocate nothing but the constructor
 * (which may throw std::bad_alloc); they run on a loading thread while no other thread processes.
 * Every other member allocates nothing, takes no lock and does no I/O (audio thread). Not
 * synchronised: the owner drives one instance from one thread at a time.
 */
class SplitRenderPath
{
public:
    static constexpr uint32_t lanes = 8;
    static constexpr uint32_t blockFloats = 2 * lanes;
    static constexpr uint32_t groupChannels = 4;

    /** Sized for `channels` head channels of `headPartitions` partitions of `headBins` bins per
        input, `decoderChannels` decoder channels per ear and `tailPartitions` partitions of
        `tailBins` bins per ear; history zeroed, filters and decoder zero. */
    SplitRenderPath (uint32_t channels, uint32_t headPartitions, uint32_t headBins, uint32_t decoderChannels,
                     uint32_t tailPartitions, uint32_t tailBins);

    uint32_t channels() const noexcept { return numChannels; }
    uint32_t headPartitions() const noexcept { return numHeadPartitions; }
    uint32_t headBins() const noexcept { return numHeadBins; }
    uint32_t headBlocks() const noexcept { return numHeadBlocks; }
    uint32_t tailPartitions() const noexcept { return numTailPartitions; }
    uint32_t tailBins() const noexcept { return numTailBins; }
    /** Floats of one sound-field channel in the split layout (bins padded to whole blocks). */
    size_t fieldStride() const noexcept { return size_t (numHeadBlocks) * blockFloats; }

    //==============================================================================
    // Loading thread.

    /** Copies the head filters (`channels` of them) of both inputs from a built convolver. */
    void setHeadFilters (const PartitionedConvolver& head) noexcept;
    /** Copies the tail filters of both ears from a built convolver. */
    void setTailFilters (const PartitionedConvolver& tail) noexcept;
    /** Copies the decoder: per ear, `decoderChannels` x head bins complex values, channel-major. */
    void setDecoder (const float* ear0, const float* ear1) noexcept;

    /** Zeroes the spectral history of head and tail and the tail accumulator. */
    void clearHistory() noexcept;

    //==============================================================================
    // Fold (either thread; no allocation).

    /** Rebuilds the folded filters of bin blocks [first, end) from the head filters, the decoder
        and the real rotation `matrix` (row-major, `stride` columns; null for the identity). */
    void rebuildFold (const float* matrix, uint32_t stride, uint32_t first, uint32_t end) noexcept;

    //==============================================================================
    // Audio thread, once per frame in this order: push, one head variant, advance.

    /** The newest input spectra (interleaved, head bins) become partition 0 of the history. */
    void pushHeadSpectra (const float* spectrum0, const float* spectrum1) noexcept;

    /** Folded head: both ears' spectra, interleaved, into `ear0` and `ear1` (head bins rounded
        up to whole blocks of values are written). */
    void foldedHead (float* ear0, float* ear1) const noexcept;

    /** Unfolded head: the sound field of `channels` channels into `field` (split layout,
        `fieldStride` floats per channel, room for the channels rounded up to groups of 4). */
    void headField (float* field) const noexcept;

    /** Decodes a split sound field of `channels` channels to both ears (interleaved). */
    void decode (const float* field, float* ear0, float* ear1) const noexcept;

    /** The history moves one frame on. */
    void advanceHead() noexcept;

    //==============================================================================
    // Tail, as the convolver's long steps run.

    /** The newest long-step spectrum (interleaved, tail bins) becomes tail partition 0. */
    void pushTailSpectrum (const float* spectrum) noexcept;

    /** Adds partition 0 to what the step's frames accumulated and writes both ears' spectra,
        interleaved, into `ear0` and `ear1`; zeroes the accumulators and moves the tail history
        one step on. */
    void finishTailStep (float* ear0, float* ear1) noexcept;

    /** Accumulates the next share (ceil(P / framesAfterFirst)) of tail partitions from `next`
        on, both ears in one pass; returns the new index, -1 once all are done. */
    int32_t accumulateTailShare (int32_t next, uint32_t framesAfterFirst) noexcept;

private:
    using Buffer = AlignedFloats;

    void refreshHeadSlots() noexcept;

    uint32_t numChannels, numGroups, numHeadPartitions, numHeadBins, numHeadBlocks, numDecoderChannels;
    uint32_t numTailPartitions, numTailBins, numTailBlocks;
    uint32_t headBase = 0, tailBase = 0;

    Buffer headFilters; ///< [block][group][input x partition][channel of group][16]
    Buffer folded; ///< [block][input x partition][ear][16]
    Buffer decoder; ///< [block][decoder channel][ear][16]
    Buffer headHistory; ///< [block][input x ring slot][16]
    Buffer tailFilters; ///< [block][partition][ear][16]
    Buffer tailHistory; ///< [block][ring slot][16]
    Buffer tailSums; ///< [block][ear][16]
    Buffer foldScratch; ///< rotated decoder of one block: [channel][ear][16]
    std::vector<uint32_t> headSlots; ///< float offset in a block's history of (input, partition)
};

} // namespace adsp
