/*
 * Runs a two-input partitioned convolution and a one-input tail convolution in the split layout,
 * producing binaural (two-ear) spectra as interleaved (re, im) bins. For the head, pushHeadSpectra
 * writes two input spectra into ring-buffered history. Then either headField computes one spectrum
 * per channel that decode mixes to the ears, or foldedHead applies a precomputed product of
 * filters and decoder (built by rebuildFold) straight to the history. advanceHead then rotates the
 * ring. For the tail, pushTailSpectrum comes before finishTailStep, which reads the newest slot.
 * Between steps, accumulateTailShare spreads the remaining partitions over several calls into
 * tailSums.
 */
#include "dsp/SplitRenderPath.h"

#include "dsp/CpuFeatures.h"
#include "dsp/PartitionedConvolver.h"
#include "dsp/SplitKernels.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace adsp
{

namespace
{

using namespace split;

// Channels are packed four to a group so that headFieldBody can hold one group's accumulators in
// registers.
constexpr uint32_t groupChannels = SplitRenderPath::groupChannels;
// The class and the kernels index the same buffers, so their block geometry must agree.
static_assert (SplitRenderPath::lanes == lanes && SplitRenderPath::blockFloats == blockFloats, "one split layout");

//==============================================================================
// Head, unfolded: per block of bins and group of 4 channels, the 8 accumulators stay in registers
// over all (input, partition) slots; each history value is loaded once per group.
template <int W>
ADSP_ALWAYS_INLINE void headFieldBody (float* __restrict field, const float* __restrict history,
                                       const float* __restrict filters, const uint32_t* __restrict slots,
                                       uint32_t blocks, uint32_t groups, uint32_t slotCount,
                                       size_t fieldStride) noexcept
{
    using V = Vec<W>;
    // Per block, the filters are laid out [group][slot][channel in group][16], so one slot of a
    // group is four split blocks.
    const size_t slotFloats = size_t (groupChannels) * blockFloats;
    const size_t groupFloats = size_t (slotCount) * slotFloats;
    for (uint32_t kb = 0; kb < blocks; ++kb)
    {
        // Per bin block, the history holds slotCount split blocks. slots[s] is a float offset
        // inside that span that already includes the ring rotation, so the kernel does no modulo
        // arithmetic.
        const float* hist = history + size_t (kb) * slotCount * blockFloats;
        for (uint32_t g = 0; g < groups; ++g)
        {
            // Each block's filters take groups × groupFloats floats, and group g starts g groups
            // into them.
            const float* gf = filters + (size_t (kb) * groups + g) * groupFloats;
            for (uint32_t h = 0; h < lanes; h += W)
            {
                // Four channels with a real and an imaginary sum each give eight accumulators.
                // Each product is added straight into them, with the sign of xi·fi folded into the
                // real sum.
                V re[groupChannels], im[groupChannels];
                for (uint32_t c = 0; c < groupChannels; ++c)
                    re[c] = im[c] = zeros<W>();
                for (uint32_t s = 0; s < slotCount; ++s)
                {
                    // The history value is loaded once and reused for all four channels of the
                    // group.
                    const float* x = hist + slots[s] + h;
                    const V xr = load<W> (x), xi = load<W> (x + lanes);
                    const float* f = gf + s * slotFloats + h;
#pragma GCC unroll 4
                    for (uint32_t c = 0; c < groupChannels; ++c)
                    {
                        const V fr = load<W> (f + c * blockFloats), fi = load<W> (f + c * blockFloats + lanes);
                        re[c] += xr * fr;
                        re[c] -= xi * fi;
                        im[c] += xr * fi;
                        im[c] += xi * fr;
                    }
                }
                // Channel g*4+c goes to its own row of the field, fieldStride floats apart, at
                // this block's split position. The field must have rows for every channel of the
                // last group, including any beyond the real channel count.
                for (uint32_t c = 0; c < groupChannels; ++c)
                {
                    float* out = field + (g * groupChannels + c) * fieldStride + size_t (kb) * blockFloats + h;
                    store<W> (out, re[c]);
                    store<W> (out + lanes, im[c]);
                }
            }
        }
    }
}

// Head, folded: both ears' accumulators in registers over all slots. The products with the real
// and with the imaginary part of the history go to separate accumulators, so eight independent
// chains keep the multiply-add units busy.
template <int W>
ADSP_ALWAYS_INLINE void foldedHeadBody (float* __restrict ear0, float* __restrict ear1, const float* __restrict history,
                                        const float* __restrict folded, const uint32_t* __restrict slots,
                                        uint32_t blocks, uint32_t slotCount) noexcept
{
    using V = Vec<W>;
    // The folded filters give each slot one spectrum per ear, so the ears come out in one pass
    // with no per-channel field.
    for (uint32_t kb = 0; kb < blocks; ++kb)
    {
        const float* hist = history + size_t (kb) * slotCount * blockFloats;
        // Per block, folded holds [slot][ear][16], written in that layout by foldBody.
        const float* gb = folded + size_t (kb) * slotCount * 2 * blockFloats;
        for (uint32_t h = 0; h < lanes; h += W)
        {
            ComplexSum<W> sum0, sum1;
            for (uint32_t s = 0; s < slotCount; ++s)
            {
                // The same ring-adjusted offsets as in headFieldBody, so partition j of input i
                // lines up with its filter slot.
                const float* x = hist + slots[s] + h;
                const V xr = load<W> (x), xi = load<W> (x + lanes);
                const float* g = gb + s * 2 * blockFloats + h;
                const V g0r = load<W> (g), g0i = load<W> (g + lanes);
                const V g1r = load<W> (g + blockFloats), g1i = load<W> (g + blockFloats + lanes);
                sum0.add (xr, xi, g0r, g0i);
                sum1.add (xr, xi, g1r, g1i);
            }
            // Output is interleaved: block kb starts at bin kb*8, and half h adds h bins, each two
            // floats wide.
            const size_t at = 2 * (size_t (kb) * lanes + h);
            storeInterleaved<W> (ear0 + at, sum0.re(), sum0.im());
            storeInterleaved<W> (ear1 + at, sum1.re(), sum1.im());
        }
    }
}

// Mixes the per-channel field into both ears: ear e = sum over channels n of field(n) × decoder(n,
// e). The decoder block is laid out [decoder channel][ear][16]. Only the first `channels` rows are
// read, while the block stride uses decoderChannels.
template <int W>
ADSP_ALWAYS_INLINE void decodeBody (float* __restrict ear0, float* __restrict ear1, const float* __restrict field,
                                    const float* __restrict decoder, uint32_t blocks, uint32_t channels,
                                    uint32_t decoderChannels, size_t fieldStride) noexcept
{
    using V = Vec<W>;
    for (uint32_t kb = 0; kb < blocks; ++kb)
    {
        // Decoder rows are strided by decoderChannels, which can exceed the channels the field
        // holds.
        const float* db = decoder + size_t (kb) * decoderChannels * 2 * blockFloats;
        for (uint32_t h = 0; h < lanes; h += W)
        {
            ComplexSum<W> sum0, sum1;
            for (uint32_t n = 0; n < channels; ++n)
            {
                // Row n of the field, read in the split layout that headFieldBody wrote.
                const float* f = field + n * fieldStride + size_t (kb) * blockFloats + h;
                const V fr = load<W> (f), fi = load<W> (f + lanes);
                const float* d = db + n * 2 * blockFloats + h;
                const V d0r = load<W> (d), d0i = load<W> (d + lanes);
                const V d1r = load<W> (d + blockFloats), d1i = load<W> (d + blockFloats + lanes);
                sum0.add (fr, fi, d0r, d0i);
                sum1.add (fr, fi, d1r, d1i);
            }
            const size_t at = 2 * (size_t (kb) * lanes + h);
            storeInterleaved<W> (ear0 + at, sum0.re(), sum0.im());
            storeInterleaved<W> (ear1 + at, sum1.re(), sum1.im());
        }
    }
}

// Completes one tail output. It adds the product of the newest history slot (ring slot `base`)
// with partition 0's filters to the partial sums, writes both ears interleaved, and clears the
// sums so the next cycle can accumulate into them.
template <int W>
ADSP_ALWAYS_INLINE void finishTailBody (float* __restrict ear0, float* __restrict ear1, float* __restrict sums,
                                        const float* __restrict history, const float* __restrict filters,
                                        uint32_t blocks, uint32_t partitions, uint32_t base) noexcept
{
    using V = Vec<W>;
    for (uint32_t kb = 0; kb < blocks; ++kb)
    {
        // With one input, the ring slot is the partition count per block, and slot `base` holds
        // the newest spectrum.
        const float* x = history + (size_t (kb) * partitions + base) * blockFloats;
        // The offset of block kb alone points at partition 0, laid out [partition][ear][16], with
        // ear 1 blockFloats further on.
        const float* f = filters + size_t (kb) * partitions * 2 * blockFloats;
        float* sb = sums + size_t (kb) * 2 * blockFloats;
        for (uint32_t h = 0; h < lanes; h += W)
        {
            const V xr = load<W> (x + h), xi = load<W> (x + lanes + h);
            // The sums hold whatever accumulateTailShare has already added for the other
            // partitions.
            V r0 = load<W> (sb + h), i0 = load<W> (sb + lanes + h);
            V r1 = load<W> (sb + blockFloats + h), i1 = load<W> (sb + blockFloats + lanes + h);
            const V f0r = load<W> (f + h), f0i = load<W> (f + lanes + h);
            const V f1r = load<W> (f + blockFloats + h), f1i = load<W> (f + blockFloats + lanes + h);
            r0 += xr * f0r;
            r0 -= xi * f0i;
            i0 += xr * f0i;
            i0 += xi * f0r;
            r1 += xr * f1r;
            r1 -= xi * f1i;
            i1 += xr * f1i;
            i1 += xi * f1r;
            // Written in interleaved form at bin kb*8 + h, two floats per bin.
            const size_t at = 2 * (size_t (kb) * lanes + h);
            storeInterleaved<W> (ear0 + at, r0, i0);
            storeInterleaved<W> (ear1 + at, r1, i1);
            // This zeroes both ears' sums (offsets 0 and blockFloats) for this half, so the next
            // cycle starts from zero.
            for (uint32_t i = 0; i < 2 * blockFloats; i += blockFloats)
            {
                store<W> (sb + i + h, zeros<W>());
                store<W> (sb + i + lanes + h, zeros<W>());
            }
        }
    }
}

// The fold of bin blocks [first, end): the rotated decoder D'(e, m) of a block first, then
// G(s, e) = sum over m of D'(e, m) H(s, m) for every (input, partition) slot s.
template <int W>
ADSP_ALWAYS_INLINE void foldBody (float* __restrict folded, float* __restrict scratch, const float* __restrict filters,
                                  const float* __restrict decoder, const float* __restrict matrix, uint32_t stride,
                                  uint32_t first, uint32_t end, uint32_t groups, uint32_t slotCount,
                                  uint32_t channels, uint32_t decoderChannels) noexcept
{
    using V = Vec<W>;
    // Same per-block filter geometry as headFieldBody: [group][slot][channel in group][16].
    const size_t slotFloats = size_t (groupChannels) * blockFloats;
    const size_t groupFloats = size_t (slotCount) * slotFloats;
    for (uint32_t kb = first; kb < end; ++kb)
    {
        const float* db = decoder + size_t (kb) * decoderChannels * 2 * blockFloats;
        // With no matrix, the decoder is used as is.
        const float* rotated = db;
        // Row m of the rotated decoder mixes decoder rows n of the same band, with weight
        // matrix[n*stride + m]. For example, m = 5 gives l = 2 and draws on n = 4..8 (capped at
        // channels). Weights outside that band are never read.
        if (matrix != nullptr)
        {
            for (uint32_t m = 0; m < channels; ++m)
            {
                uint32_t l = 0;
                // This finds the largest l with l*l <= m. For example, m = 3 stops at l = 1, and m
                // = 4 moves on to l = 2.
                while ((l + 1) * (l + 1) <= m)
                    ++l;
                // For a channel count that is not a perfect square, the last band is cut at the
                // channel count.
                const uint32_t bandEnd = std::min (channels, (l + 1) * (l + 1));
                for (uint32_t i = 0; i < 2 * blockFloats; i += W)
                {
                    V sum = zeros<W>();
                    // The scalar weight scales all 16 floats, covering both ears and their real
                    // and imaginary parts alike, since the loop over i spans the row's two blocks.
                    for (uint32_t n = l * l; n < bandEnd; ++n)
                        sum += splat<W> (matrix[size_t (n) * stride + m]) * load<W> (db + n * 2 * blockFloats + i);
                    // Scratch holds one block's rotated decoder, laid out [m][ear][16] like the
                    // decoder. It is overwritten for each block kb.
                    store<W> (scratch + m * 2 * blockFloats + i, sum);
                }
            }
            rotated = scratch;
        }

        // This block's filters, plus this block's slice of folded, laid out [slot][ear][16] for
        // foldedHeadBody.
        const float* hb = filters + size_t (kb) * groups * groupFloats;
        float* gb = folded + size_t (kb) * slotCount * 2 * blockFloats;
        for (uint32_t s = 0; s < slotCount; ++s)
            for (uint32_t e = 0; e < 2; ++e)
                for (uint32_t h = 0; h < lanes; h += W)
                {
                    V re = zeros<W>(), im = zeros<W>();
                    for (uint32_t m = 0; m < channels; ++m)
                    {
                        // Channel m's filter for slot s sits in group m/4, at position m%4 within
                        // the slot.
                        const float* hp = hb + (m / groupChannels) * groupFloats + s * slotFloats + (m % groupChannels) * blockFloats + h;
                        // The rotated decoder is laid out [m][ear][16], both in scratch and in the
                        // decoder itself.
                        const float* dp = rotated + (m * 2 + e) * blockFloats + h;
                        const V hr = load<W> (hp), hi = load<W> (hp + lanes);
                        const V dr = load<W> (dp), di = load<W> (dp + lanes);
                        re += hr * dr;
                        re -= hi * di;
                        im += hr * di;
                        im += hi * dr;
                    }
                    // G(s, e) lands where foldedHeadBody reads it: slot s, ear e, in split form.
                    float* out = gb + (s * 2 + e) * blockFloats + h;
                    store<W> (out, re);
                    store<W> (out + lanes, im);
                }
    }
}

//==============================================================================
// The two compilations of every kernel.
#define ADSP_SPLIT_KERNELS(suffix, W, attributes)                                                                           \
    attributes void headField##suffix (float* field, const float* history, const float* filters, const uint32_t* slots,     \
                                       uint32_t blocks, uint32_t groups, uint32_t slotCount, size_t fieldStride) noexcept   \
    {                                                                                                                       \
        headFieldBody<W> (field, history, filters, slots, blocks, groups, slotCount, fieldStride);                          \
    }                                                                                                                       \
    attributes void foldedHead##suffix (float* ear0, float* ear1, const float* history, const float* folded,                \
                                        const uint32_t* slots, uint32_t blocks, uint32_t slotCount) noexcept                \
    {                                                                                                                       \
        foldedHeadBody<W> (ear0, ear1, history, folded, slots, blocks, slotCount);                                          \
    }                                                                                                                       \
    attributes void decode##suffix (float* ear0, float* ear1, const float* field, const float* decoder, uint32_t blocks,    \
                                    uint32_t channels, uint32_t decoderChannels, size_t fieldStride) noexcept               \
    {                                                                                                                       \
        decodeBody<W> (ear0, ear1, field, decoder, blocks, channels, decoderChannels, fieldStride);                         \
    }                                                                                                                       \
    attributes void tailShare##suffix (float* sums, const float* history, const float* filters, uint32_t blocks,            \
                                       uint32_t partitions, uint32_t base, uint32_t first, uint32_t end) noexcept           \
    {                                                                                                                       \
        shareBody<W, 1, true> (sums, history, filters, 0, blocks, partitions, partitions, base, first, end);               \
    }                                                                                                                       \
    attributes void finishTail##suffix (float* ear0, float* ear1, float* sums, const float* history,                        \
                                        const float* filters, uint32_t blocks, uint32_t partitions, uint32_t base) noexcept \
    {                                                                                                                       \
        finishTailBody<W> (ear0, ear1, sums, history, filters, blocks, partitions, base);                                   \
    }                                                                                                                       \
    attributes void fold##suffix (float* folded, float* scratch, const float* filters, const float* decoder,                \
                                  const float* matrix, uint32_t stride, uint32_t first, uint32_t end, uint32_t groups,      \
                                  uint32_t slotCount, uint32_t channels, uint32_t decoderChannels) noexcept                 \
    {                                                                                                                       \
        foldBody<W> (folded, scratch, filters, decoder, matrix, stride, first, end, groups, slotCount, channels,            \
                     decoderChannels);                                                                                      \
    }

