/*
 * Splits a frequency among the octave bands by walking the cross-overs upward. The first
 * cross-over the frequency lies below or inside sets the weights and returns. interpolate and
 * indexOf build on weights and the table of centres.
 */
#include "factorycontent/OctaveBands.h"

#include <cmath>
#include <stdexcept>

namespace adsp
{

std::array<double, OctaveBands::count> OctaveBands::weights (double frequency)
{
    std::array<double, count> w {};
    // Zero, negative and NaN frequencies go wholly to the lowest band.
    if (! (frequency > 0.0))
    {
        w[0] = 1.0;
        return w;
    }
    const double pi = std::acos (-1.0);
    const double octave = std::log2 (frequency);
    // Above the cross-over between bands k and k + 1 everything belongs to k + 1.
    size_t band = 0;
    for (size_t k = 0; k + 1 < count; ++k)
    {
        const double edge = 0.5 * (std::log2 (centres[k]) + std::log2 (centres[k + 1]));
        // The quarter octave on either side of the geometric mid-point maps to 0 to 1. Between
        // 1000 and 2000 Hz, 1414 Hz gives x = 0.5 and weights of 0.5 each.
        const double x = (octave - edge) / 0.5 + 0.5; // 0 .. 1 across the half-octave cross-over
        if (x <= 0.0)
        {
            w[band] = 1.0;
            return w;
        }
        if (x < 1.0)
        {
            const double c = std::cos (0.5 * pi * x);
            w[k] = c * c;
            w[k + 1] = 1.0 - c * c;
            return w;
        }
        band = k + 1;
    }
    w[count - 1] = 1.0;
    return w;
}

double OctaveBands::interpolate (const std::array<double, count>& values, double frequency)
{
    const auto w = weights (frequency);
    double sum = 0.0;
    for (size_t k = 0; k < count; ++k)
        sum += values[k] * w[k];
    return sum;
}

size_t OctaveBands::indexOf (double centre)
{
    for (size_t k = 0; k < count; ++k)
        if (centres[k] == centre)
            return k;
    throw std::invalid_argument ("OctaveBands: no band centred there");
}

} // namespace adsp
