#pragma once

#include <array>
#include <vector>

namespace adsp
{

/**
 * The K-weighting of programme loudness (ITU-R BS.1770-4): a shelf of about +4 dB above 2 kHz (the
 * head's effect on a sound's loudness) followed by the revised low-frequency B curve (a
 * second-order high-pass near 38 Hz). Both sections are designed for any rate from their analogue
 * prototypes, which at 48 kHz gives the standard's own coefficients. The generator levels its items
 * with it; the tests measure loudness with it.
 *
 * Thread contract: stateless static functions; any thread.
 */
class KWeighting
{
public:
    struct Biquad
    {
        double b0, b1, b2, a1, a2; ///< a0 = 1

        /** Filters a whole signal from rest. */
        std::vector<double> run (const std::vector<double>& x) const;
        double powerGain (double frequency, double sampleRate) const;
    };

    /** The shelf, then the high-pass. */
    static std::array<Biquad, 2> sections (double sampleRate);

    /** |K(f)|^2 of both sections at `sampleRate`. */
    static double powerGain (double frequency, double sampleRate);
};

} // namespace adsp
