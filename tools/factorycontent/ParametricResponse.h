#pragma once

#include <vector>

namespace adsp
{

/**
 * A magnitude response written as a gain and a few analogue equaliser sections (the classic
 * second-order shelves and peak of the audio-EQ cookbook, in the s-domain), so that one
 * description means the same curve at every sample rate. The headphone emulations state their
 * targets this way and the compensations the responses they correct.
 *
 * Thread contract: a value type; const members from any thread.
 */
class ParametricResponse
{
public:
    enum class Kind
    {
        lowShelf,
        highShelf,
        peak,
    };

    struct Section
    {
        Kind kind = Kind::peak;
        double frequency = 1000.0; ///< Hz: shelf mid-point or peak centre
        double gainDecibels = 0.0;
        double q = 0.707;
    };

    ParametricResponse() = default;
    ParametricResponse (double gainDecibels, std::vector<Section> sections);

    double decibels (double frequency) const;
    double magnitude (double frequency) const;

    double gainDecibels() const noexcept { return gain; }
    const std::vector<Section>& sections() const noexcept { return parts; }

private:
    double gain = 0.0;
    std::vector<Section> parts;
};

} // namespace adsp
