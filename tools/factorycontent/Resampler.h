#pragma once

#include <vector>

namespace adsp
{

/**
 * Converts a filter's impulse response from one sample rate to another with libsoxr (its high
 * quality, linear phase: the passband flat to 0.01 dB, everything above the lower rate's band
 * more than 120 dB down), keeping the filter's gain: libsoxr keeps sample values, which would
 * scale a response's gain by the ratio of the rates. The output starts where the input starts
 * (the converter's delay taken out) and holds the input's length at the new rate; the converter
 * smears each sample by about 100 samples either way, so what lies that close to either end is
 * cut. The same input gives the same output, bit for bit.
 *
 * Thread contract: stateless; allocates; any thread but the audio thread.
 */
class Resampler
{
public:
    /** Throws std::invalid_argument for rates that are not positive and std::runtime_error when
        libsoxr refuses the conversion. Equal rates return the input as it is. */
    static std::vector<double> convert (const std::vector<double>& response, double fromRate, double toRate);
};

} // namespace adsp
