#include "dsp/RealFFT.h"

#include "dsp/CpuFeatures.h"

#include <cmath>
#include <stdexcept>

#if ADSP_HAS_WIDE_TARGET
#include <immintrin.h>
#endif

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

// Radix-2 stages of span S and S / 2 in one pass: they close over the four points j, j + S/2,
// j + S, j + 3S/2, so running them together does the very same butterflies with half the memory
// passes, and the inner loop stays long enough to vectorise.
ADSP_ALWAYS_INLINE void radix2PairStage (float* __restrict z, uint32_t m, uint32_t span, const float* __restrict tw) noexcept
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
}

// One radix-2 stage of span S (S >= 4).
ADSP_ALWAYS_INLINE void radix2Stage (float* __restrict z, uint32_t m, uint32_t span, const float* __restrict tw) noexcept
{
    for (uint32_t start = 0; start < m; start += 2 * span)
    {
        float* __restrict a = z + 2 * size_t (start);
        float* __restrict b = a + 2 * size_t (span);
        for (size_t j = 0; j < span; ++j)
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
}

// The radix-2 stages of span M / 2 down to 8, leaving spans 4, 2 and 1; returns the twiddles of
// the span-4 stage. Needs M >= 16.
ADSP_ALWAYS_INLINE const float* radix2StagesAboveEight (float* __restrict z, uint32_t m, const float* __restrict tw) noexcept
{
    uint32_t stages = 0;
    for (uint32_t span = m / 2; span >= 8; span /= 2)
        ++stages;
    uint32_t span = m / 2;
    if (stages % 2 != 0)
    {
        radix2Stage (z, m, span, tw);
        tw += 2 * span;
        span /= 2;
    }
    for (; span >= 16; span /= 4)
    {
        radix2PairStage (z, m, span, tw);
        tw += 2 * span + span;
    }
    return tw;
}

// One radix-4 stage of quarter span q: points j, j + q, j + 2q, j + 3q of each group of 4q.
ADSP_ALWAYS_INLINE void radix4Stage (float* __restrict z, uint32_t m, uint32_t quarter, const float* __restrict tw) noexcept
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
}

// The radix-4 stages of quarter span M / 4 down to 16, leaving the last two (quarter 4 and 1);
// returns the twiddles of the quarter-4 stage.
ADSP_ALWAYS_INLINE const float* radix4StagesAboveFour (float* __restrict z, uint32_t m, const float* __restrict tw) noexcept
{
    for (uint32_t quarter = m / 4; quarter >= 16; quarter /= 4)
    {
        radix4Stage (z, m, quarter, tw);
        tw += 6 * quarter;
    }
    return tw;
}