// Base is the 4-wide build with no target attributes. Wide is the 8-wide build, compiled with
// ADSP_TARGET_WIDE and only where ADSP_HAS_WIDE_TARGET is set.
ADSP_SPLIT_KERNELS (Base, 4, )
#if ADSP_HAS_WIDE_TARGET
ADSP_SPLIT_KERNELS (Wide, 8, ADSP_TARGET_WIDE)
#endif

} // namespace

//==============================================================================
SplitRenderPath::SplitRenderPath (uint32_t channels, uint32_t headPartitions, uint32_t headBins,
                                  uint32_t decoderChannels, uint32_t tailPartitions, uint32_t tailBins)
    : numChannels (channels),
      numGroups ((channels + groupChannels - 1) / groupChannels),
      numHeadPartitions (headPartitions),
      numHeadBins (headBins),
      numHeadBlocks (blocksFor (headBins)),
      numDecoderChannels (std::max (decoderChannels, channels)),
      numTailPartitions (tailPartitions),
      numTailBins (tailBins),
      numTailBlocks (blocksFor (tailBins))
{
    // Two inputs each have headPartitions history slots, so a head slot is input i and partition
    // j, at index i*headPartitions + j.
    const size_t slots = 2 * size_t (headPartitions);
    // Per block: [group][slot][4 channels][16]. The last group always has four channel blocks,
    // even when the channel count is not a multiple of four.
    headFilters.allocate (size_t (numHeadBlocks) * numGroups * slots * groupChannels * blockFloats);
    // Per block: [slot][ear][16], the fold of filters and decoder.
    folded.allocate (size_t (numHeadBlocks) * slots * 2 * blockFloats);
    // Per block: [decoder channel][ear][16]. numDecoderChannels is at least numChannels, so every
    // channel has a decoder row.
    decoder.allocate (size_t (numHeadBlocks) * numDecoderChannels * 2 * blockFloats);
    headHistory.allocate (size_t (numHeadBlocks) * slots * blockFloats);
    tailFilters.allocate (size_t (numTailBlocks) * tailPartitions * 2 * blockFloats);
    tailHistory.allocate (size_t (numTailBlocks) * tailPartitions * blockFloats);
    tailSums.allocate (size_t (numTailBlocks) * 2 * blockFloats);
    // Scratch room for one block's rotated decoder, one [ear][16] pair per channel.
    foldScratch.allocate (size_t (numChannels) * 2 * blockFloats);
    // headSlots needs its size before refreshHeadSlots fills in the ring offsets for headBase.
    headSlots.assign (slots, 0);
    refreshHeadSlots();
}

