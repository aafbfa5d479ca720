#pragma once

#include <complex>
#include <cstdint>
#include <functional>
#include <vector>

namespace adsp
{

/**
 * Minimum-phase filters from a magnitude response, by the folded real cepstrum: the log
 * magnitude on an N-point grid, transformed to the cepstrum, its anti-causal half folded onto
 * the causal one, and back. The grid must be fine enough for the cepstrum not to alias (a few
 * times the filter's effective length).
 *
 * Thread contract: stateless static functions; allocate; any thread but the audio thread.
 */
class MinimumPhase
{
public:
    /** Magnitude (linear, > 0) as a function of frequency in Hz. */
    using Magnitude = std::function<double (double frequency)>;

    /** The minimum-phase spectrum on all N bins of an N-point grid at `sampleRate`. */
    static std::vector<std::complex<double>> spectrum (const Magnitude& magnitude, double sampleRate, uint32_t fftSize);

    /** A minimum-phase FIR of `taps` taps designed on an N-point grid; the last `fadeTaps` taps
        fall off with half a Hann window so the cut adds no ripple of its own. */
    static std::vector<double> impulse (const Magnitude& magnitude, double sampleRate, uint32_t fftSize, uint32_t taps,
                                        uint32_t fadeTaps);

    /** Magnitude in dB of `taps` at `frequency` (a direct evaluation, for checks). */
    static double responseDecibels (const std::vector<double>& taps, double sampleRate, double frequency);
};

} // namespace adsp
