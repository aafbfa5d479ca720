/*
 * Adds the chain's fixed stage gains in dB. The 0.562 no-compensation gain is about -5.0 dB, so
 * the room total is 12 - 5 - 1 = 6 dB.
 */
#include "factorycontent/PlaybackChain.h"

#include <cmath>

namespace adsp
{

double PlaybackChain::roomDecibels() { return inputDecibels + compensationDecibels() + spaceOutputDecibels; }

double PlaybackChain::emulationDecibels() { return inputDecibels + compensationDecibels() + headphonesOutputDecibels; }

double PlaybackChain::compensationDecibels() { return 20.0 * std::log10 (noCompensationGain); }

} // namespace adsp
