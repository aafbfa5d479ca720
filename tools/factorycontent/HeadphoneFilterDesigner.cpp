/*
 * Designs the minimum-phase headphone filters. Each design turns a response in dB into a linear
 * magnitude function, 10^(dB/20), and hands it to MinimumPhase::impulse on a 32768-point grid, cut
 * to the requested taps with a 32-tap fade. The dB helpers subtract or add the playback chain's
 * own gain, so that chain plus filter plays the intended response.
 */
#include "factorycontent/HeadphoneFilterDesigner.h"

#include "factorycontent/MinimumPhase.h"
#include "factorycontent/PlaybackChain.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace adsp
{

namespace
{

constexpr uint32_t designGrid = 32768;
constexpr uint32_t fadeTaps = 32;

void checkTaps (uint32_t taps)
{
    // The lower bound, 2 * fadeTaps = 64, leaves room for the fade; the upper bound is
    // defaultTaps, 512.
    if (taps < 2 * fadeTaps || taps > HeadphoneFilterDesigner::defaultTaps)
        throw std::invalid_argument ("headphone filters have 64 to 512 taps");
}

} // namespace

std::vector<double> HeadphoneFilterDesigner::emulation (const ParametricResponse& target, double sampleRate, uint32_t taps)
{
    checkTaps (taps);
    return MinimumPhase::impulse ([&target] (double f) { return std::pow (10.0, emulationFilterDecibels (target, f) / 20.0); },
                                  sampleRate, designGrid, taps, fadeTaps);
}

double HeadphoneFilterDesigner::compensationDecibels (const ParametricResponse& measured, double frequency)
{
    // Caps the inverse at +12 dB: a measured -14 dB gives +12, while a measured +5 dB gives -5.
    return std::min (-measured.decibels (frequency), maxBoostDecibels);
}

double HeadphoneFilterDesigner::emulationFilterDecibels (const ParametricResponse& target, double frequency)
{
    return target.decibels (frequency) - PlaybackChain::emulationDecibels();
}

double HeadphoneFilterDesigner::compensationFilterDecibels (const ParametricResponse& measured, double frequency)
{
    return compensationDecibels (measured, frequency) + PlaybackChain::compensationDecibels();
}

std::vector<double> HeadphoneFilterDesigner::compensation (const ParametricResponse& measured, double sampleRate, uint32_t taps)
{
    checkTaps (taps);
    return MinimumPhase::impulse ([&measured] (double f) { return std::pow (10.0, compensationFilterDecibels (measured, f) / 20.0); },
                                  sampleRate, designGrid, taps, fadeTaps);
}

} // namespace adsp
