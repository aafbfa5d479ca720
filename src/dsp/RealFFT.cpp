#include "dsp/RealFFT.h"

#include "dsp/CpuFeatures.h"

#include <cmath>
#include <stdexcept>

namespace adsp
{

namespace
{

constexpr float twoPi = 6.2831855f;

} // namespace

RealFFT::RealFFT (uint32_t size) : n (size), half (size / 2)
{
    if (size < 4 || size > (1u << 24) || (size & (size - 1)) != 0)
        throw std::invalid_argument ("RealFFT size must be a power of two from 4 to 2^24");

    radixValue = (half == 256 || half == 1024) ? 4 : 2;
    const uint32_t m = half;

    // Twiddles e^(-2 pi i k / M). Radix 4 needs exponents up to 3 (M/4 - 1).
    const uint32_t twiddleCount = radixValue == 4 ? 3 * m / 4 : m / 2;
    twiddles.assign (2 * size_t (twiddleCount), 0.0f);
    for (uint32_t k = 0; k < twiddleCount; ++k)
    {
        const float angle = -twoPi * float (k) / float (m);
        twiddles[2 * k] = std::cos (angle);
        twiddles[2 * k + 1] = std::sin (angle);
    }

    splitTable.assign (2 * size_t (m), 0.0f);
    for (uint32_t k = 0; k < m; ++k)
    {
        const float angle = twoPi * float (k) / float (n);
        splitTable[2 * k] = std::sin (angle);
        splitTable[2 * k + 1] = std::cos (angle);
    }

    reversal.assign (m, 0);
    if (radixValue == 2)
    {
        uint32_t b = m / 2;
        for (uint32_t c = 1; c < m; c *= 2, b /= 2)
            for (uint32_t i = 0; i < c; ++i)
                reversal[c + i] = b + reversal[i];
    }
    else
    {
        uint32_t b = m / 4;
        for (uint32_t c = 1; c < m; c *= 4, b /= 4)
            for (uint32_t i = 0; i < c; ++i)
            {
                reversal[c + i] = b + reversal[i];
                reversal[2 * c + i] = 2 * b + reversal[i];
                reversal[3 * c + i] = 3 * b + reversal[i];
            }
    }

    for (uint32_t k = 0; k < m; ++k)
        if (reversal[k] > k)
        {
            swapPairs.push_back (k);
            swapPairs.push_back (reversal[k]);
        }

    // Per-stage twiddles, in the order the butterflies use them.
    if (radixValue == 2)
    {
        for (uint32_t span = m / 2; span >= 2; span /= 2)
        {
            const uint32_t stride = (m / 2) / span;
            for (uint32_t j = 0; j < span; ++j)
            {
                stageTwiddles.push_back (twiddles[2 * j * stride]);
                stageTwiddles.push_back (twiddles[2 * j * stride + 1]);
            }
        }
    }
    else
    {
        for (uint32_t quarter = m / 4; quarter >= 4; quarter /= 4)
        {
            const uint32_t stride = m / (4 * quarter);
            for (uint32_t r = 1; r <= 3; ++r)
                for (uint32_t j = 0; j < quarter; ++j)
                {
                    stageTwiddles.push_back (twiddles[2 * r * j * stride]);
                    stageTwiddles.push_back (twiddles[2 * r * j * stride + 1]);
                }
        }
    }
}

namespace
{

ADSP_ALWAYS_INLINE void complexTransformBody (float* __restrict z, uint32_t m, uint32_t radixValue,
                                              const float* __restrict tw) noexcept
{
    if (radixValue == 2)
    {
        // Radix-2 stages, two at a time where the inner loop stays long enough to vectorise:
        // stages of span S and S / 2 close over the four points j, j + S/2, j + S, j + 3S/2, so
        // running them in one pass does the very same butterflies with half the memory passes.
        uint32_t span = m / 2;
        for (; span >= 8; span /= 4)
        {
            const uint32_t q = span / 2;
            const float* __restrict w1 = tw; // stage of span S: S twiddles
            const float* __restrict w2 = tw + 2 * span; // stage of span S / 2
            for (uint32_t start = 0; start < m; start += 2 * span)
            {
                float* __restrict p0 = z + 2 * size_t (start);
                float* __restrict p1 = p0 + 2 * q;
                float* __restrict p2 = p1 + 2 * q;
                float* __restrict p3 = p2 + 2 * q;
                for (size_t j = 0; j < q; ++j)
                {
                    const float ar = p0[2 * j], ai = p0[2 * j + 1];
                    const float br = p1[2 * j], bi = p1[2 * j + 1];
                    const float cr = p2[2 * j], ci = p2[2 * j + 1];
                    const float dr = p3[2 * j], di = p3[2 * j + 1];

                    // Stage S: (a, c) with w1[j], (b, d) with w1[j + S/2].
                    const float er = ar - cr, ei = ai - ci;
                    const float fr = br - dr, fi = bi - di;
                    const float w1r = w1[2 * j], w1i = w1[2 * j + 1];
                    const float w3r = w1[2 * (j + q)], w3i = w1[2 * (j + q) + 1];
                    const float sr = ar + cr, si = ai + ci;
                    const float tr = br + dr, ti = bi + di;
                    const float ur = er * w1r - ei * w1i, ui = er * w1i + ei * w1r;
                    const float vr = fr * w3r - fi * w3i, vi = fr * w3i + fi * w3r;

                    // Stage S / 2: (s, t) and (u, v), both with w2[j].
                    const float w2r = w2[2 * j], w2i = w2[2 * j + 1];
                    const float gr = sr - tr, gi = si - ti;
                    const float hr = ur - vr, hi = ui - vi;
                    p0[2 * j] = sr + tr;
                    p0[2 * j + 1] = si + ti;
                    p1[2 * j] = gr * w2r - gi * w2i;
                    p1[2 * j + 1] = gr * w2i + gi * w2r;
                    p2[2 * j] = ur + vr;
                    p2[2 * j + 1] = ui + vi;
                    p3[2 * j] = hr * w2r - hi * w2i;
                    p3[2 * j + 1] = hr * w2i + hi * w2r;
                }
            }
            tw += 2 * span + span;
        }

        if (span == 4)
        {
            for (uint32_t start = 0; start < m; start += 8)
            {
                float* __restrict a = z + 2 * size_t (start);
                float* __restrict b = a + 8;
                for (size_t j = 0; j < 4; ++j)
                {
                    const float ar = a[2 * j], ai = a[2 * j + 1];
                    const float br = b[2 * j], bi = b[2 * j + 1];
                    const float dr = ar - br, di = ai - bi;
                    const float wr = tw[2 * j], wi = tw[2 * j + 1];
                    a[2 * j] = ar + br;
                    a[2 * j + 1] = ai + bi;
                    b[2 * j] = dr * wr - di * wi;
                    b[2 * j + 1] = dr * wi + di * wr;
                }
            }
            tw += 8;
            span = 2;
        }

        if (span == 2)
        {
            // Span 2 then the last stage (twiddle 1) over each group of four points.
            const float w0r = tw[0], w0i = tw[1], w1r = tw[2], w1i = tw[3];
            for (uint32_t start = 0; start < m; start += 4)
            {
                float* p = z + 2 * size_t (start);
                const float er = p[0] - p[4], ei = p[1] - p[5];
                const float fr = p[2] - p[6], fi = p[3] - p[7];
                const float sr = p[0] + p[4], si = p[1] + p[5];
                const float tr = p[2] + p[6], ti = p[3] + p[7];
                const float ur = er * w0r - ei * w0i, ui = er * w0i + ei * w0r;
                const float vr = fr * w1r - fi * w1i, vi = fr * w1i + fi * w1r;
                p[0] = sr + tr;
                p[1] = si + ti;
                p[2] = sr - tr;
                p[3] = si - ti;
                p[4] = ur + vr;
                p[5] = ui + vi;
                p[6] = ur - vr;
                p[7] = ui - vi;
            }
            return;
        }

        // M = 2: the last stage alone.
        for (uint32_t start = 0; start < m; start += 2)
        {
            float* p = z + 2 * size_t (start);
            const float ar = p[0], ai = p[1], br = p[2], bi = p[3];
            p[0] = ar + br;
            p[1] = ai + bi;
            p[2] = ar - br;
            p[3] = ai - bi;
        }
        return;
    }

    for (uint32_t quarter = m / 4; quarter >= 4; quarter /= 4)
    {
        const float* __restrict w1 = tw;
        const float* __restrict w2 = tw + 2 * quarter;
        const float* __restrict w3 = tw + 4 * quarter;
        for (uint32_t start = 0; start < m; start += 4 * quarter)
        {
            float* __restrict p0 = z + 2 * start;
            float* __restrict p1 = p0 + 2 * quarter;
            float* __restrict p2 = p1 + 2 * quarter;
            float* __restrict p3 = p2 + 2 * quarter;
            for (size_t j = 0; j < quarter; ++j)
            {
                const float a0r = p0[2 * j], a0i = p0[2 * j + 1];
                const float a1r = p1[2 * j], a1i = p1[2 * j + 1];
                const float a2r = p2[2 * j], a2i = p2[2 * j + 1];
                const float a3r = p3[2 * j], a3i = p3[2 * j + 1];
                const float t0r = a0r + a2r, t0i = a0i + a2i;
                const float t1r = a0r - a2r, t1i = a0i - a2i;
                const float t2r = a1r + a3r, t2i = a1i + a3i;
                // (a1 - a3) * (-i)
                const float t3r = a1i - a3i, t3i = a3r - a1r;

                const float y1r = t1r + t3r, y1i = t1i + t3i;
                const float y2r = t0r - t2r, y2i = t0i - t2i;
                const float y3r = t1r - t3r, y3i = t1i - t3i;

                p0[2 * j] = t0r + t2r;
                p0[2 * j + 1] = t0i + t2i;
                // Output r goes to offset r * quarter, scaled by w^(r j).
                p1[2 * j] = y1r * w1[2 * j] - y1i * w1[2 * j + 1];
                p1[2 * j + 1] = y1r * w1[2 * j + 1] + y1i * w1[2 * j];
                p2[2 * j] = y2r * w2[2 * j] - y2i * w2[2 * j + 1];
                p2[2 * j + 1] = y2r * w2[2 * j + 1] + y2i * w2[2 * j];
                p3[2 * j] = y3r * w3[2 * j] - y3i * w3[2 * j + 1];
                p3[2 * j + 1] = y3r * w3[2 * j + 1] + y3i * w3[2 * j];
            }
        }
        tw += 6 * quarter;
    }
    for (uint32_t start = 0; start < m; start += 4)
    {
        float* p = z + 2 * start;
        const float a0r = p[0], a0i = p[1], a1r = p[2], a1i = p[3];
        const float a2r = p[4], a2i = p[5], a3r = p[6], a3i = p[7];
        const float t0r = a0r + a2r, t0i = a0i + a2i;
        const float t1r = a0r - a2r, t1i = a0i - a2i;
        const float t2r = a1r + a3r, t2i = a1i + a3i;
        const float t3r = a1i - a3i, t3i = a3r - a1r;
        p[0] = t0r + t2r;
        p[1] = t0i + t2i;
        p[2] = t1r + t3r;
        p[3] = t1i + t3i;
        p[4] = t0r - t2r;
        p[5] = t0i - t2i;
        p[6] = t1r - t3r;
        p[7] = t1i - t3i;
    }
}

// Split of the forward transform: the N / 2 + 1 bins from the reordered complex result.
ADSP_ALWAYS_INLINE void splitBody (const float* __restrict z, float* __restrict spectrum, uint32_t m,
                                   const float* __restrict sc) noexcept
{
    spectrum[0] = z[0] + z[1];
    spectrum[1] = 0.0f;
    spectrum[2 * m] = z[0] - z[1];
    spectrum[2 * m + 1] = 0.0f;
    for (size_t k = 1; k < m; ++k)
    {
        const float e = z[2 * k], g = z[2 * k + 1];
        const float f = z[2 * (m - k)], h = z[2 * (m - k) + 1];
        const float s = sc[2 * k], c = sc[2 * k + 1];
        spectrum[2 * k] = ((f - e) * s + (e + f) + (g + h) * c) * 0.5f;
        spectrum[2 * k + 1] = ((f - e) * c + (g - h) - (g + h) * s) * 0.5f;
    }
}

// Merge of the inverse transform, storing the conjugate so that the forward butterflies compute
// the inverse complex transform.
ADSP_ALWAYS_INLINE void mergeBody (const float* __restrict x, float* __restrict z, uint32_t m,
                                   const float* __restrict sc) noexcept
{
    z[0] = (x[0] + x[1] + x[2 * m]) * 0.5f;
    z[1] = -((x[0] + x[1] - x[2 * m]) * 0.5f);
    for (size_t k = 1; k < m; ++k)
    {
        const float e = x[2 * k], g = x[2 * k + 1];
        const float f = x[2 * (m - k)], h = x[2 * (m - k) + 1];
        const float s = sc[2 * k], c = sc[2 * k + 1];
        z[2 * k] = (f + e - (e - f) * s - (h + g) * c) * 0.5f;
        z[2 * k + 1] = ((e - f) * c + (g - h) - (h + g) * s) * -0.5f; // -(x * 0.5), exactly
    }
}

// 1 / M and the closing conjugation of the inverse.
ADSP_ALWAYS_INLINE void scaleConjugateBody (float* __restrict z, uint32_t m) noexcept
{
    const float scale = 1.0f / float (m);
    for (size_t k = 0; k < m; ++k)
    {
        z[2 * k] = z[2 * k] * scale;
        z[2 * k + 1] = z[2 * k + 1] * -scale;
    }
}

void complexTransformBase (float* z, uint32_t m, uint32_t radix, const float* tw) noexcept
{
    complexTransformBody (z, m, radix, tw);
}
void splitBase (const float* z, float* x, uint32_t m, const float* sc) noexcept { splitBody (z, x, m, sc); }
void mergeBase (const float* x, float* z, uint32_t m, const float* sc) noexcept { mergeBody (x, z, m, sc); }
void scaleConjugateBase (float* z, uint32_t m) noexcept { scaleConjugateBody (z, m); }

#if ADSP_HAS_WIDE_TARGET
ADSP_TARGET_WIDE void complexTransformWide (float* z, uint32_t m, uint32_t radix, const float* tw) noexcept
{
    complexTransformBody (z, m, radix, tw);
}
ADSP_TARGET_WIDE void splitWide (const float* z, float* x, uint32_t m, const float* sc) noexcept { splitBody (z, x, m, sc); }
ADSP_TARGET_WIDE void mergeWide (const float* x, float* z, uint32_t m, const float* sc) noexcept { mergeBody (x, z, m, sc); }
ADSP_TARGET_WIDE void scaleConjugateWide (float* z, uint32_t m) noexcept { scaleConjugateBody (z, m); }
#endif

} // namespace

void RealFFT::complexTransform (float* z) const noexcept
{
#if ADSP_HAS_WIDE_TARGET
    if (CpuFeatures::hasAvx2Fma())
        return complexTransformWide (z, half, radixValue, stageTwiddles.data());
#endif
    complexTransformBase (z, half, radixValue, stageTwiddles.data());
}

void RealFFT::reorder (float* z) const noexcept
{
    const uint32_t* pairs = swapPairs.data();
    const size_t count = swapPairs.size();
    for (size_t i = 0; i < count; i += 2)
    {
        float* a = z + 2 * size_t (pairs[i]);
        float* b = z + 2 * size_t (pairs[i + 1]);
        const float r = a[0], im = a[1];
        a[0] = b[0];
        a[1] = b[1];
        b[0] = r;
        b[1] = im;
    }
}

void RealFFT::forward (float* timeData, float* spectrum) const noexcept
{
    complexTransform (timeData);
    reorder (timeData);
#if ADSP_HAS_WIDE_TARGET
    if (CpuFeatures::hasAvx2Fma())
        return splitWide (timeData, spectrum, half, splitTable.data());
#endif
    splitBase (timeData, spectrum, half, splitTable.data());
}

void RealFFT::inverse (const float* spectrum, float* timeData) const noexcept
{
#if ADSP_HAS_WIDE_TARGET
    const bool wide = CpuFeatures::hasAvx2Fma();
    if (wide)
        mergeWide (spectrum, timeData, half, splitTable.data());
    else
#endif
        mergeBase (spectrum, timeData, half, splitTable.data());

    complexTransform (timeData);

#if ADSP_HAS_WIDE_TARGET
    if (wide)
        scaleConjugateWide (timeData, half);
    else
#endif
        scaleConjugateBase (timeData, half);
    reorder (timeData);
}

} // namespace adsp
