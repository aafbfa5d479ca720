/*
 * Builds the twiddle and bit-reversal tables once per size, then runs an in-place iterative
 * radix-2 FFT over them. Forward and inverse share one transform that differs only in conjugated
 * twiddles and the final 1/N scaling; the real-valued helpers wrap it by zero-padding samples in
 * and taking real parts out.
 */
#include "factorycontent/ComplexFft.h"

#include <cmath>
#include <stdexcept>

namespace adsp
{

ComplexFft::ComplexFft (uint32_t size) : n (size)
{
    if (size < 2 || (size & (size - 1)) != 0)
        throw std::invalid_argument ("ComplexFft: the size must be a power of two");
    const double twoPi = 2.0 * std::acos (-1.0);
    twiddles.resize (size / 2);
    for (uint32_t k = 0; k < size / 2; ++k)
        twiddles[k] = std::polar (1.0, -twoPi * k / size);
    uint32_t bits = 0;
    while ((1u << bits) < size)
        ++bits;
    reversal.resize (size);
    for (uint32_t i = 0; i < size; ++i)
    {
        uint32_t r = 0;
        for (uint32_t b = 0; b < bits; ++b)
            r |= ((i >> b) & 1u) << (bits - 1 - b);
        reversal[i] = r;
    }
}

uint32_t ComplexFft::sizeFor (uint64_t count)
{
    uint64_t size = 2;
    // Doubles from 2, so counts 0 to 2 give 2 and 1000 gives 1024.
    while (size < count)
        size <<= 1;
    if (size > (uint64_t (1) << 31))
        throw std::invalid_argument ("ComplexFft: too long");
    return uint32_t (size);
}

void ComplexFft::transform (std::vector<std::complex<double>>& data, bool inverse) const
{
    if (data.size() != n)
        throw std::invalid_argument ("ComplexFft: data of the wrong size");
    for (uint32_t i = 0; i < n; ++i)
        if (reversal[i] > i)
            std::swap (data[i], data[reversal[i]]);
    for (uint32_t length = 2; length <= n; length <<= 1)
    {
        const uint32_t half = length / 2, stride = n / length;
        for (uint32_t start = 0; start < n; start += length)
            for (uint32_t k = 0; k < half; ++k)
            {
                // Conjugated twiddles give the inverse transform; its 1/N comes after the last
                // stage.
                const auto w = inverse ? std::conj (twiddles[k * stride]) : twiddles[k * stride];
                const auto a = data[start + k];
                const auto b = data[start + k + half] * w;
                data[start + k] = a + b;
                data[start + k + half] = a - b;
            }
    }
    if (inverse)
        for (auto& value : data)
            value /= double (n);
}

void ComplexFft::forward (std::vector<std::complex<double>>& data) const { transform (data, false); }

void ComplexFft::inverse (std::vector<std::complex<double>>& data) const { transform (data, true); }

std::vector<std::complex<double>> ComplexFft::forwardReal (const std::vector<double>& samples) const
{
    std::vector<std::complex<double>> data (n);
    for (size_t i = 0; i < samples.size() && i < n; ++i)
        data[i] = samples[i];
    forward (data);
    return data;
}

std::vector<double> ComplexFft::inverseReal (std::vector<std::complex<double>> spectrum) const
{
    inverse (spectrum);
    std::vector<double> out (n);
    for (uint32_t i = 0; i < n; ++i)
        out[i] = spectrum[i].real();
    return out;
}

} // namespace adsp