void SplitRenderPath::setHeadFilters (const PartitionedConvolver& head) noexcept
{
    // Only bins and channels that both layouts have are converted. Partitions past
    // head.partitions() are left untouched.
    const uint32_t bins = std::min (numHeadBins, head.bins());
    const uint32_t channels = std::min (numChannels, head.filterChannels());
    const uint32_t slots = 2 * numHeadPartitions;
    const size_t slotFloats = size_t (groupChannels) * blockFloats;
    // Consecutive bin blocks of one destination are a whole block's filter set apart.
    const size_t blockStride = size_t (numGroups) * slots * slotFloats;
    for (uint32_t i = 0; i < 2; ++i)
        for (uint32_t j = 0; j < numHeadPartitions && j < head.partitions(); ++j)
        {
            // Filter set i feeds input i. Its partition j maps to the same slot index that
            // refreshHeadSlots uses for history input i, partition j.
            const float* slot = head.filters (i).slot (j);
            const uint32_t s = i * numHeadPartitions + j;
            // Channel n starts 2*n*head.bins() floats into the source slot, as interleaved pairs,
            // and goes to group n/4, position n%4.
            for (uint32_t n = 0; n < channels; ++n)
                toSplit (slot + 2 * size_t (n) * head.bins(),
                         headFilters.data + (size_t (n / groupChannels) * slots + s) * slotFloats + (n % groupChannels) * blockFloats,
                         bins, blockStride);
        }
}

