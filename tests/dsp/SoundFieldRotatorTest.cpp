/*
 * Tests the spherical-harmonic sound-field rotator on identity behaviour, the threshold for
 * rebuilding its matrix, and an independent model. For random orientations, the rotator's matrix
 * applied to the harmonics at a direction must equal the harmonics at the Cartesian-rotated
 * direction, and the matrix must be orthogonal. The helpers compute harmonics of orders 0 to 3
 * directly and build the same rotation composition. They read the matrix after calling update.
 * Fields are laid out channel by channel, with an interleaved re/im pair per bin.
 */
#include "dsp/SoundFieldRotator.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

using adsp::SoundFieldRotator;

namespace
{

constexpr double pi = 3.14159265358979323846;

// Real spherical harmonics of orders 0..3 in ACN order, SN3D, without the Condon-Shortley phase
// (the ambisonic convention), at the unit vector (x, y, z).
std::array<double, 16> harmonics (double x, double y, double z)
{
    const double s3 = std::sqrt (3.0), s15 = std::sqrt (15.0), s58 = std::sqrt (5.0 / 8.0), s38 = std::sqrt (3.0 / 8.0);
    return { 1.0,
             y, z, x,
             s3 * x * y, s3 * y * z, 0.5 * (3 * z * z - 1), s3 * x * z, 0.5 * s3 * (x * x - y * y),
             s58 * y * (3 * x * x - y * y), s15 * x * y * z, s38 * y * (5 * z * z - 1), 0.5 * z * (5 * z * z - 3),
             s38 * x * (5 * z * z - 1), 0.5 * s15 * z * (x * x - y * y), s58 * x * (x * x - 3 * y * y) };
}

// The Cartesian rotation the rotator builds: Rx(roll) (Ry(-pitch) Rz(-yaw)).
std::array<std::array<double, 3>, 3> cartesian (double yaw, double pitch, double roll)
{
    // Yaw and pitch enter negated while roll does not, matching the composition in the comment
    // above.
    const double a = -yaw * pi / 180, b = -pitch * pi / 180, g = roll * pi / 180;
    const double rz[3][3] = { { std::cos (a), std::sin (a), 0 }, { -std::sin (a), std::cos (a), 0 }, { 0, 0, 1 } };
    const double ry[3][3] = { { std::cos (b), 0, -std::sin (b) }, { 0, 1, 0 }, { std::sin (b), 0, std::cos (b) } };
    const double rx[3][3] = { { 1, 0, 0 }, { 0, std::cos (g), std::sin (g) }, { 0, -std::sin (g), std::cos (g) } };
    // Ry·Rz is formed first and then Rx is applied to it, so roll acts last.
    double ryz[3][3] = {};
    std::array<std::array<double, 3>, 3> m {};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                ryz[i][j] += ry[i][k] * rz[k][j];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                m[i][j] += rx[i][k] * ryz[k][j];
    return m;
}

std::vector<float> matrixOf (SoundFieldRotator& r)
{
    // update runs before the read so that the copied row-major C×C matrix reflects the latest
    // setOrientation that crossed the threshold.
    r.update();
    return std::vector<float> (r.matrix(), r.matrix() + r.channelCount() * r.channelCount());
}

} // namespace

TEST (SoundFieldRotator, ZeroAnglesLeaveTheFieldUnchanged)
{
    SoundFieldRotator rotator (3);
    const uint32_t bins = 5;
    // 16 channels × 2 floats × 5 bins = 160 floats, filled with distinct values so any mixing
    // would be visible.
    std::vector<float> source (16 * 2 * bins), target (source.size(), 0.0f);
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = float (i) * 0.25f - 3.0f;
    rotator.setOrientation (0.0f, 0.0f, 0.0f);
    rotator.apply (source.data(), target.data(), 16, bins);
    // Zero angles must give exact equality, not just a close match.
    EXPECT_EQ (target, source);

    // Only the first C channels are touched.
    std::vector<float> partial (source.size(), 7.0f);
    // With 9 channels, only the first 9 × 2 × 5 = 90 floats are rewritten; the rest keep the value
    // 7.
    rotator.apply (source.data(), partial.data(), 9, bins);
    for (size_t i = 0; i < partial.size(); ++i)
        ASSERT_EQ (partial[i], i < 9 * 2 * bins ? source[i] : 7.0f);
}

