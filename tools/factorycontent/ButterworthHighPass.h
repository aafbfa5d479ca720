#pragma once

#include <complex>
#include <cstdint>
#include <vector>

namespace adsp
{

/**
 * The analogue Butterworth high-pass of even order: its exact complex response, and the filter
 * itself, run in time as the bilinear transform of its sections (the cut-off prewarped, so the
 * -3 dB point stays where it is; far below the Nyquist frequency, where loudspeakers roll off,
 * the two agree to a thousandth of a decibel). Run in time it is causal and exactly zero at DC,
 * which neither a design from a sampled magnitude (MinimumPhase refuses curves that deep) nor the
 * exact response sampled on a transform's grid is: the latter reaches ahead of each sample by a
 * tail that holds 7e-4 of its DC, which any cut at the start of a response turns into DC again.
 * A loudspeaker's bass roll-off is applied to a response this way.
 *
 * Thread contract: a value type; const members from any thread.
 */
class ButterworthHighPass
{
public:
    /** Throws std::invalid_argument unless the order is even and positive and the cut-off positive. */
    ButterworthHighPass (uint32_t order, double cutoff);

    std::complex<double> response (double frequency) const;

    /** `input` (zeros after its end) through the filter at `sampleRate`, from rest: `length`
        samples. */
    std::vector<double> run (const std::vector<double>& input, double sampleRate, size_t length) const;

    /** The poles in the upper half of the s-plane (rad/s), one of each conjugate pair: once its
        input has ended, the filter rings on as a sum of these damped sinusoids alone. */
    std::vector<std::complex<double>> upperPoles() const;

private:
    uint32_t order;
    double cutoff;
    std::vector<double> damping; ///< 2 zeta of each second-order section
};

} // namespace adsp