void SplitRenderPath::setTailFilters (const PartitionedConvolver& tail) noexcept
{
    const uint32_t bins = std::min (numTailBins, tail.bins());
    // Per block the tail filters are [partition][ear][16], so one block is numTailPartitions*2
    // split blocks.
    const size_t blockStride = size_t (numTailPartitions) * 2 * blockFloats;
    // Ear e's filter set is used for ear e's sum in shareBody and finishTailBody.
    for (uint32_t k = 0; k < numTailPartitions && k < tail.partitions(); ++k)
        for (uint32_t e = 0; e < 2; ++e)
            toSplit (tail.filters (e).slot (k), tailFilters.data + (size_t (k) * 2 + e) * blockFloats, bins, blockStride);
}

void SplitRenderPath::setDecoder (const float* ear0, const float* ear1) noexcept
{
    // The source for ear e holds numDecoderChannels spectra of numHeadBins interleaved bins each.
    // They are stored [n][ear] per block.
    const size_t blockStride = size_t (numDecoderChannels) * 2 * blockFloats;
    const float* ears[2] = { ear0, ear1 };
    for (uint32_t e = 0; e < 2; ++e)
        for (uint32_t n = 0; n < numDecoderChannels; ++n)
            toSplit (ears[e] + 2 * size_t (n) * numHeadBins, decoder.data + (size_t (n) * 2 + e) * blockFloats,
                     numHeadBins, blockStride);
}

