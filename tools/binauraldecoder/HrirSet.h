#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace adsp
{

/**
 * A measured set of head-related impulse responses: one left and one right response per
 * source direction, all of one length and one sample rate. Directions are azimuth (degrees,
 * counter-clockwise from the front, +90 = left) and elevation (degrees, +90 = up), the
 * convention of SphericalHarmonics.
 *
 * Thread contract: a value type; `readSofa` allocates and reads a file, so it runs on a tool's
 * or a test's thread, never the audio thread. A const set may be read from several threads.
 */
class HrirSet
{
public:
    struct Direction
    {
        double azimuth = 0.0;
        double elevation = 0.0;
    };

    HrirSet() = default;
    /** responses[direction][ear], ear 0 left; every response `length` samples. Throws
        std::invalid_argument when the shapes disagree. */
    HrirSet (double sampleRate, std::vector<Direction> directions, std::vector<std::array<std::vector<float>, 2>> responses,
             std::string name = {});

    /** Reads a free-field HRIR set (one emitter, two receivers) with libmysofa. A `sampleRate`
        of 0 keeps the file's own rate; another rate resamples with libmysofa and scales by the
        file's rate over the new one, so each response keeps its frequency response (the
        resampler keeps sample values, which alone would raise a filter's gain by the ratio of
        the rates). Throws std::runtime_error naming the file and the reason. */
    static HrirSet readSofa (const std::string& path, double sampleRate = 0.0);

    double sampleRate() const noexcept { return rate; }
    uint32_t length() const noexcept { return numSamples; }
    size_t directionCount() const noexcept { return directions.size(); }
    const Direction& direction (size_t index) const { return directions.at (index); }
    const std::vector<float>& response (size_t direction, size_t ear) const { return responses.at (direction).at (ear); }
    /** Where the set comes from, for the text of the blocks made from it. */
    const std::string& name() const noexcept { return setName; }

    /** The direction within `tolerance` degrees in both angles (azimuth modulo 360), if any. */
    std::optional<size_t> find (double azimuth, double elevation, double tolerance = 0.01) const;

    /** The direction closest to straight ahead (greatest cosine to the front). */
    size_t frontmost() const;

    /** Multiplies every response by `gain`. */
    void scale (double gain);

private:
    double rate = 0.0;
    uint32_t numSamples = 0;
    std::vector<Direction> directions;
    std::vector<std::array<std::vector<float>, 2>> responses;
    std::string setName;
};

} // namespace adsp
