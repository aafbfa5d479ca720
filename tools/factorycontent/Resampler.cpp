/*
 * Converts an impulse response between sample rates with one libsoxr one-shot call, then pads it
 * to the scaled length and rescales its samples so the filter keeps its gain.
 */
#include "factorycontent/Resampler.h"

#include <soxr.h>

#include <cmath>
#include <stdexcept>
#include <string>

namespace adsp
{

std::vector<double> Resampler::convert (const std::vector<double>& response, double fromRate, double toRate)
{
    if (! (fromRate > 0.0) || ! (toRate > 0.0))
        throw std::invalid_argument ("Resampler: the rates must be positive");
    if (fromRate == toRate || response.empty())
        return response;

    // Output length is the input's, scaled by the rate ratio and rounded up: 1000 samples from
    // 44100 to 48000 Hz give ceil(1088.4) = 1089.
    std::vector<double> out (size_t (std::ceil (double (response.size()) * toRate / fromRate)));
    size_t used = 0, made = 0;
    const auto io = soxr_io_spec (SOXR_FLOAT64_I, SOXR_FLOAT64_I);
    const auto quality = soxr_quality_spec (SOXR_HQ, 0);
    if (const soxr_error_t error = soxr_oneshot (fromRate, toRate, 1, response.data(), response.size(), &used, out.data(),
                                                 out.size(), &made, &io, &quality, nullptr))
        throw std::runtime_error (std::string ("Resampler: libsoxr: ") + error);
    out.resize (made);
    // If libsoxr wrote fewer samples than the scaled length, the rest is filled with zeros.
    out.resize (size_t (std::ceil (double (response.size()) * toRate / fromRate)), 0.0);
    // A summed response scales with the sample count, so going from 48 to 96 kHz doubles the
    // samples and halves each one.
    const double gain = fromRate / toRate;
    for (auto& x : out)
        x *= gain;
    return out;
}

} // namespace adsp
