#pragma once

#include <complex>
#include <cstdint>
#include <functional>
#include <vector>

namespace adsp
{

/**
 * Minimum-phase filters from a magnitude response, by the folded real cepstrum: the log
 * magnitude on a grid, transformed to the cepstrum, its anti-causal half folded onto the causal
 * one, and back.
 *
 * Two things make the cepstrum alias, and an aliased cepstrum puts a copy of the filter half a
 * grid later, where a circular filtering then plays it as an echo:
 *  - a magnitude close to zero: its logarithm is a spike whose cepstrum spreads over every
 *    quefrency. Magnitudes more than `maxRangeDecibels` (100 dB) below the curve's maximum are
 *    refused; a response with deep nulls or a steep roll-off (a loudspeaker's high-pass) is to be
 *    applied analytically, as ButterworthHighPass does, on top of a minimum-phase design of the rest;
 *  - a grid too coarse for the curve's detail. The design grid is therefore doubled from the
 *    requested size until the cepstrum's energy in the middle half of the quefrency axis (where
 *    the folding would wrap it) is more than `aliasingDecibels` (100 dB) below its whole energy;
 *    the requested grid then samples that spectrum.
 *
 * Thread contract: stateless static functions; allocate; any thread but the audio thread.
 */
class MinimumPhase
{
public:
    /** Magnitude (linear, > 0) as a function of frequency in Hz. */
    using Magnitude = std::function<double (double frequency)>;

    static constexpr double maxRangeDecibels = 100.0;
    static constexpr double aliasingDecibels = -100.0;
    /** The largest design grid; a curve that needs a finer one is refused. */
    static constexpr uint32_t maxGrid = 1u << 22;

    /** The minimum-phase spectrum on all N bins of an N-point grid at `sampleRate`. Throws
        std::invalid_argument for a magnitude that is not positive and finite, that spans more
        than 100 dB, or whose cepstrum a grid of `maxGrid` points still aliases. */
    static std::vector<std::complex<double>> spectrum (const Magnitude& magnitude, double sampleRate, uint32_t fftSize);

    /** A minimum-phase FIR of `taps` taps designed on an N-point grid (or finer, as above); the
        last `fadeTaps` taps fall off with half a Hann window so the cut adds no ripple of its own. */
    static std::vector<double> impulse (const Magnitude& magnitude, double sampleRate, uint32_t fftSize, uint32_t taps,
                                        uint32_t fadeTaps);

    /** Energy of the cepstrum of `magnitude` on an N-point grid in the middle half of the
        quefrency axis, in dB re its whole energy without quefrency 0 (for checks). */
    static double cepstralAliasingDecibels (const Magnitude& magnitude, double sampleRate, uint32_t fftSize);

    /** Magnitude in dB of `taps` at `frequency` (a direct evaluation, for checks). */
    static double responseDecibels (const std::vector<double>& taps, double sampleRate, double frequency);
};

} // namespace adsp
