#pragma once

#include <cstdint>
#include <vector>

namespace adsp
{

/**
 * Rotates a real spherical-harmonic sound field (ACN order, no Condon-Shortley phase) by a
 * yaw/pitch/roll orientation in degrees. The block-diagonal rotation matrix takes its order-1
 * block from the Cartesian rotation and the higher orders from the Ivanic-Ruedenberg recursion;
 * it is rebuilt only after an angle moved by more than 0.01 degrees.
 *
 * Thread contract: the constructor allocates; `setOrientation`, `update` and `apply` allocate
 * nothing and take no lock (real-time safe). Not synchronised: the thread that processes also
 * sets the orientation.
 */
class SoundFieldRotator
{
public:
    explicit SoundFieldRotator (uint32_t order);

    uint32_t order() const noexcept { return maxOrder; }
    uint32_t channelCount() const noexcept { return numChannels; }

    /** Stores each angle that moved by more than 0.01 degrees and marks the matrix stale. */
    void setOrientation (float yaw, float pitch, float roll) noexcept;

    /** Rebuilds the matrix if the orientation changed. */
    void update() noexcept;

    /** True after an orientation change that `update` has not yet turned into the matrix. */
    bool isStale() const noexcept { return dirty; }

    /** True when the matrix, as last rebuilt, is the identity (all three angles 0 at the time). */
    bool isIdentity() const noexcept { return identity; }

    /** target[n] = sum over m in the band of n of matrix[n][m] * source[m], for n < channels,
        each channel `bins` complex values (float pairs), channel-major. `channels` is clamped to
        the rotator's channel count; a partial band reads no source channel at or past
        `channels`. Source and target must not overlap. */
    void apply (const float* source, float* target, uint32_t channels, uint32_t bins) noexcept;

    /** Row-major channelCount x channelCount matrix. */
    const float* matrix() const noexcept { return fullMatrix.data(); }

private:
    void rebuild() noexcept;
    float& block (uint32_t l, int m, int n) noexcept;
    float p (uint32_t l, int i, int a, int b) noexcept;

    uint32_t maxOrder;
    uint32_t numChannels;
    std::vector<uint32_t> bandStart, bandEnd;
    std::vector<float> fullMatrix;
    // Per order l (index l), (2l + 1)^2 values, indexed [m + l][n + l].
    std::vector<std::vector<float>> u, v, w, bands;
    float yaw = 0.0f, pitch = 0.0f, roll = 0.0f;
    bool dirty = true;
    bool identity = true;
};

} // namespace adsp
