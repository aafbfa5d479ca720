#pragma once

// The vector building blocks of the split spectral layout, shared by the render engine's path and
// the flat-cost convolver: spectra cut into blocks of 8 bins, each block 8 real parts then 8
// imaginary parts, so that a complex multiply-add is four plain vector multiply-adds with no
// shuffles. Include only from .cpp files that compile kernels (it defines always-inlined
// templates, and each kernel is instantiated once per target by its includer).
//
// Thread contract: pure functions on the caller's buffers; nothing allocates, locks or blocks.

#include "dsp/CpuFeatures.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace adsp
{
namespace split
{

constexpr uint32_t lanes = 8;
constexpr uint32_t blockFloats = 2 * lanes;

inline uint32_t blocksFor (uint32_t bins) noexcept
{
    return (bins + lanes - 1) / lanes;
}

// W floats per vector: 4 for the x86-64 baseline (SSE), 8 for AVX2. A block of 8 bins is then
// one or two vectors per part; the kernels run the halves of a block one after the other.
template <int W>
struct Lanes;

template <>
struct Lanes<4>
{
    typedef float V __attribute__ ((vector_size (16)));
    typedef int I __attribute__ ((vector_size (16)));
    static constexpr I low = { 0, 4, 1, 5 }, high = { 2, 6, 3, 7 };
};

template <>
struct Lanes<8>
{
    typedef float V __attribute__ ((vector_size (32)));
    typedef int I __attribute__ ((vector_size (32)));
    static constexpr I low = { 0, 8, 1, 9, 2, 10, 3, 11 }, high = { 4, 12, 5, 13, 6, 14, 7, 15 };
};

template <int W>
using Vec = typename Lanes<W>::V;

template <int W>
ADSP_ALWAYS_INLINE Vec<W> load (const float* p) noexcept
{
    Vec<W> v;
    std::memcpy (&v, p, sizeof (v));
    return v;
}

template <int W>
ADSP_ALWAYS_INLINE void store (float* p, Vec<W> v) noexcept
{
    std::memcpy (p, &v, sizeof (v));
}

template <int W>
ADSP_ALWAYS_INLINE Vec<W> zeros() noexcept
{
    return Vec<W> {};
}

template <int W>
ADSP_ALWAYS_INLINE Vec<W> splat (float x) noexcept
{
    return zeros<W>() + x;
}

// W bins of split real and imaginary parts written as interleaved (re, im) pairs.
template <int W>
ADSP_ALWAYS_INLINE void storeInterleaved (float* out, Vec<W> re, Vec<W> im) noexcept
{
    store<W> (out, __builtin_shuffle (re, im, Lanes<W>::low));
    store<W> (out + W, __builtin_shuffle (re, im, Lanes<W>::high));
}

// A complex sum of products x·f over split blocks. The products with the real and with the
// imaginary part of x go to separate accumulators, so a kernel keeping two sums has eight
// independent chains to keep the multiply-add units busy.
template <int W>
struct ComplexSum
{
    Vec<W> ar, ai, br = zeros<W>(), bi = zeros<W>();

    ADSP_ALWAYS_INLINE ComplexSum() noexcept : ar (zeros<W>()), ai (zeros<W>()) {}
    ADSP_ALWAYS_INLINE ComplexSum (Vec<W> re, Vec<W> im) noexcept : ar (re), ai (im) {}

    ADSP_ALWAYS_INLINE void add (Vec<W> xr, Vec<W> xi, Vec<W> fr, Vec<W> fi) noexcept
    {
        ar += xr * fr;
        br += xi * fi;
        ai += xr * fi;
        bi += xi * fr;
    }

    ADSP_ALWAYS_INLINE Vec<W> re() const noexcept { return ar - br; }
    ADSP_ALWAYS_INLINE Vec<W> im() const noexcept { return ai + bi; }

    /** Writes the sum into a split block at `at`: W real parts, then W imaginary parts `lanes` on. */
    ADSP_ALWAYS_INLINE void storeSplit (float* at) const noexcept
    {
        store<W> (at, re());
        store<W> (at + lanes, im());
    }
};

// Interleaved (re, im) values into split blocks, `blockStride` floats apart; bins past `bins`
// become zero.
inline void toSplit (const float* __restrict interleaved, float* __restrict split, uint32_t bins, size_t blockStride) noexcept
{
    using V = Vec<4>;
    using I = Lanes<4>::I;
    constexpr I evens = { 0, 2, 4, 6 }, odds = { 1, 3, 5, 7 };
    const uint32_t whole = bins / lanes;
    for (uint32_t kb = 0; kb < whole; ++kb)
    {
        const float* in = interleaved + 2 * size_t (kb) * lanes;
        float* out = split + size_t (kb) * blockStride;
        const V a = load<4> (in), b = load<4> (in + 4), c = load<4> (in + 8), d = load<4> (in + 12);
        store<4> (out, __builtin_shuffle (a, b, evens));
        store<4> (out + 4, __builtin_shuffle (c, d, evens));
        store<4> (out + lanes, __builtin_shuffle (a, b, odds));
        store<4> (out + lanes + 4, __builtin_shuffle (c, d, odds));
    }
    for (uint32_t kb = whole; kb < blocksFor (bins); ++kb)
    {
        float* out = split + size_t (kb) * blockStride;
        for (uint32_t l = 0; l < lanes; ++l)
        {
            const uint32_t k = kb * lanes + l;
            out[l] = k < bins ? interleaved[2 * size_t (k)] : 0.0f;
            out[lanes + l] = k < bins ? interleaved[2 * size_t (k) + 1] : 0.0f;
        }
    }
}

// Split blocks [first, end), one block every `blockStride` floats, into interleaved (re, im)
// values; the padding bins of the last block are written too, so `interleaved` must have room
// for whole blocks.
template <int W>
ADSP_ALWAYS_INLINE void fromSplit (const float* __restrict split, float* __restrict interleaved, uint32_t first,
                                   uint32_t end, size_t blockStride) noexcept
{
    for (uint32_t kb = first; kb < end; ++kb)
        for (uint32_t h = 0; h < lanes; h += W)
        {
            const float* s = split + size_t (kb) * blockStride + h;
            storeInterleaved<W> (interleaved + 2 * (size_t (kb) * lanes + h), load<W> (s), load<W> (s + lanes));
        }
}

// Frequency-domain delay line times filters, both ears (outputs) at once, over bin blocks
// [firstBlock, endBlock) and partitions [first, end):
//   sums[e] (+)= sum over partitions p, inputs i of history(i, p) x filter(p, i, e)
// Layouts, per block of bins: history [input][ring slot][16], partition p of input i in ring
// slot (base + p) mod `ringSlots`; filters [partition][input][ear][16] (`filterPartitions` per
// block); sums [ear][16]. With Accumulate the sums are added to, otherwise overwritten. Each
// history value is loaded once for both ears, and the products with its real and its imaginary
// part go to separate accumulators, so eight independent chains keep the multiply-add units busy.
template <int W, uint32_t Inputs, bool Accumulate>
ADSP_ALWAYS_INLINE void shareBody (float* __restrict sums, const float* __restrict history,
                                   const float* __restrict filters, uint32_t firstBlock, uint32_t endBlock,
                                   uint32_t ringSlots, uint32_t filterPartitions, uint32_t base, uint32_t first,
                                   uint32_t end) noexcept
{
    using V = Vec<W>;
    uint32_t startSlot = base + first;
    if (startSlot >= ringSlots)
        startSlot -= ringSlots;
    for (uint32_t kb = firstBlock; kb < endBlock; ++kb)
    {
        const float* hist = history + size_t (kb) * Inputs * ringSlots * blockFloats;
        const float* fb = filters + size_t (kb) * filterPartitions * Inputs * 2 * blockFloats;
        float* sb = sums + size_t (kb) * 2 * blockFloats;
        for (uint32_t h = 0; h < lanes; h += W)
        {
            ComplexSum<W> sum0, sum1;
            if (Accumulate)
            {
                sum0 = { load<W> (sb + h), load<W> (sb + lanes + h) };
                sum1 = { load<W> (sb + blockFloats + h), load<W> (sb + blockFloats + lanes + h) };
            }
            uint32_t slot = startSlot;
            for (uint32_t p = first; p < end; ++p)
            {
                for (uint32_t i = 0; i < Inputs; ++i)
                {
                    const float* x = hist + (size_t (i) * ringSlots + slot) * blockFloats + h;
                    const V xr = load<W> (x), xi = load<W> (x + lanes);
                    const float* f = fb + (size_t (p) * Inputs + i) * 2 * blockFloats + h;
                    const V f0r = load<W> (f), f0i = load<W> (f + lanes);
                    const V f1r = load<W> (f + blockFloats), f1i = load<W> (f + blockFloats + lanes);
                    sum0.add (xr, xi, f0r, f0i);
                    sum1.add (xr, xi, f1r, f1i);
                }
                if (++slot == ringSlots)
                    slot = 0;
            }
            sum0.storeSplit (sb + h);
            sum1.storeSplit (sb + blockFloats + h);
        }
    }
}

// One filter for two channels, each channel its own history and output:
//   sums[c] = sum over partitions p of history(c, p) x filter(p)
// Layouts per block: history [channel][ring slot][16], filters [partition][16], sums [channel][16].
template <int W>
ADSP_ALWAYS_INLINE void pairShareBody (float* __restrict sums, const float* __restrict history,
                                       const float* __restrict filters, uint32_t firstBlock, uint32_t endBlock,
                                       uint32_t ringSlots, uint32_t filterPartitions, uint32_t base, uint32_t end) noexcept
{
    using V = Vec<W>;
    for (uint32_t kb = firstBlock; kb < endBlock; ++kb)
    {
        const float* hist = history + size_t (kb) * 2 * ringSlots * blockFloats;
        const float* fb = filters + size_t (kb) * filterPartitions * blockFloats;
        float* sb = sums + size_t (kb) * 2 * blockFloats;
        for (uint32_t h = 0; h < lanes; h += W)
        {
            ComplexSum<W> sum0, sum1;
            uint32_t slot = base;
            for (uint32_t p = 0; p < end; ++p)
            {
                const float* f = fb + size_t (p) * blockFloats + h;
                const V fr = load<W> (f), fi = load<W> (f + lanes);
                const float* x0 = hist + size_t (slot) * blockFloats + h;
                const float* x1 = x0 + size_t (ringSlots) * blockFloats;
                const V x0r = load<W> (x0), x0i = load<W> (x0 + lanes);
                const V x1r = load<W> (x1), x1i = load<W> (x1 + lanes);
                sum0.add (x0r, x0i, fr, fi);
                sum1.add (x1r, x1i, fr, fi);
                if (++slot == ringSlots)
                    slot = 0;
            }
            sum0.storeSplit (sb + h);
            sum1.storeSplit (sb + blockFloats + h);
        }
    }
}

} // namespace split
} // namespace adsp
