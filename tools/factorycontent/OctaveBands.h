#pragma once

#include <array>
#include <cstddef>

namespace adsp
{

/**
 * The seven octave bands in which the room model states its reverberation times, wall
 * absorption and loudspeaker directivity: 125 Hz to 8 kHz. The lowest band reaches down to 0 Hz
 * and the highest up to any rate's Nyquist frequency, so the bands cover the whole spectrum.
 *
 * `weights` splits a frequency between the bands with raised-cosine cross-overs half an octave
 * wide, centred on the geometric mid-points between neighbouring centres; the weights are never
 * negative and add up to exactly 1 at every frequency. Used as zero-phase masks they split a
 * signal into bands that sum back to it; used to interpolate per-band values they give a smooth
 * response that passes through each band's value at its centre.
 *
 * Thread contract: stateless; any thread.
 */
class OctaveBands
{
public:
    static constexpr size_t count = 7;
    static constexpr std::array<double, count> centres { 125.0, 250.0, 500.0, 1000.0, 2000.0, 4000.0, 8000.0 };

    static std::array<double, count> weights (double frequency);

    /** Sum of value[k] x weight[k] at `frequency`. */
    static double interpolate (const std::array<double, count>& values, double frequency);

    /** Index of the band whose centre is `centre` Hz; throws std::invalid_argument for others. */
    static size_t indexOf (double centre);
};

} // namespace adsp
