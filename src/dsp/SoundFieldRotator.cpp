/*
 * Builds and applies a block-diagonal rotation matrix for real spherical-harmonic channels in ACN
 * order. The constructor fixes each channel's band range, starts `fullMatrix` as the identity and
 * precomputes the u, v and w recursion coefficients for orders 2 and up. `setOrientation` only
 * stores angles and sets `dirty`. `update`, which `apply` calls on every use, runs `rebuild` only
 * when `dirty` is set. `rebuild` writes the order-1 block from a 3x3 Cartesian rotation, derives
 * each higher order from the one below through `p`, and copies the bands onto the diagonal of
 * `fullMatrix`.
 */
#include "dsp/SoundFieldRotator.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace adsp
{

namespace
{
constexpr float pi = 3.1415927f;
constexpr float sqrt2 = 1.4142135f;
} // namespace

// Channel count is (order + 1)^2, so order 3 gives 16 channels and order 0 gives 1.
SoundFieldRotator::SoundFieldRotator (uint32_t order)
    : maxOrder (order), numChannels ((order + 1) * (order + 1))
{
    bandStart.resize (numChannels);
    bandEnd.resize (numChannels);
    // Order l owns channels l^2 up to (l + 1)^2 - 1, so for order 1, channel 2 gets the half-open
    // band [1, 4).
    for (uint32_t l = 0; l <= maxOrder; ++l)
        for (uint32_t ch = l * l; ch < (l + 1) * (l + 1); ++ch)
        {
            bandStart[ch] = l * l;
            bandEnd[ch] = (l + 1) * (l + 1);
        }

    // Entries outside the diagonal blocks are never written again, so they stay zero. Before the
    // first rebuild, `matrix()` returns this identity.
    fullMatrix.assign (size_t (numChannels) * numChannels, 0.0f);
    for (uint32_t i = 0; i < numChannels; ++i)
        fullMatrix[i * numChannels + i] = 1.0f;

    u.resize (maxOrder + 1);
    v.resize (maxOrder + 1);
    w.resize (maxOrder + 1);
    bands.resize (maxOrder + 1);
    for (uint32_t l = 0; l <= maxOrder; ++l)
    {
        const size_t width = 2 * l + 1;
        bands[l].assign (width * width, 0.0f);
        // Orders 0 and 1 take no recursion, so their u, v and w stay empty; `rebuild` only reads
        // them from l = 2 up.
        if (l < 2)
            continue;
        u[l].assign (width * width, 0.0f);
        v[l].assign (width * width, 0.0f);
        w[l].assign (width * width, 0.0f);
        const double L = l;
        for (int m = -int (l); m <= int (l); ++m)
            for (int n = -int (l); n <= int (l); ++n)
            {
                // Denominator by column: for l = 2, n = ±2 gives 2*2*3 = 12, and n = 0 gives 4 - 0
                // = 4.
                const double d = std::abs (n) == int (l) ? 2.0 * L * (2.0 * L - 1.0) : L * L - double (n) * n;
                const size_t idx = size_t (m + int (l)) * width + size_t (n + int (l));
                const double am = std::abs (m);
                // Zero when |m| = l (for l = 2, m = 2 gives sqrt(0)). `rebuild` relies on this
                // zero to skip the U term.
                u[l][idx] = float (std::sqrt ((L * L - double (m) * m) / d));
                if (m != 0)
                {
                    v[l][idx] = float (0.5 * std::sqrt ((L + am) * (L + am - 1.0) / d));
                    // The product (l - |m|)(l - |m| - 1) is zero for |m| = l and for |m| = l - 1,
                    // which switches the W term off there.
                    w[l][idx] = float (-0.5 * std::sqrt ((L - am) * (L - am - 1.0) / d));
                }
                else
                {
                    v[l][idx] = float (-0.5 * std::sqrt (2.0 * L * (L - 1.0) / d));
                    w[l][idx] = 0.0f;
                }
            }
    }
}

void SoundFieldRotator::setOrientation (float newYaw, float newPitch, float newRoll) noexcept
{
    // Each angle is compared with its stored value, not the last request, so many steps of 0.01
    // degrees or less still add up and are taken once the total exceeds 0.01.
    auto take = [this] (float& stored, float value) {
        if (std::fabs (double (value) - double (stored)) > 0.01)
        {
            stored = value;
            dirty = true;
        }
    };
    take (yaw, newYaw);
    take (pitch, newPitch);
    take (roll, newRoll);
}

void SoundFieldRotator::update() noexcept
{
    // Cheap when nothing moved, which is why `apply` can call it every time.
    if (! dirty)
        return;
    rebuild();
    dirty = false;
    // Exact float comparison: any rounding left by cos or sin counts as not identity. Zero angles
    // give cos 1 and sin 0 exactly.
    identity = true;
    for (uint32_t r = 0; r < numChannels && identity; ++r)
        for (uint32_t c = 0; c < numChannels; ++c)
            if (fullMatrix[size_t (r) * numChannels + c] != (r == c ? 1.0f : 0.0f))
            {
                identity = false;
                break;
            }
}

float& SoundFieldRotator::block (uint32_t l, int m, int n) noexcept
{
    // Row m + l, column n + l of a (2l + 1)-wide block. For l = 1, m = -1, n = 1 this is index 2.
    // |m| and |n| must not exceed l.
    return bands[l][size_t (m + int (l)) * (2 * l + 1) + size_t (n + int (l))];
}

// The P helper of the recursion: row i of the order-1 block times the order-(l - 1) block. For b =
// ±l it pairs order-1 columns ±1 with order-(l - 1) columns ±(l - 1). `a` must stay within ±(l -
// 1).
float SoundFieldRotator::p (uint32_t l, int i, int a, int b) noexcept
{
    const int top = int (l) - 1;
    if (b == int (l))
        return block (1, i, 1) * block (l - 1, a, top) - block (1, i, -1) * block (l - 1, a, -top);
    if (b == -int (l))
        return block (1, i, 1) * block (l - 1, a, -top) + block (1, i, -1) * block (l - 1, a, top);
    return block (1, i, 0) * block (l - 1, a, b);
}

void SoundFieldRotator::rebuild() noexcept
{
    bands[0][0] = 1.0f;
    if (maxOrder == 0)
        return;

    // Degrees to radians, with yaw and pitch negated and roll not.
    const float alpha = -yaw * pi / 180.0f;
    const float beta = -pitch * pi / 180.0f;
    const float gamma = roll * pi / 180.0f;
    const float ca = std::cos (alpha), sa = std::sin (alpha);
    const float cb = std::cos (beta), sb = std::sin (beta);
    const float cg = std::cos (gamma), sg = std::sin (gamma);

    const float rz[3][3] = { { ca, sa, 0.0f }, { -sa, ca, 0.0f }, { 0.0f, 0.0f, 1.0f } };
    const float ry[3][3] = { { cb, 0.0f, -sb }, { 0.0f, 1.0f, 0.0f }, { sb, 0.0f, cb } };
    const float rx[3][3] = { { 1.0f, 0.0f, 0.0f }, { 0.0f, cg, sg }, { 0.0f, -sg, cg } };

    // m = rx * ry * rz, so a vector is turned by the yaw matrix first, then pitch, then roll.
    float ryz[3][3] = {};
    float m[3][3] = {};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                ryz[i][j] += ry[i][k] * rz[k][j];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                m[i][j] += rx[i][k] * ryz[k][j];

    // Order-1 channels are y, z, x (ACN 1, 2, 3).
    const int axis[3] = { 1, 2, 0 };
    // ACN index i - 1 maps to a Cartesian axis, so block(1, -1, -1) = m[1][1] and block(1, 1, 1) =
    // m[0][0].
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            block (1, i - 1, j - 1) = m[axis[i]][axis[j]];

    // Ascending order is required, since each band reads the band below it through `p`.
    for (uint32_t l = 2; l <= maxOrder; ++l)
    {
        const int L = int (l);
        const size_t width = 2 * l + 1;
        for (int mm = -L; mm <= L; ++mm)
            for (int nn = -L; nn <= L; ++nn)
            {
                const size_t idx = size_t (mm + L) * width + size_t (nn + L);
                const float cu = u[l][idx], cv = v[l][idx], cw = w[l][idx];
                float value = 0.0f;
                // U exists only for |m| < l and W only for |m| < l - 1: their coefficients are
                // zero elsewhere, where the terms would index outside R_(l-1).
                if (cu != 0.0f)
                    value += cu * p (l, 0, mm, nn);
                if (cv != 0.0f)
                {
                    float vv;
                    // The V term takes a different combination for m = 0, ±1, above 1 and below
                    // -1. The m = ±1 cases scale a single P term by sqrt(2).
                    if (mm == 0)
                        vv = p (l, 1, 1, nn) + p (l, -1, -1, nn);
                    else if (mm == 1)
                        vv = p (l, 1, 0, nn) * sqrt2;
                    else if (mm > 1)
                        vv = p (l, 1, mm - 1, nn) - p (l, -1, -mm + 1, nn);
                    else if (mm == -1)
                        vv = p (l, -1, 0, nn) * sqrt2;
                    else
                        vv = p (l, 1, mm + 1, nn) + p (l, -1, -mm - 1, nn);
                    value += cv * vv;
                }
                if (cw != 0.0f)
                {
                    float ww;
                    if (mm > 0)
                        ww = p (l, 1, mm + 1, nn) + p (l, -1, -mm - 1, nn);
                    else
                        ww = p (l, 1, mm - 1, nn) - p (l, -1, -mm + 1, nn);
                    value += cw * ww;
                }
                // Every entry of the band is overwritten, so nothing from an earlier orientation
                // survives.
                bands[l][idx] = value;
            }
    }

    // Only the diagonal blocks are copied. For order 3, band 2 lands at rows and columns 4 to 8.
    for (uint32_t l = 0; l <= maxOrder; ++l)
    {
        const uint32_t first = l * l;
        const uint32_t width = 2 * l + 1;
        for (uint32_t i = 0; i < width; ++i)
            for (uint32_t j = 0; j < width; ++j)
                fullMatrix[size_t (first + i) * numChannels + first + j] = bands[l][i * width + j];
    }
}

void SoundFieldRotator::apply (const float* __restrict source, float* __restrict target,
                               uint32_t channels, uint32_t bins) noexcept
{
    update();
    // A smaller count renders only the leading channels. For example, 9 channels on an order-3
    // rotator covers bands 0 to 2.
    channels = std::min (channels, numChannels);
    if (channels == 0)
        return;
    // Stride in floats: `bins` complex values, two floats each.
    const size_t stride = 2 * size_t (bins);

    // Channel 0 is order 0, whose block is always 1, so it is copied as is.
    std::copy (source, source + stride, target);
    for (uint32_t n = 1; n < channels; ++n)
    {
        float* __restrict out = target + n * stride;
        std::fill (out, out + stride, 0.0f);
        // Clamped so that a partial band reads no source channel past `channels`. With channels =
        // 6, channel 5's band [4, 9) becomes [4, 6).
        const uint32_t end = std::min (bandEnd[n], channels);
        for (uint32_t mch = bandStart[n]; mch < end; ++mch)
        {
            const float c = fullMatrix[size_t (n) * numChannels + mch];
            // Skipping exact zeros saves a full pass over `stride` floats.
            if (c == 0.0f)
                continue;
            const float* __restrict in = source + mch * stride;
            for (size_t k = 0; k < stride; ++k)
                out[k] += c * in[k];
        }
    }
}

} // namespace adsp
