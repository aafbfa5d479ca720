/*
 * Computes the spectrum of real taps directly, from cosine and sine tables of one full turn in `n`
 * steps. For each nonzero tap, `transform` adds that tap's term to every bin, and
 * `transformToFloat` narrows the result to float.
 */
#include "renderdata/ReferenceDft.h"

#include <cmath>
#include <stdexcept>

namespace adsp
{

ReferenceDft::ReferenceDft (uint32_t size) : n (size)
{
    // Sizes below 2 or odd sizes throw.
    if (size < 2 || size % 2 != 0)
        throw std::invalid_argument ("ReferenceDft size must be even");
    cosTable.resize (size);
    sinTable.resize (size);
    const double twoPi = 2.0 * std::acos (-1.0);
    for (uint32_t i = 0; i < size; ++i)
    {
        cosTable[i] = std::cos (twoPi * i / size);
        sinTable[i] = std::sin (twoPi * i / size);
    }
}

std::vector<double> ReferenceDft::transform (const std::vector<float>& taps) const
{
    if (taps.size() > n)
        throw std::invalid_argument ("ReferenceDft: more taps than the transform size");
    const uint32_t numBins = bins();
    std::vector<double> out (2 * size_t (numBins), 0.0);
    for (uint32_t t = 0; t < taps.size(); ++t)
    {
        const double x = taps[t];
        // A zero tap adds nothing to any bin.
        if (x == 0.0)
            continue;
        uint64_t index = 0; // k * t mod n, kept incrementally
        for (uint32_t k = 0; k < numBins; ++k)
        {
            out[2 * k] += x * cosTable[index];
            // Subtracting gives the e^(-i...) sign, so the imaginary part is negated.
            out[2 * k + 1] -= x * sinTable[index];
            // For example, with n = 8 and t = 3, the table index runs 0, 3, 6, 1, 4 for bins 0 to
            // 4.
            index += t;
            if (index >= n)
                index %= n;
        }
    }
    return out;
}

std::vector<float> ReferenceDft::transformToFloat (const std::vector<float>& taps) const
{
    const auto d = transform (taps);
    std::vector<float> out (d.size());
    for (size_t i = 0; i < d.size(); ++i)
        out[i] = float (d[i]);
    return out;
}

} // namespace adsp
