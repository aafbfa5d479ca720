#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace testsupport
{
/** White noise, uniform in [-amplitude, amplitude], from a Mersenne twister: the same seed gives
    the same samples on every run. Successive takes continue one sequence, so a test can draw
    several related signals from one seed.

    Thread contract: one thread at a time. */
class NoiseSource
{
public:
    explicit NoiseSource (uint32_t seed) : generator (seed) {}

    template <typename Sample = float>
    std::vector<Sample> take (size_t count, Sample amplitude = Sample (1))
    {
        std::uniform_real_distribution<Sample> distribution (-amplitude, amplitude);
        std::vector<Sample> samples (count);
        for (auto& s : samples)
            s = distribution (generator);
        return samples;
    }

    /** One sample, continuing the same sequence. */
    template <typename Sample = float>
    Sample next (Sample amplitude = Sample (1))
    {
        return std::uniform_real_distribution<Sample> (-amplitude, amplitude) (generator);
    }

private:
    std::mt19937 generator;
};

/** `count` samples of NoiseSource (seed). */
template <typename Sample = float>
std::vector<Sample> seededNoise (size_t count, uint32_t seed, Sample amplitude = Sample (1))
{
    return NoiseSource (seed).take<Sample> (count, amplitude);
}
} // namespace testsupport
