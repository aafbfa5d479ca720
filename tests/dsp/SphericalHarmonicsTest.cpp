#include "renderdata/SphericalHarmonics.h"
#include "dsp/SoundFieldRotator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using adsp::SphericalHarmonics;

namespace
{

constexpr double pi = 3.14159265358979323846;

struct Closed
{
    uint32_t channel;
    double azimuth, elevation;
    double expected;
};

double cosd (double a) { return std::cos (a * pi / 180); }
double sind (double a) { return std::sin (a * pi / 180); }

} // namespace

TEST (SphericalHarmonics, MatchClosedFormsOfEveryOrder)
{
    // ACN, SN3D, no Condon-Shortley phase: channel 1 is y (left), 2 is z (up), 3 is x (front);
    // the zonal channel of every order is the Legendre polynomial of sin(elevation), 1 straight
    // up; the sectoral ones are positive towards their own lobes.
    const double az = 37.0, el = 21.0;
    const double x = cosd (el) * cosd (az), y = cosd (el) * sind (az), z = sind (el);
    const Closed cases[] = {
        { 0, az, el, 1.0 },
        { 1, az, el, y },
        { 2, az, el, z },
        { 3, az, el, x },
        { 1, 90.0, 0.0, 1.0 }, // the listener's left is +y
        { 4, az, el, std::sqrt (3.0) * x * y },
        { 6, az, el, 0.5 * (3 * z * z - 1) },
        { 8, az, el, 0.5 * std::sqrt (3.0) * (x * x - y * y) },
        { 9, az, el, std::sqrt (5.0 / 8.0) * y * (3 * x * x - y * y) },
        { 12, az, el, 0.5 * z * (5 * z * z - 3) },
        { 15, az, el, std::sqrt (5.0 / 8.0) * x * (x * x - 3 * y * y) },
        { 16, az, el, std::sqrt (35.0) / 8.0 * std::pow (cosd (el), 4) * sind (4 * az) },
        { 20, az, el, (35 * std::pow (z, 4) - 30 * z * z + 3) / 8.0 },
        { 30, az, el, (63 * std::pow (z, 5) - 70 * std::pow (z, 3) + 15 * z) / 8.0 },
        { 35, az, el, 3.0 / 8.0 * std::sqrt (3.5) * std::pow (cosd (el), 5) * cosd (5 * az) },
        { 20, 0.0, 90.0, 1.0 },
        { 30, 123.0, 90.0, 1.0 },
    };
    for (const auto& c : cases)
    {
        const auto values = SphericalHarmonics::evaluate (5, c.azimuth, c.elevation);
        ASSERT_EQ (values.size(), 36u);
        EXPECT_NEAR (values[c.channel], c.expected, 1e-12) << "channel " << c.channel << " at " << c.azimuth << "/" << c.elevation;
    }
}

TEST (SphericalHarmonics, AreOrthogonalWithTheSn3dNorm)
{
    // Gauss-Legendre in sin(elevation) times a uniform azimuth grid integrates products of
    // harmonics up to order 5 exactly: integral Y_n Y_k = 4 pi / (2l + 1) when n = k, else 0.
    const int nodes = 8, azimuths = 16;
    std::vector<double> z (nodes), w (nodes);
    for (int i = 0; i < nodes; ++i)
    {
        double root = std::cos (pi * (i + 0.75) / (nodes + 0.5)), derivative = 0.0;
        for (int iteration = 0; iteration < 50; ++iteration)
        {
            double p0 = 1.0, p1 = root;
            for (int k = 2; k <= nodes; ++k)
            {
                const double p2 = ((2.0 * k - 1.0) * root * p1 - (k - 1.0) * p0) / k;
                p0 = p1;
                p1 = p2;
            }
            derivative = nodes * (root * p1 - p0) / (root * root - 1.0);
            root -= p1 / derivative;
        }
        z[size_t (i)] = root;
        w[size_t (i)] = 2.0 / ((1.0 - root * root) * derivative * derivative);
    }

    std::vector<double> gram (36 * 36, 0.0);
    for (int i = 0; i < nodes; ++i)
        for (int a = 0; a < azimuths; ++a)
        {
            const auto y = SphericalHarmonics::evaluate (5, 360.0 * a / azimuths, std::asin (z[size_t (i)]) * 180.0 / pi);
            const double weight = w[size_t (i)] * 2.0 * pi / azimuths;
            for (size_t n = 0; n < 36; ++n)
                for (size_t k = 0; k < 36; ++k)
                    gram[n * 36 + k] += weight * y[n] * y[k];
        }
    for (uint32_t n = 0; n < 36; ++n)
        for (uint32_t k = 0; k < 36; ++k)
        {
            const auto l = uint32_t (std::sqrt (double (n)));
            EXPECT_NEAR (gram[n * 36 + k], n == k ? 4.0 * pi / (2 * l + 1) : 0.0, 1e-9) << n << "," << k;
        }
}

