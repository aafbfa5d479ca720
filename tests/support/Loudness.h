#pragma once

#include "factorycontent/KWeighting.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

/** Programme loudness after ITU-R BS.1770-4: K-weighting (adsp::KWeighting), mean square over 400 ms blocks overlapping by 75 %, the absolute
    gate at -70 LKFS and the relative gate 10 LU below the level of the blocks above it. Channels
    are left and right, each weighted 1. Link aurelith_factoryacoustics.
    Thread contract: stateless functions; any thread. */
namespace testsupport::loudness
{
/** Integrated loudness (LKFS) of a stereo programme. */
template <typename Channels>
double integrated (const Channels& channels, double rate)
{
    const auto filters = adsp::KWeighting::sections (rate);
    std::vector<std::vector<double>> weighted;
    for (const auto& c : channels)
        weighted.push_back (filters[1].run (filters[0].run (std::vector<double> (c.begin(), c.end()))));

    const auto block = size_t (0.4 * rate), step = block / 4;
    std::vector<double> powers;
    for (size_t from = 0; from + block <= weighted[0].size(); from += step)
    {
        double z = 0.0;
        for (const auto& w : weighted)
        {
            double sum = 0.0;
            for (size_t i = from; i < from + block; ++i)
                sum += w[i] * w[i];
            z += sum / double (block);
        }
        powers.push_back (z);
    }
    const auto level = [] (double z) { return -0.691 + 10.0 * std::log10 (std::max (z, 1e-30)); };
    const auto gatedMean = [&] (double gate) {
        double sum = 0.0;
        int count = 0;
        for (double z : powers)
            if (level (z) > gate)
            {
                sum += z;
                ++count;
            }
        return count > 0 ? sum / count : 0.0;
    };
    const double relativeGate = level (gatedMean (-70.0)) - 10.0;
    return level (gatedMean (std::max (-70.0, relativeGate)));
}
} // namespace testsupport::loudness
