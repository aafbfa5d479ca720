#pragma once

#include <cstdint>
#include <vector>

namespace adsp
{

/**
 * Real spherical harmonics as the renderer's sound field carries them: ACN channel order
 * (channel l^2 + l + m for degree m of order l), SN3D normalisation, no Condon-Shortley phase.
 * Directions are azimuth (degrees, counter-clockwise from the front, so +90 is the listener's
 * left) and elevation (degrees, +90 straight up). Channel 1 is then y, channel 2 z and channel 3
 * x, which is the axis order the SoundFieldRotator rotates in.
 *
 * Every generator that puts a direction into the sound field or fits a decoder to directions
 * uses this one definition, so the two ends cannot drift apart.
 *
 * Thread contract: stateless; any thread. Allocates (not for the audio thread).
 */
class SphericalHarmonics
{
public:
    /** (order + 1)^2. */
    static uint32_t channelCount (uint32_t order) noexcept { return (order + 1) * (order + 1); }

    /** The (order + 1)^2 harmonics of one direction, in ACN order. */
    static std::vector<double> evaluate (uint32_t order, double azimuthDegrees, double elevationDegrees);
};

} // namespace adsp
