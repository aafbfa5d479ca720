#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace adsp
{

/**
 * Real-input FFT of a power-of-two size N, computed as a complex FFT of N / 2 points
 * (decimation in frequency; radix 4 when N / 2 is 256 or 1024, radix 2 otherwise) followed by
 * the symmetric split into N / 2 + 1 bins. Unscaled forward, 1 / N inverse.
 *
 * Thread contract: every table is built by the constructor (which allocates and may throw
 * std::invalid_argument); `forward` and `inverse` then allocate nothing, take no lock and touch
 * only the caller's buffers, so they are real-time safe. They do not modify the object, so one
 * instance may be shared by all channels and threads.
 */
class RealFFT
{
public:
    /** N must be a power of two between 4 and 2^24. */
    explicit RealFFT (uint32_t size);

    uint32_t size() const noexcept { return n; }
    uint32_t bins() const noexcept { return n / 2 + 1; }
    uint32_t radix() const noexcept { return radixValue; }

    /** `timeData`: N floats, overwritten. `spectrum`: N / 2 + 1 complex values (2 floats each),
        bin 0 and bin N / 2 with zero imaginary part. bin k = sum x[n] e^(-2 pi i k n / N). */
    void forward (float* timeData, float* spectrum) const noexcept;

    /** `spectrum`: N / 2 + 1 complex values, unchanged. `timeData`: N floats written. */
    void inverse (const float* spectrum, float* timeData) const noexcept;

    /** Calls `visit` with each table the transforms read on this processor (start, bytes); with
        `prefetchLines`, to bring them into the caches. Any thread, while the object lives, also
        while another transforms. */
    void visitTables (void (*visit) (const void* data, size_t bytes)) const noexcept;

private:
    void complexTransform (float* z) const noexcept;
    void reorder (float* z) const noexcept;
    /** True when the wide path runs the last stages and the reordering as one pass. */
    bool reordersInLastStages() const noexcept;

    uint32_t n = 0;
    uint32_t half = 0;
    uint32_t radixValue = 2;

    // Tables as the transform defines them (float pairs).
    std::vector<float> twiddles; ///< e^(-2 pi i k / (N/2)); N/4 entries (radix 2) or 3N/8 (radix 4)
    std::vector<float> splitTable; ///< (sin, cos) of 2 pi k / N, N / 2 entries
    std::vector<uint32_t> reversal; ///< digit reversal of the N / 2 complex points

    // The same twiddle values gathered per stage in butterfly order, so the inner loops read them
    // contiguously (a strided gather would keep the loops from vectorising).
    std::vector<float> stageTwiddles;
    std::vector<uint32_t> swapPairs; ///< (k, reversal[k]) for reversal[k] > k, flattened
};

} // namespace adsp
