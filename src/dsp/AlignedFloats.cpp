/*
 * Allocates 16 floats extra and points data at the first 64-byte boundary inside; for an address
 * 40 past a boundary, (64 − 40) % 64 = 24 bytes, so data is 6 floats in.
 */
#include "dsp/AlignedFloats.h"

#include <algorithm>
#include <cstdint>

namespace adsp
{

void AlignedFloats::allocate (size_t floats)
{
    constexpr size_t alignFloats = 64 / sizeof (float);
    storage.assign (floats + alignFloats, 0.0f);
    const auto address = reinterpret_cast<uintptr_t> (storage.data());
    data = storage.data() + ((64 - address % 64) % 64) / sizeof (float);
    size = floats;
}

void AlignedFloats::zero() noexcept
{
    std::fill (data, data + size, 0.0f);
}

} // namespace adsp
