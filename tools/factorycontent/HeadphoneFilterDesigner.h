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
 *    imitates: its filter has exactly that response;
 *  - a compensation corrects a headphone model towards flat: its filter has the inverse of the
 *    model's measured-style response, with the boost limited to `maxBoostDecibels` (+12 dB) so
 *    that deep notches and the roll-off at the ends of the band are not chased.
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

    /** The magnitude in dB a compensation aims at: -measured, no higher than +12 dB. */
    static double compensationDecibels (const ParametricResponse& measured, double frequency);

    static std::vector<double> compensation (const ParametricResponse& measured, double sampleRate, uint32_t taps = defaultTaps);
};

} // namespace adsp
