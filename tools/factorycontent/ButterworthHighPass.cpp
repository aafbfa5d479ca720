#include "factorycontent/ButterworthHighPass.h"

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

std::vector<std::complex<double>> ButterworthHighPass::spectrum (double sampleRate, uint32_t fftSize) const
{
    std::vector<std::complex<double>> out (fftSize);
    for (uint32_t k = 0; k <= fftSize / 2; ++k)
    {
        const auto h = response (double (k) * sampleRate / fftSize);
        if (k == fftSize / 2)
            out[k] = std::abs (h) * (h.real() < 0.0 ? -1.0 : 1.0);
        else
        {
            out[k] = h;
            if (k > 0)
                out[fftSize - k] = std::conj (h);
        }
    }
    return out;
}

} // namespace adsp
