#include "factorycontent/ButterworthHighPass.h"

#include "factorycontent/BiquadSection.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace adsp
{

ButterworthHighPass::ButterworthHighPass (uint32_t o, double f) : order (o), cutoff (f)
{
    if (order == 0 || order % 2 != 0 || ! (cutoff > 0.0))
        throw std::invalid_argument ("Butterworth high-pass: an even order and a positive cut-off");
    const double pi = std::acos (-1.0);
    for (uint32_t k = 1; k <= order / 2; ++k)
        damping.push_back (2.0 * std::sin (pi * double (2 * k - 1) / double (2 * order)));
}

std::complex<double> ButterworthHighPass::response (double frequency) const
{
    // The low-pass prototype's sections s^2 + d s + 1 at s = cutoff / (j f): each section of the
    // high-pass is s'^2 / (s'^2 + d s' + 1) with s' = j f / cutoff.
    const std::complex<double> s (0.0, frequency / cutoff);
    std::complex<double> h (1.0, 0.0);
    for (double d : damping)
        h *= s * s / (s * s + d * s + 1.0);
    return h;
}

std::vector<double> ButterworthHighPass::run (const std::vector<double>& input, double sampleRate, size_t length) const
{
    // Each section s'^2 / (s'^2 + d s' + 1) with s' = (1 - 1/z) / (K (1 + 1/z)), K = tan (pi fc / fs).
    const double k = std::tan (std::acos (-1.0) * cutoff / sampleRate);
    std::vector<double> x (input.begin(), input.begin() + long (std::min (length, input.size())));
    x.resize (length, 0.0);
    for (double d : damping)
    {
        const double a0 = 1.0 + d * k + k * k;
        const BiquadSection section { 1.0 / a0, -2.0 / a0, 1.0 / a0, (2.0 * k * k - 2.0) / a0, (1.0 - d * k + k * k) / a0 };
        section.filter (x);
    }
    return x;
}

std::vector<std::complex<double>> ButterworthHighPass::upperPoles() const
{
    // Each section's s'^2 + d s' + 1 has its roots at s' = -d / 2 +- j sqrt (1 - d^2 / 4), which
    // the high-pass's s' = s / (2 pi cutoff) scales.
    const double w = 2.0 * std::acos (-1.0) * cutoff;
    std::vector<std::complex<double>> poles;
    for (double d : damping)
        poles.emplace_back (-0.5 * d * w, std::sqrt (1.0 - 0.25 * d * d) * w);
    return poles;
}

} // namespace adsp
