#include "dsp/PartitionedSpectra.h"

#include <algorithm>

namespace adsp
{

namespace
{
// Slots start on 64-byte boundaries so vector loads of one slot never straddle a cache line
// more than they must.
constexpr size_t slotAlignFloats = 16;
} // namespace

PartitionedSpectra::PartitionedSpectra (uint32_t bins, uint32_t slots, uint32_t channelsPerSlot)
    : numBins (bins), numSlots (slots), numChannels (channelsPerSlot),
      floatsPerSlot (2 * size_t (bins) * channelsPerSlot)
{
    const size_t stride = (floatsPerSlot + slotAlignFloats - 1) / slotAlignFloats * slotAlignFloats;
    storage.assign (stride * slots + slotAlignFloats, 0.0f);

    auto address = reinterpret_cast<uintptr_t> (storage.data());
    const size_t skip = ((64 - address % 64) % 64) / sizeof (float);
    slotPointers.resize (slots);
    for (uint32_t i = 0; i < slots; ++i)
        slotPointers[i] = storage.data() + skip + i * stride;
}

void PartitionedSpectra::clear() noexcept
{
    std::fill (storage.begin(), storage.end(), 0.0f);
}

void PartitionedSpectra::rotate (uint32_t count) noexcept
{
    count = std::min (count, numSlots);
    if (count < 2)
        return;
    std::rotate (slotPointers.begin(), slotPointers.begin() + (count - 1), slotPointers.begin() + count);
}

} // namespace adsp
