/*
 * Multiplies an overall gain by the analogue magnitude of each section at s = j·f/f0, so the
 * result does not depend on any sample rate.
 */
#include "factorycontent/ParametricResponse.h"

#include <cmath>
#include <complex>

namespace adsp
{

ParametricResponse::ParametricResponse (double gainDecibels, std::vector<Section> sections)
    : gain (gainDecibels), parts (std::move (sections))
{
}

double ParametricResponse::magnitude (double frequency) const
{
    double m = std::pow (10.0, gain / 20.0);
    for (const auto& p : parts)
    {
        const std::complex<double> s (0.0, frequency / p.frequency);
        // A is the square root of the section's linear gain, as in the cookbook. +6 dB gives A ≈
        // 1.41, and the peak's magnitude at its centre is A², which is 6 dB; a low shelf reaches
        // A² towards 0 Hz.
        const double a = std::pow (10.0, p.gainDecibels / 40.0);
        const double rootA = std::sqrt (a);
        std::complex<double> h;
        switch (p.kind)
        {
            case Kind::peak:
                h = (s * s + s * (a / p.q) + 1.0) / (s * s + s / (a * p.q) + 1.0);
                break;
            case Kind::lowShelf:
                h = a * (s * s + s * (rootA / p.q) + a) / (a * s * s + s * (rootA / p.q) + 1.0);
                break;
            case Kind::highShelf:
                h = a * (a * s * s + s * (rootA / p.q) + 1.0) / (s * s + s * (rootA / p.q) + a);
                break;
        }
        m *= std::abs (h);
    }
    return m;
}

double ParametricResponse::decibels (double frequency) const { return 20.0 * std::log10 (magnitude (frequency)); }

} // namespace adsp