TEST (SphericalHarmonics, RotateAsTheSoundFieldRotatorTurnsTheField)
{
    // The renderer's rotator applied to the harmonics of a direction u gives the harmonics of
    // M u, M its Cartesian rotation Rx(roll) Ry(-pitch) Rz(-yaw), for every order the tool chain
    // writes: the two agree on channel order, signs and normalisation. A yaw of t alone turns
    // a plane wave from azimuth a to a + t.
    std::mt19937 rng (7);
    std::uniform_real_distribution<double> angle (-180.0, 180.0);
    adsp::SoundFieldRotator rotator (5);
    for (int trial = 0; trial < 12; ++trial)
    {
        const float yaw = float (angle (rng)), pitch = float (angle (rng) / 2), roll = float (angle (rng));
        const double az = angle (rng), el = angle (rng) / 2;
        rotator.setOrientation (yaw, pitch, roll);
        rotator.update();

        const double a = -yaw * pi / 180, b = -pitch * pi / 180, g = roll * pi / 180;
        const double rz[3][3] = { { std::cos (a), std::sin (a), 0 }, { -std::sin (a), std::cos (a), 0 }, { 0, 0, 1 } };
        const double ry[3][3] = { { std::cos (b), 0, -std::sin (b) }, { 0, 1, 0 }, { std::sin (b), 0, std::cos (b) } };
        const double rx[3][3] = { { 1, 0, 0 }, { 0, std::cos (g), std::sin (g) }, { 0, -std::sin (g), std::cos (g) } };
        const double u[3] = { cosd (el) * cosd (az), cosd (el) * sind (az), sind (el) };
        double zu[3] = {}, yzu[3] = {}, mu[3] = {};
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 3; ++k)
                zu[i] += rz[i][k] * u[k];
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 3; ++k)
                yzu[i] += ry[i][k] * zu[k];
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 3; ++k)
                mu[i] += rx[i][k] * yzu[k];

        const auto before = SphericalHarmonics::evaluate (5, az, el);
        const auto after = SphericalHarmonics::evaluate (5, std::atan2 (mu[1], mu[0]) * 180 / pi,
                                                         std::atan2 (mu[2], std::hypot (mu[0], mu[1])) * 180 / pi);
        for (uint32_t n = 0; n < 36; ++n)
        {
            double rotated = 0.0;
            for (uint32_t k = 0; k < 36; ++k)
                rotated += double (rotator.matrix()[n * 36 + k]) * before[k];
            ASSERT_NEAR (rotated, after[n], 5e-5) << "channel " << n << " trial " << trial;
        }
    }

    rotator.setOrientation (30.0f, 0.0f, 0.0f);
    rotator.update();
    const auto from10 = SphericalHarmonics::evaluate (5, 10.0, 0.0);
    const auto from40 = SphericalHarmonics::evaluate (5, 40.0, 0.0);
    for (uint32_t n = 0; n < 36; ++n)
    {
        double rotated = 0.0;
        for (uint32_t k = 0; k < 36; ++k)
            rotated += double (rotator.matrix()[n * 36 + k]) * from10[k];
        EXPECT_NEAR (rotated, from40[n], 2e-5) << "channel " << n;
    }
}
