#pragma once

#include <complex>
#include <cstdint>
#include <vector>

namespace adsp
{

/**
 * The analogue Butterworth high-pass of even order, as its exact complex response: minimum phase
 * by construction and exactly zero at DC, which no design from a sampled magnitude can represent
 * (MinimumPhase refuses curves that deep). A loudspeaker's bass roll-off is multiplied onto the
 * spectrum of the rest of a filter this way. Its impulse response dies away within a few periods
 * of the cut-off, so sampling the response on a grid a few times longer than that period wraps
 * nothing audible.
 *
 * Thread contract: a value type; const members from any thread.
 */
class ButterworthHighPass
{
public:
    /** Throws std::invalid_argument unless the order is even and positive and the cut-off positive. */
    ButterworthHighPass (uint32_t order, double cutoff);

    std::complex<double> response (double frequency) const;

    /** The response on all N bins of an N-point grid at `sampleRate` (the bins above N / 2 the
        conjugates of those below, the Nyquist bin real), for multiplying onto a spectrum. */
    std::vector<std::complex<double>> spectrum (double sampleRate, uint32_t fftSize) const;

private:
    uint32_t order;
    double cutoff;
    std::vector<double> damping; ///< 2 zeta of each second-order section
};

} // namespace adsp