TEST (SoundFieldRotator, RebuildsOnlyAfterMoreThanAHundredthOfADegree)
{
    SoundFieldRotator rotator (3);
    const auto identity = matrixOf (rotator);

    // 0.005 degrees stays below the rebuild threshold, so the identity matrix stays.
    rotator.setOrientation (0.005f, 0.0f, 0.0f);
    EXPECT_EQ (matrixOf (rotator), identity);
    rotator.setOrientation (0.0f, -0.005f, 0.005f);
    EXPECT_EQ (matrixOf (rotator), identity);

    rotator.setOrientation (0.02f, 0.0f, 0.0f);
    const auto turned = matrixOf (rotator);
    EXPECT_NE (turned, identity);

    // 0.005 more on top of 0.02 is again below the threshold.
    rotator.setOrientation (0.025f, 0.0f, 0.0f);
    // The threshold is measured from the last angles actually built (0.02), not from zero.
    EXPECT_EQ (matrixOf (rotator), turned);
}

TEST (SoundFieldRotator, RotatesHarmonicsLikeTheCartesianRotation)
{
    // R_l Y_l(u) = Y_l(M u) for every order band, and each R_l is orthogonal.
    std::mt19937 rng (42);
    std::uniform_real_distribution<double> angle (-180.0, 180.0), coord (-1.0, 1.0);
    for (int trial = 0; trial < 20; ++trial)
    {
        // Halving pitch keeps it within ±90 degrees.
        const double yaw = angle (rng), pitch = angle (rng) / 2, roll = angle (rng);
        SoundFieldRotator rotator (3);
        rotator.setOrientation (float (yaw), float (pitch), float (roll));
        const auto r = matrixOf (rotator);
        // The float-rounded angles are passed to both sides, so the model and the rotator start
        // from identical inputs.
        const auto m = cartesian (float (yaw), float (pitch), float (roll));

        for (int point = 0; point < 5; ++point)
        {
            // A random point is normalised onto the unit sphere, where the harmonics are defined.
            double u[3] = { coord (rng), coord (rng), coord (rng) };
            const double norm = std::sqrt (u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
            for (auto& c : u)
                c /= norm;
            double mu[3] = {};
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    mu[i] += m[i][j] * u[j];

            const auto y = harmonics (u[0], u[1], u[2]);
            const auto ym = harmonics (mu[0], mu[1], mu[2]);
            for (uint32_t n = 0; n < 16; ++n)
            {
                double rotated = 0.0;
                for (uint32_t k = 0; k < 16; ++k)
                    rotated += double (r[n * 16 + k]) * y[k];
                ASSERT_NEAR (rotated, ym[n], 2e-5) << "channel " << n << " trial " << trial;
            }
        }

        // Every pair of rows must have a dot product of 1 if equal and 0 otherwise, which is
        // orthonormality in float precision.
        for (uint32_t i = 0; i < 16; ++i)
            for (uint32_t j = 0; j < 16; ++j)
            {
                double dot = 0.0;
                for (uint32_t k = 0; k < 16; ++k)
                    dot += double (r[i * 16 + k]) * r[j * 16 + k];
                ASSERT_NEAR (dot, i == j ? 1.0 : 0.0, 2e-5) << i << "," << j;
            }
    }
}

TEST (SoundFieldRotator, QuarterTurnOfYawSwapsTheHorizontalFirstOrderChannels)
{
    SoundFieldRotator rotator (1);
    // With one bin, each channel takes two floats: W at 0–1, Y at 2–3, Z at 4–5 and X at 6–7.
    const float source[8] = { 1.0f, 0.5f, 2.0f, -1.0f, 3.0f, 0.25f, 4.0f, 1.5f }; // W, Y, Z, X; one bin
    float target[8] = {};
    rotator.setOrientation (90.0f, 0.0f, 0.0f);
    rotator.apply (source, target, 4, 1);
    // W, the order-0 channel, must pass through exactly.
    EXPECT_EQ (target[0], source[0]);
    EXPECT_EQ (target[1], source[1]);
    EXPECT_NEAR (target[4], source[4], 1e-6f); // Z
    EXPECT_NEAR (target[5], source[5], 1e-6f);
    // Y and X exchange with one sign change.
    EXPECT_NEAR (std::fabs (target[2]), std::fabs (source[6]), 1e-6f);
    EXPECT_NEAR (std::fabs (target[6]), std::fabs (source[2]), 1e-6f);
    // Comparing the product fixes that exactly one of the two swapped channels changes sign,
    // without fixing which one.
    EXPECT_NEAR (target[2] * target[6], -source[2] * source[6], 1e-5f);
}
