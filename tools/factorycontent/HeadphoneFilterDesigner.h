#pragma once

#include "factorycontent/ParametricResponse.h"

#include <cstdint>
#include <vector>

namespace adsp
{

/**
 * The short filters of the factory headphone items, minimum phase so that they add no latency
 * of their own:
 *  - an emulation plays the listener's signal through the target response of the headphones it
 *    imitates: through the plug-in's chain it plays exactly that response;
 *  - a compensation corrects a headphone model towards flat: through the chain it plays the
 *    inverse of the model's measured-style response, with the boost limited to
 *    `maxBoostDecibels` (+12 dB) so that deep notches and the roll-off at the ends of the band
 *    are not chased.
 * The chain's fixed gains stay as they are; the filters carry what it adds (PlaybackChain): an
 * emulation about -5 dB, a compensation the 0.562 it stands in for.
 * Designed on a grid of 32768 points and cut to `taps` taps (at most 512) with a short fade.
 *
 * Thread contract: stateless static functions; allocate; any thread but the audio thread.
 */
class HeadphoneFilterDesigner
{
public:
    static constexpr uint32_t defaultTaps = 512;
    static constexpr double maxBoostDecibels = 12.0;

    static std::vector<double> emulation (const ParametricResponse& target, double sampleRate, uint32_t taps = defaultTaps);

    /** The response a compensation plays through the chain, in dB: -measured, no higher than +12 dB. */
    static double compensationDecibels (const ParametricResponse& measured, double frequency);

    /** The responses of the filters themselves, in dB: what they play less what the chain adds. */
    static double emulationFilterDecibels (const ParametricResponse& target, double frequency);
    static double compensationFilterDecibels (const ParametricResponse& measured, double frequency);

    static std::vector<double> compensation (const ParametricResponse& measured, double sampleRate, uint32_t taps = defaultTaps);
};

} // namespace adsp
