#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace adsp
{

/**
 * A set of spectra split into slots (one per partition); each slot holds channels x bins
 * complex values (float pairs), channel-major.
 *
 * Rotation moves slot pointers, not spectra, so a delay-line step costs a few pointer moves
 * whatever the partition size.
 *
 * Thread contract: the constructor allocates; `clear`, `slot` and `rotate` allocate nothing and
 * take no lock (real-time safe). Not synchronised: one thread uses an instance at a time.
 */
class PartitionedSpectra
{
public:
    PartitionedSpectra (uint32_t bins, uint32_t slots, uint32_t channelsPerSlot);

    uint32_t bins() const noexcept { return numBins; }
    uint32_t slots() const noexcept { return numSlots; }
    uint32_t channelsPerSlot() const noexcept { return numChannels; }
    /** Floats in one slot: 2 x channels x bins. */
    size_t slotFloats() const noexcept { return floatsPerSlot; }

    float* slot (uint32_t index) noexcept { return slotPointers[index]; }
    const float* slot (uint32_t index) const noexcept { return slotPointers[index]; }

    void clear() noexcept;

    /** The last slot moves to the front; every other slot moves one place back. */
    void rotate() noexcept { rotate (numSlots); }

    /** As `rotate`, over the first `count` slots only (clamped to the slot count). */
    void rotate (uint32_t count) noexcept;

private:
    uint32_t numBins;
    uint32_t numSlots;
    uint32_t numChannels;
    size_t floatsPerSlot;
    std::vector<float> storage;
    std::vector<float*> slotPointers;
};

} // namespace adsp
