/*
 * Cuts every direction of an HRIR set with the decoder's window, one common delay and one gain. It
 * keeps each direction's unit vector and area weight at the same index, so nearest searches the
 * vectors and returns an index into the other arrays.
 */
#include "factorycontent/EarResponses.h"

#include <cmath>

namespace adsp
{

namespace
{

std::array<double, 3> unitVector (double azimuth, double elevation)
{
    // Degrees to radians; x points to azimuth 0, y to azimuth 90 and z upward.
    const double r = std::acos (-1.0) / 180.0;
    return { std::cos (elevation * r) * std::cos (azimuth * r), std::cos (elevation * r) * std::sin (azimuth * r),
             std::sin (elevation * r) };
}

} // namespace

EarResponses::EarResponses (const HrirSet& set, double gain, const BinauralDecoderDesigner::Settings& settings)
    : rate (set.sampleRate())
{
    const uint32_t delay = BinauralDecoderDesigner::commonDelay (set, settings);
    weights = BinauralDecoderDesigner::areaWeights (set);
    for (size_t d = 0; d < set.directionCount(); ++d)
    {
        const auto& dir = set.direction (d);
        directions.push_back (dir);
        unitVectors.push_back (unitVector (dir.azimuth, dir.elevation));
        responses.push_back ({ BinauralDecoderDesigner::window (set.response (d, 0), delay, gain, settings),
                               BinauralDecoderDesigner::window (set.response (d, 1), delay, gain, settings) });
    }
}

size_t EarResponses::nearest (double azimuth, double elevation) const
{
    const auto u = unitVector (azimuth, elevation);
    size_t best = 0;
    // Below any cosine, so the first direction is always taken; ties keep the earlier index, and
    // an empty set returns 0.
    double bestCosine = -2.0;
    for (size_t d = 0; d < unitVectors.size(); ++d)
    {
        const double c = u[0] * unitVectors[d][0] + u[1] * unitVectors[d][1] + u[2] * unitVectors[d][2];
        if (c > bestCosine)
        {
            bestCosine = c;
            best = d;
        }
    }
    return best;
}

} // namespace adsp
