#pragma once

#include "binauraldecoder/BinauralDecoderDesigner.h"
#include "binauraldecoder/HrirSet.h"

#include <array>
#include <vector>

namespace adsp
{

/**
 * A measured HRIR set cut the way the default binaural decoder cuts it (one gain, the delay
 * common to all directions removed, `taps` samples with a fade-out), so that sound rendered
 * through these responses and sound decoded by that decoder line up in level and time. Each
 * direction carries the weight the decoder's fit gives it for averages over the sphere
 * (BinauralDecoderDesigner::areaWeights).
 *
 * Thread contract: built once on a generator's thread, then read-only from any thread.
 */
class EarResponses
{
public:
    EarResponses (const HrirSet& set, double gain, const BinauralDecoderDesigner::Settings& settings);

    size_t size() const noexcept { return directions.size(); }
    double sampleRate() const noexcept { return rate; }
    const HrirSet::Direction& direction (size_t index) const { return directions.at (index); }
    const std::vector<double>& response (size_t index, size_t ear) const { return responses.at (index).at (ear); }
    double weight (size_t index) const { return weights.at (index); }

    /** The direction nearest to (azimuth, elevation) in degrees, by the angle between them. */
    size_t nearest (double azimuth, double elevation) const;

private:
    double rate;
    std::vector<HrirSet::Direction> directions;
    std::vector<std::array<double, 3>> unitVectors;
    std::vector<std::array<std::vector<double>, 2>> responses;
    std::vector<double> weights;
};

} // namespace adsp