void SplitRenderPath::clearHistory() noexcept
{
    headHistory.zero();
    tailHistory.zero();
    tailSums.zero();
    // Both rings restart at slot 0, and the head offsets must be recomputed to match.
    headBase = 0;
    tailBase = 0;
    refreshHeadSlots();
}

void SplitRenderPath::refreshHeadSlots() noexcept
{
    for (uint32_t i = 0; i < 2; ++i)
        for (uint32_t j = 0; j < numHeadPartitions; ++j)
        {
            // Partition j of either input lives in ring slot (headBase + j) mod numHeadPartitions.
            // For example, with 4 partitions and headBase 3, partition 1 is slot 0.
            uint32_t ring = headBase + j;
            if (ring >= numHeadPartitions)
                ring -= numHeadPartitions;
            // The stored value is a float offset within one bin block of the history, which is
            // what the head kernels add to each block's base.
            headSlots[i * numHeadPartitions + j] = (i * numHeadPartitions + ring) * blockFloats;
        }
}

void SplitRenderPath::rebuildFold (const float* matrix, uint32_t stride, uint32_t first, uint32_t end) noexcept
{
    // The block range can be clamped and rebuilt in parts, so callers may spread a fold over
    // several calls. An empty range does nothing.
    end = std::min (end, numHeadBlocks);
    if (first >= end)
        return;
    // folded reflects the filters, decoder and matrix only as of its last rebuild over the given
    // blocks.
    ADSP_DISPATCH (fold, folded.data, foldScratch.data, headFilters.data, decoder.data, matrix, stride, first, end,
                   numGroups, 2 * numHeadPartitions, numChannels, numDecoderChannels);
}

