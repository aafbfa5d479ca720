#pragma once

#include <cstdint>
#include <vector>

namespace adsp
{

/**
 * Direct double-precision DFT of real taps, zero-padded to a size F: F / 2 + 1 bins, unscaled
 * (bin k = sum x[n] e^(-2 pi i k n / F)). Deliberately shares nothing with RealFFT, so data and
 * tests made with it check the product's transform instead of repeating it.
 *
 * Thread contract: an instance holds only its cosine table; `transform` is const and may run on
 * several threads at once. Allocates; not for the audio thread.
 */
class ReferenceDft
{
public:
    explicit ReferenceDft (uint32_t size);

    uint32_t size() const noexcept { return n; }
    uint32_t bins() const noexcept { return n / 2 + 1; }

    /** Spectrum of `taps` (at most F of them, starting at index 0) as double pairs. */
    std::vector<double> transform (const std::vector<float>& taps) const;

    /** The same, rounded to float pairs as the render data store it. */
    std::vector<float> transformToFloat (const std::vector<float>& taps) const;

private:
    uint32_t n;
    std::vector<double> cosTable, sinTable;
};

} // namespace adsp