ADSP_ALWAYS_INLINE void complexTransformBody (float* __restrict z, uint32_t m, uint32_t radixValue,
                                              const float* __restrict tw) noexcept
{
    if (radixValue == 2)
    {
        uint32_t span = m / 2;
        for (; span >= 8; span /= 4)
        {
            radix2PairStage (z, m, span, tw);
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
        radix4Stage (z, m, quarter, tw);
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

#if ADSP_HAS_WIDE_TARGET
// The radix-2 stages of span 4, 2 and 1 and the bit-reversal reordering in one pass (M >= 64).
//
// Point index i = (a, c, p): a its top 3 bits, p its low 3 bits, c the bits between. The last
// three stages run inside each group of 8 points (a, c, *), and i goes to (rev p, rev c, rev a).
// So the 8 groups of one c (a = 0 ... 7) land exactly where the 8 groups of rev c were: both
// batches are loaded, transformed and stored crosswise, in place. Within a batch the 8 groups
// are transposed so that each vector holds one point of all 8 groups and the butterflies work
// lane by lane; the reordering is then a lane permutation (rev a) and which vector goes where
// (rev p). `scale` and `imagScale` multiply the results' real and imaginary parts (the inverse's
// 1 / M and closing conjugation), so that pass is folded in as well.
struct Batch
{
    __m256 re[8], im[8];
};

ADSP_TARGET_WIDE ADSP_ALWAYS_INLINE void transpose8 (__m256* r) noexcept
{
    const __m256 t0 = _mm256_unpacklo_ps (r[0], r[1]), t1 = _mm256_unpackhi_ps (r[0], r[1]);
    const __m256 t2 = _mm256_unpacklo_ps (r[2], r[3]), t3 = _mm256_unpackhi_ps (r[2], r[3]);
    const __m256 t4 = _mm256_unpacklo_ps (r[4], r[5]), t5 = _mm256_unpackhi_ps (r[4], r[5]);
    const __m256 t6 = _mm256_unpacklo_ps (r[6], r[7]), t7 = _mm256_unpackhi_ps (r[6], r[7]);
    const __m256 u0 = _mm256_shuffle_ps (t0, t2, 0x44), u1 = _mm256_shuffle_ps (t0, t2, 0xEE);
    const __m256 u2 = _mm256_shuffle_ps (t1, t3, 0x44), u3 = _mm256_shuffle_ps (t1, t3, 0xEE);
    const __m256 u4 = _mm256_shuffle_ps (t4, t6, 0x44), u5 = _mm256_shuffle_ps (t4, t6, 0xEE);
    const __m256 u6 = _mm256_shuffle_ps (t5, t7, 0x44), u7 = _mm256_shuffle_ps (t5, t7, 0xEE);
    r[0] = _mm256_permute2f128_ps (u0, u4, 0x20);
    r[1] = _mm256_permute2f128_ps (u1, u5, 0x20);
    r[2] = _mm256_permute2f128_ps (u2, u6, 0x20);
    r[3] = _mm256_permute2f128_ps (u3, u7, 0x20);
    r[4] = _mm256_permute2f128_ps (u0, u4, 0x31);
    r[5] = _mm256_permute2f128_ps (u1, u5, 0x31);
    r[6] = _mm256_permute2f128_ps (u2, u6, 0x31);
    r[7] = _mm256_permute2f128_ps (u3, u7, 0x31);
}

// (a, b) -> (a + b, (a - b) w); w = 1 when `tw` is null.
ADSP_TARGET_WIDE ADSP_ALWAYS_INLINE void butterfly (Batch& x, int a, int b, const float* tw) noexcept
{
    const __m256 ar = x.re[a], ai = x.im[a], br = x.re[b], bi = x.im[b];
    x.re[a] = _mm256_add_ps (ar, br);
    x.im[a] = _mm256_add_ps (ai, bi);
    const __m256 dr = _mm256_sub_ps (ar, br), di = _mm256_sub_ps (ai, bi);
    if (tw == nullptr)
    {
        x.re[b] = dr;
        x.im[b] = di;
        return;
    }
    const __m256 wr = _mm256_set1_ps (tw[0]), wi = _mm256_set1_ps (tw[1]);
    x.re[b] = _mm256_sub_ps (_mm256_mul_ps (dr, wr), _mm256_mul_ps (di, wi));
    x.im[b] = _mm256_add_ps (_mm256_mul_ps (dr, wi), _mm256_mul_ps (di, wr));
}

ADSP_TARGET_WIDE ADSP_ALWAYS_INLINE void loadBatch (Batch& x, const float* z, size_t groupStride) noexcept
{
    __m256 low[8], high[8];
    for (int a = 0; a < 8; ++a)
    {
        low[a] = _mm256_loadu_ps (z + a * groupStride);
        high[a] = _mm256_loadu_ps (z + a * groupStride + 8);
    }
    transpose8 (low);
    transpose8 (high);
    for (int p = 0; p < 4; ++p)
    {
        x.re[p] = low[2 * p];
        x.im[p] = low[2 * p + 1];
        x.re[p + 4] = high[2 * p];
        x.im[p + 4] = high[2 * p + 1];
    }
}

// Spans 4, 2, 1 with the stage twiddles of span 4 (4 values) and span 2 (2 values), which follow
// each other in `tw`. Twiddle 1 (j = 0) is left out: multiplying by it changes nothing.
ADSP_TARGET_WIDE ADSP_ALWAYS_INLINE void lastThreeStages (Batch& x, const float* tw) noexcept
{
    for (int j = 0; j < 4; ++j)
        butterfly (x, j, j + 4, j == 0 ? nullptr : tw + 2 * j);
    for (int g = 0; g < 8; g += 4)
        for (int j = 0; j < 2; ++j)
            butterfly (x, g + j, g + j + 2, j == 0 ? nullptr : tw + 8 + 2 * j);
    for (int g = 0; g < 8; g += 2)
        butterfly (x, g, g + 1, nullptr);
}

ADSP_TARGET_WIDE ADSP_ALWAYS_INLINE void storeBatch (const Batch& x, float* z, size_t groupStride, float scale,
                                                     float imagScale) noexcept
{
    static constexpr int rev3[8] = { 0, 4, 2, 6, 1, 5, 3, 7 };
    const __m256i lanes = _mm256_setr_epi32 (0, 4, 2, 6, 1, 5, 3, 7);
    const __m256 sr = _mm256_set1_ps (scale), si = _mm256_set1_ps (imagScale);
    for (int g = 0; g < 8; ++g)
    {
        const int p = rev3[g];
        __m256 re = _mm256_permutevar8x32_ps (x.re[p], lanes);
        __m256 im = _mm256_permutevar8x32_ps (x.im[p], lanes);
        if (scale != 1.0f || imagScale != 1.0f)
        {
            re = _mm256_mul_ps (re, sr);
            im = _mm256_mul_ps (im, si);
        }
        const __m256 lo = _mm256_unpacklo_ps (re, im), hi = _mm256_unpackhi_ps (re, im);
        _mm256_storeu_ps (z + g * groupStride, _mm256_permute2f128_ps (lo, hi, 0x20));
        _mm256_storeu_ps (z + g * groupStride + 8, _mm256_permute2f128_ps (lo, hi, 0x31));
    }
}

ADSP_TARGET_WIDE void lastStagesReorderedWide (float* z, uint32_t m, const float* tw, float scale, float imagScale) noexcept
{
    uint32_t bits = 0;
    while ((1u << bits) < m)
        ++bits;
    const uint32_t middleBits = bits - 6;
    const size_t groupStride = 2 * size_t (m / 8); // floats between groups a and a + 1
    for (uint32_t c = 0; c < (1u << middleBits); ++c)
    {
        uint32_t r = 0;
        for (uint32_t b = 0; b < middleBits; ++b)
            r |= ((c >> b) & 1u) << (middleBits - 1 - b);
        if (r < c)
            continue;
        float* first = z + 16 * size_t (c);
        float* second = z + 16 * size_t (r);
        Batch x, y;
        loadBatch (x, first, groupStride);
        lastThreeStages (x, tw);
        if (r == c)
        {
            storeBatch (x, first, groupStride, scale, imagScale);
            continue;
        }
        loadBatch (y, second, groupStride);
        lastThreeStages (y, tw);
        storeBatch (x, second, groupStride, scale, imagScale);
        storeBatch (y, first, groupStride, scale, imagScale);
    }
}

// The radix-4 counterpart (M = 4^D, D >= 4): the last two stages run inside groups of 16 points,
// i = (a, c, p) with a and p two base-4 digits each, and i goes to (rev p, rev c, rev a). A batch
// (one c) is 16 groups, transformed as two sets of 8 lanes; an output group takes slots from
// both sets, picked by one lane permutation each and a blend.
struct Batch16
{
    __m256 re[16], im[16];
};

ADSP_TARGET_WIDE ADSP_ALWAYS_INLINE void multiplyTwiddle (__m256& re, __m256& im, const float* w) noexcept
{
    const __m256 wr = _mm256_set1_ps (w[0]), wi = _mm256_set1_ps (w[1]);
    const __m256 r = _mm256_sub_ps (_mm256_mul_ps (re, wr), _mm256_mul_ps (im, wi));
    im = _mm256_add_ps (_mm256_mul_ps (re, wi), _mm256_mul_ps (im, wr));
    re = r;
}

// The stage's radix-4 butterfly on points (k0, k1, k2, k3); outputs 1 to 3 are multiplied by the
// twiddles w1, w2, w3 unless null.
ADSP_TARGET_WIDE ADSP_ALWAYS_INLINE void butterfly4 (Batch16& x, int k0, int k1, int k2, int k3, const float* w1,
                                                     const float* w2, const float* w3) noexcept
{
    const __m256 t0r = _mm256_add_ps (x.re[k0], x.re[k2]), t0i = _mm256_add_ps (x.im[k0], x.im[k2]);
    const __m256 t1r = _mm256_sub_ps (x.re[k0], x.re[k2]), t1i = _mm256_sub_ps (x.im[k0], x.im[k2]);
    const __m256 t2r = _mm256_add_ps (x.re[k1], x.re[k3]), t2i = _mm256_add_ps (x.im[k1], x.im[k3]);
    const __m256 t3r = _mm256_sub_ps (x.im[k1], x.im[k3]), t3i = _mm256_sub_ps (x.re[k3], x.re[k1]);
    x.re[k0] = _mm256_add_ps (t0r, t2r);
    x.im[k0] = _mm256_add_ps (t0i, t2i);
    x.re[k1] = _mm256_add_ps (t1r, t3r);
    x.im[k1] = _mm256_add_ps (t1i, t3i);
    x.re[k2] = _mm256_sub_ps (t0r, t2r);
    x.im[k2] = _mm256_sub_ps (t0i, t2i);
    x.re[k3] = _mm256_sub_ps (t1r, t3r);
    x.im[k3] = _mm256_sub_ps (t1i, t3i);
    if (w1 != nullptr)
    {
        multiplyTwiddle (x.re[k1], x.im[k1], w1);
        multiplyTwiddle (x.re[k2], x.im[k2], w2);
        multiplyTwiddle (x.re[k3], x.im[k3], w3);
    }
}

ADSP_TARGET_WIDE ADSP_ALWAYS_INLINE void loadBatch16 (Batch16& x, const float* z, size_t groupStride) noexcept
{
    for (int part = 0; part < 4; ++part)
    {
        __m256 v[8];
        for (int a = 0; a < 8; ++a)
            v[a] = _mm256_loadu_ps (z + a * groupStride + 8 * part);
        transpose8 (v);
        for (int p = 0; p < 4; ++p)
        {
            x.re[4 * part + p] = v[2 * p];
            x.im[4 * part + p] = v[2 * p + 1];
        }
    }
}

// Quarter 4 (twiddles w1, w2, w3 of j = 0 ... 3 at tw, tw + 8, tw + 16) and then quarter 1.
ADSP_TARGET_WIDE ADSP_ALWAYS_INLINE void lastTwoRadix4Stages (Batch16& x, const float* tw) noexcept
{
    for (int j = 0; j < 4; ++j)
    {
        if (j == 0)
            butterfly4 (x, 0, 4, 8, 12, nullptr, nullptr, nullptr);
        else
            butterfly4 (x, j, j + 4, j + 8, j + 12, tw + 2 * j, tw + 8 + 2 * j, tw + 16 + 2 * j);
    }
    for (int g = 0; g < 16; g += 4)
        butterfly4 (x, g, g + 1, g + 2, g + 3, nullptr, nullptr, nullptr);
}

ADSP_TARGET_WIDE ADSP_ALWAYS_INLINE void transformBatch16 (Batch16 (&x)[2], const float* at, size_t groupStride,
                                                           const float* tw) noexcept
{
    loadBatch16 (x[0], at, groupStride);
    loadBatch16 (x[1], at + 8 * groupStride, groupStride);
    lastTwoRadix4Stages (x[0], tw);
    lastTwoRadix4Stages (x[1], tw);
}

// Slots y = 0 ... 15 of an output group come from a = rev y: lanes 0, 4, 1, 5 (then 2, 6, 3, 7)
// of the two sets in turn.
ADSP_TARGET_WIDE ADSP_ALWAYS_INLINE void storeBatch16 (const Batch16 (&x)[2], float* at, size_t groupStride,
                                                       float scale, float imagScale) noexcept
{
    static constexpr int rev2[16] = { 0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15 };
    const __m256i lowSlots = _mm256_setr_epi32 (0, 4, 0, 4, 1, 5, 1, 5);
    const __m256i highSlots = _mm256_setr_epi32 (2, 6, 2, 6, 3, 7, 3, 7);
    const __m256 sr = _mm256_set1_ps (scale), si = _mm256_set1_ps (imagScale);
    const bool scaled = scale != 1.0f || imagScale != 1.0f;
    for (int g = 0; g < 16; ++g)
    {
        const int p = rev2[g];
        __m256 parts[4];
        for (int half = 0; half < 2; ++half)
        {
            const __m256i slots = half == 0 ? lowSlots : highSlots;
            __m256 re = _mm256_blend_ps (_mm256_permutevar8x32_ps (x[0].re[p], slots),
                                         _mm256_permutevar8x32_ps (x[1].re[p], slots), 0xCC);
            __m256 im = _mm256_blend_ps (_mm256_permutevar8x32_ps (x[0].im[p], slots),
                                         _mm256_permutevar8x32_ps (x[1].im[p], slots), 0xCC);
            if (scaled)
            {
                re = _mm256_mul_ps (re, sr);
                im = _mm256_mul_ps (im, si);
            }
            const __m256 lo = _mm256_unpacklo_ps (re, im), hi = _mm256_unpackhi_ps (re, im);
            parts[2 * half] = _mm256_permute2f128_ps (lo, hi, 0x20);
            parts[2 * half + 1] = _mm256_permute2f128_ps (lo, hi, 0x31);
        }
        for (int k = 0; k < 4; ++k)
            _mm256_storeu_ps (at + g * groupStride + 8 * k, parts[k]);
    }
}

ADSP_TARGET_WIDE void lastRadix4StagesReorderedWide (float* z, uint32_t m, const float* tw, float scale,
                                                     float imagScale) noexcept
{
    uint32_t digits = 0;
    while ((1u << (2 * digits)) < m)
        ++digits;
    const uint32_t middleDigits = digits - 4;
    const size_t groupStride = 2 * size_t (m / 16); // floats between groups a and a + 1
    for (uint32_t c = 0; c < (1u << (2 * middleDigits)); ++c)
    {
        uint32_t r = 0;
        for (uint32_t d = 0; d < middleDigits; ++d)
            r |= ((c >> (2 * d)) & 3u) << (2 * (middleDigits - 1 - d));
        if (r < c)
            continue;
        float* first = z + 32 * size_t (c);
        float* second = z + 32 * size_t (r);
        Batch16 x[2];
        transformBatch16 (x, first, groupStride, tw);
        if (r == c)
        {
            storeBatch16 (x, first, groupStride, scale, imagScale);
            continue;
        }
        Batch16 y[2];
        transformBatch16 (y, second, groupStride, tw);
        storeBatch16 (x, second, groupStride, scale, imagScale);
        storeBatch16 (y, first, groupStride, scale, imagScale);
    }
}

ADSP_TARGET_WIDE void complexTransformReorderedWide (float* z, uint32_t m, uint32_t radix, const float* tw, float scale,
                                                     float imagScale) noexcept
{
    if (radix == 4)
        lastRadix4StagesReorderedWide (z, m, radix4StagesAboveFour (z, m, tw), scale, imagScale);
    else
        lastStagesReorderedWide (z, m, radix2StagesAboveEight (z, m, tw), scale, imagScale);
}
#endif

} // namespace

bool RealFFT::reordersInLastStages() const noexcept
{
#if ADSP_HAS_WIDE_TARGET
    return (radixValue == 2 ? half >= 64 : half >= 256) && CpuFeatures::hasAvx2Fma();
#else
    return false;
#endif
}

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
#if ADSP_HAS_WIDE_TARGET
    if (reordersInLastStages())
    {
        complexTransformReorderedWide (timeData, half, radixValue, stageTwiddles.data(), 1.0f, 1.0f);
        return splitWide (timeData, spectrum, half, splitTable.data());
    }
#endif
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

#if ADSP_HAS_WIDE_TARGET
    if (reordersInLastStages())
    {
        const float scale = 1.0f / float (half);
        return complexTransformReorderedWide (timeData, half, radixValue, stageTwiddles.data(), scale, -scale);
    }
#endif
    complexTransform (timeData);

#if ADSP_HAS_WIDE_TARGET
    if (wide)
        scaleConjugateWide (timeData, half);
    else
#endif
        scaleConjugateBase (timeData, half);
    reorder (timeData);
}

void RealFFT::visitTables (void (*visit) (const void* data, size_t bytes)) const noexcept
{
    // `twiddles` and `reversal` only build the others.
    visit (stageTwiddles.data(), stageTwiddles.size() * sizeof (float));
    visit (splitTable.data(), splitTable.size() * sizeof (float));
    if (! reordersInLastStages())
        visit (swapPairs.data(), swapPairs.size() * sizeof (uint32_t));
}

} // namespace adsp