void SplitRenderPath::pushHeadSpectra (const float* spectrum0, const float* spectrum1) noexcept
{
    // History per block is [input][ring slot][16], so consecutive blocks of one slot are
    // 2*numHeadPartitions split blocks apart.
    const size_t blockStride = 2 * size_t (numHeadPartitions) * blockFloats;
    // The new spectra take ring slot headBase, which refreshHeadSlots maps to partition 0 of each
    // input.
    toSplit (spectrum0, headHistory.data + size_t (headBase) * blockFloats, numHeadBins, blockStride);
    toSplit (spectrum1, headHistory.data + size_t (numHeadPartitions + headBase) * blockFloats, numHeadBins, blockStride);
}

void SplitRenderPath::foldedHead (float* ear0, float* ear1) const noexcept
{
    // Gives the same ears as headField followed by decode, but reads folded instead of the
    // per-channel filters and decoder.
    ADSP_DISPATCH (foldedHead, ear0, ear1, headHistory.data, folded.data, headSlots.data(), numHeadBlocks,
                   2 * numHeadPartitions);
}

void SplitRenderPath::headField (float* field) const noexcept
{
    // Writes one split spectrum per channel into field, each row fieldStride floats apart, for
    // decode to mix.
    ADSP_DISPATCH (headField, field, headHistory.data, headFilters.data, headSlots.data(), numHeadBlocks, numGroups,
                   2 * numHeadPartitions, fieldStride());
}

