#pragma once

#include <complex>
#include <cstdint>
#include <vector>

namespace adsp
{

/**
 * Double-precision complex FFT of a power-of-two size, for designing filters and synthesising
 * rooms in the factory-content generator, where precision matters more than speed. Unscaled
 * forward (bin k = sum x[n] e^(-2 pi i k n / N)), 1 / N inverse. Nothing of it reaches the product.
 *
 * Thread contract: the constructor builds the tables; `forward` and `inverse` are const and may
 * run on several threads at once. Allocates; never for the audio thread.
 */
class ComplexFft
{
public:
    /** Throws std::invalid_argument unless size is a power of two of at least 2. */
    explicit ComplexFft (uint32_t size);

    uint32_t size() const noexcept { return n; }

    void forward (std::vector<std::complex<double>>& data) const;
    void inverse (std::vector<std::complex<double>>& data) const;

    /** Spectrum of real samples (zero-padded or cut to N): all N bins. */
    std::vector<std::complex<double>> forwardReal (const std::vector<double>& samples) const;
    /** Real part of the inverse of a full spectrum of N bins. */
    std::vector<double> inverseReal (std::vector<std::complex<double>> spectrum) const;

    /** The smallest power of two not below `count` (at least 2). */
    static uint32_t sizeFor (uint64_t count);

private:
    void transform (std::vector<std::complex<double>>& data, bool inverse) const;

    uint32_t n;
    std::vector<std::complex<double>> twiddles;
    std::vector<uint32_t> reversal;
};

} // namespace adsp