void SplitRenderPath::decode (const float* field, float* ear0, float* ear1) const noexcept
{
    // The field must come from headField, in the same split layout and with the same stride.
    ADSP_DISPATCH (decode, ear0, ear1, field, decoder.data, numHeadBlocks, numChannels, numDecoderChannels,
                   fieldStride());
}

void SplitRenderPath::advanceHead() noexcept
{
    // The base moves down one slot with wrap-around. For example, with 4 partitions, base 0
    // becomes 3, so the next push overwrites the oldest slot and the previous newest becomes
    // partition 1.
    headBase = headBase == 0 ? numHeadPartitions - 1 : headBase - 1;
    refreshHeadSlots();
}

void SplitRenderPath::pushTailSpectrum (const float* spectrum) noexcept
{
    // Tail history per block is [ring slot][16] with one input, so the block stride is
    // numTailPartitions split blocks.
    toSplit (spectrum, tailHistory.data + size_t (tailBase) * blockFloats, numTailBins,
             size_t (numTailPartitions) * blockFloats);
}

void SplitRenderPath::finishTailStep (float* ear0, float* ear1) noexcept
{
#if ADSP_HAS_WIDE_TARGET
    // This picks the 8-wide kernel when the CPU reports AVX2 with FMA, and otherwise the 4-wide
    // one.
    if (CpuFeatures::hasAvx2Fma())
        finishTailWide (ear0, ear1, tailSums.data, tailHistory.data, tailFilters.data, numTailBlocks, numTailPartitions, tailBase);
    else
#endif
        finishTailBase (ear0, ear1, tailSums.data, tailHistory.data, tailFilters.data, numTailBlocks, numTailPartitions, tailBase);
    // This moves the tail ring like advanceHead. Any share that runs before the next push reads
    // slot (tailBase + p) mod partitions. For every p from 1 on, that slot is untouched by the
    // next push.
    tailBase = tailBase == 0 ? numTailPartitions - 1 : tailBase - 1;
}

int32_t SplitRenderPath::accumulateTailShare (int32_t next, uint32_t framesAfterFirst) noexcept
{
    // A negative next means all partitions are done. With zero frames to spread over, nothing is
    // computed.
    if (next < 0 || framesAfterFirst == 0)
        return next;
    // share is the partition count divided by the frames, rounded up. For example, with 10
    // partitions and 3 frames it is 4: next 0 covers [0, 4), 4 covers [4, 8), and 8 covers [8,
    // 10).
    const uint32_t share = (numTailPartitions + framesAfterFirst - 1) / framesAfterFirst;
    // end is capped at the partition count, so the last share may be shorter.
    const uint32_t end = std::min (numTailPartitions, uint32_t (next) + share);
    if (uint32_t (next) < end)
    {
#if ADSP_HAS_WIDE_TARGET
        if (CpuFeatures::hasAvx2Fma())
            tailShareWide (tailSums.data, tailHistory.data, tailFilters.data, numTailBlocks, numTailPartitions, tailBase,
                           uint32_t (next), end);
        else
#endif
            tailShareBase (tailSums.data, tailHistory.data, tailFilters.data, numTailBlocks, numTailPartitions, tailBase,
                           uint32_t (next), end);
    }
    // This returns where the next call should start, or -1 once the last partition has been
    // accumulated.
    return end >= numTailPartitions ? -1 : int32_t (end);
}

} // namespace adsp
