#include "dsp/wiring/Oversampling2TimesEquirippleFIR.h"

#include "dsp/CpuFeatures.h"

#include <cstring>

namespace
{
template <typename SampleType>
std::vector<SampleType> designHalfBand (SampleType transitionWidth, SampleType stopbandDecibels)
{
    auto design = juce::dsp::FilterDesign<SampleType>::designFIRLowpassHalfBandEquirippleMethod (transitionWidth, stopbandDecibels);
    const auto* raw = design->getRawCoefficients();
    return std::vector<SampleType> (raw, raw + design->getFilterOrder() + 1);
}

// The non-zero taps below the centre: h[0], h[2], ... h[H - 1].
template <typename SampleType>
std::vector<SampleType> evenTaps (const std::vector<SampleType>& fir)
{
    std::vector<SampleType> taps;
    for (size_t k = 0; k < fir.size() / 2; k += 2)
        taps.push_back (fir[k]);
    return taps;
}

// Eight outputs at a time: each symmetric tap pair is one vector add and one multiply-add over
// eight neighbouring windows, instead of a scalar reduction per output. Every output still sums
// its terms in the same order as one at a time, so the results do not change. Compiled for the
// x86-64 baseline (two SSE halves) and, picked at run time, for AVX2 (one register).
typedef float Eight __attribute__ ((vector_size (32)));
typedef int EightIndex __attribute__ ((vector_size (32)));

ADSP_ALWAYS_INLINE Eight loadEight (const float* p) noexcept
{
    Eight v;
    std::memcpy (&v, p, sizeof (v));
    return v;
}

ADSP_ALWAYS_INLINE void storeEight (float* p, Eight v) noexcept
{
    std::memcpy (p, &v, sizeof (v));
}

// out[j] = sum over m of (even[j + m] + even[j + H - m]) taps[m] + odd[j + centre] centreTap.
ADSP_ALWAYS_INLINE void decimateBody (float* __restrict out, const float* __restrict even, const float* __restrict odd,
                                      size_t count, const float* __restrict taps, size_t numTaps, size_t half,
                                      size_t centre, float centreTap) noexcept
{
    size_t j = 0;
    for (; j + 8 <= count; j += 8)
    {
        Eight sum = {};
        for (size_t m = 0; m < numTaps; ++m)
            sum += (loadEight (even + j + m) + loadEight (even + j + half - m)) * taps[m];
        storeEight (out + j, sum + loadEight (odd + j + centre) * centreTap);
    }
    for (; j < count; ++j)
    {
        float sum = 0.0f;
        for (size_t m = 0; m < numTaps; ++m)
            sum += (even[j + m] + even[j + half - m]) * taps[m];
        out[j] = sum + odd[j + centre] * centreTap;
    }
}

// out[2j] = sum over m of (x[j + m] + x[j + H - m]) taps[m]; out[2j + 1] = x[j + centre] centreTap.
ADSP_ALWAYS_INLINE void interpolateBody (float* __restrict out, const float* __restrict x, size_t count,
                                         const float* __restrict taps, size_t numTaps, size_t half, size_t centre,
                                         float centreTap) noexcept
{
    size_t j = 0;
    for (; j + 8 <= count; j += 8)
    {
        Eight sum = {};
        for (size_t m = 0; m < numTaps; ++m)
            sum += (loadEight (x + j + m) + loadEight (x + j + half - m)) * taps[m];
        const Eight odd = loadEight (x + j + centre) * centreTap;
        storeEight (out + 2 * j, __builtin_shuffle (sum, odd, EightIndex { 0, 8, 1, 9, 2, 10, 3, 11 }));
        storeEight (out + 2 * j + 8, __builtin_shuffle (sum, odd, EightIndex { 4, 12, 5, 13, 6, 14, 7, 15 }));
    }
    for (; j < count; ++j)
    {
        float sum = 0.0f;
        for (size_t m = 0; m < numTaps; ++m)
            sum += (x[j + m] + x[j + half - m]) * taps[m];
        out[2 * j] = sum;
        out[2 * j + 1] = x[j + centre] * centreTap;
    }
}

void decimateBase (float* out, const float* even, const float* odd, size_t count, const float* taps, size_t numTaps,
                   size_t half, size_t centre, float centreTap) noexcept
{
    decimateBody (out, even, odd, count, taps, numTaps, half, centre, centreTap);
}

void interpolateBase (float* out, const float* x, size_t count, const float* taps, size_t numTaps, size_t half,
                      size_t centre, float centreTap) noexcept
{
    interpolateBody (out, x, count, taps, numTaps, half, centre, centreTap);
}

#if ADSP_HAS_WIDE_TARGET
ADSP_TARGET_WIDE void decimateWide (float* out, const float* even, const float* odd, size_t count, const float* taps,
                                    size_t numTaps, size_t half, size_t centre, float centreTap) noexcept
{
    decimateBody (out, even, odd, count, taps, numTaps, half, centre, centreTap);
}

ADSP_TARGET_WIDE void interpolateWide (float* out, const float* x, size_t count, const float* taps, size_t numTaps,
                                       size_t half, size_t centre, float centreTap) noexcept
{
    interpolateBody (out, x, count, taps, numTaps, half, centre, centreTap);
}
#endif

void decimate (float* out, const float* even, const float* odd, size_t count, const float* taps, size_t numTaps,
               size_t half, size_t centre, float centreTap) noexcept
{
#if ADSP_HAS_WIDE_TARGET
    if (adsp::CpuFeatures::hasAvx2Fma())
        return decimateWide (out, even, odd, count, taps, numTaps, half, centre, centreTap);
#endif
    decimateBase (out, even, odd, count, taps, numTaps, half, centre, centreTap);
}

void interpolate (float* out, const float* x, size_t count, const float* taps, size_t numTaps, size_t half,
                  size_t centre, float centreTap) noexcept
{
#if ADSP_HAS_WIDE_TARGET
    if (adsp::CpuFeatures::hasAvx2Fma())
        return interpolateWide (out, x, count, taps, numTaps, half, centre, centreTap);
#endif
    interpolateBase (out, x, count, taps, numTaps, half, centre, centreTap);
}
}

template <typename SampleType>
Oversampling2TimesEquirippleFIR<SampleType>::Oversampling2TimesEquirippleFIR (size_t numChannels,
                                                                              SampleType normalisedTransitionWidthUp,
                                                                              SampleType stopbandAmplitudedBUp,
                                                                              SampleType normalisedTransitionWidthDown,
                                                                              SampleType stopbandAmplitudedBDown)
    : Stage (numChannels, 2),
      coefficientsUp (designHalfBand (normalisedTransitionWidthUp, stopbandAmplitudedBUp)),
      coefficientsDown (designHalfBand (normalisedTransitionWidthDown, stopbandAmplitudedBDown)),
      tapsUp (evenTaps (coefficientsUp)),
      tapsDown (evenTaps (coefficientsDown))
{
    // The loops below rely on the half-band shape 4n + 3: zeros at every even, non-zero
    // distance from the centre, so the centre tap sits at an odd index.
    jassert (coefficientsUp.size() % 4 == 3 && coefficientsDown.size() % 4 == 3);

    initProcessing (0);
}

template <typename SampleType>
SampleType Oversampling2TimesEquirippleFIR<SampleType>::getLatencyInSamples() const
{
    return static_cast<SampleType> (coefficientsUp.size() + coefficientsDown.size() - 2) / 2;
}

template <typename SampleType>
void Oversampling2TimesEquirippleFIR<SampleType>::initProcessing (size_t maximumHighRateSamples)
{
    Stage::initProcessing (maximumHighRateSamples);
    const auto maximumLow = (size_t) this->buffer.getNumSamples();
    historyUp.setSize ((int) this->numChannels, (int) (coefficientsUp.size() / 2 + maximumLow), false, false, true);
    // Two channels per channel: the even and the odd high-rate samples.
    historyDown.setSize ((int) (2 * this->numChannels), (int) (coefficientsDown.size() / 2 + maximumLow), false, false, true);
    reset();
}

template <typename SampleType>
void Oversampling2TimesEquirippleFIR<SampleType>::reset()
{
    Stage::reset();
    historyUp.clear();
    historyDown.clear();
}

template <typename SampleType>
void Oversampling2TimesEquirippleFIR<SampleType>::processSamplesUp (Block& output)
{
    const auto half = coefficientsUp.size() / 2;
    const auto centreTap = coefficientsUp[half];
    const auto numLow = juce::jmin (output.getNumSamples() / 2, (size_t) this->buffer.getNumSamples());
    const auto numChannels = juce::jmin (output.getNumChannels(), this->numChannels);
    const auto centre = (half + 1) / 2;

    for (size_t ch = 0; ch < numChannels; ++ch)
    {
        const auto* in = this->buffer.getReadPointer ((int) ch);
        auto* history = historyUp.getWritePointer ((int) ch);
        auto* out = output.getChannelPointer (ch);

        // Zero stuffing doubles the rate and halves the level; the factor 2 restores it. The
        // stuffed zeros meet only zero taps, so they are never stored: even outputs take the
        // symmetric taps, odd outputs the centre tap alone.
        for (size_t j = 0; j < numLow; ++j)
            history[half + j] = 2 * in[j];

        interpolate (out, history, numLow, tapsUp.data(), tapsUp.size(), half, centre, centreTap);

        std::memmove (history, history + numLow, half * sizeof (SampleType));
    }
}

template <typename SampleType>
void Oversampling2TimesEquirippleFIR<SampleType>::processSamplesDown (const ConstBlock& input)
{
    const auto half = coefficientsDown.size() / 2;
    const auto centreTap = coefficientsDown[half];
    const auto numLow = juce::jmin (input.getNumSamples() / 2, (size_t) this->buffer.getNumSamples());
    const auto numChannels = juce::jmin (input.getNumChannels(), this->numChannels);
    const auto centre = (half - 1) / 2;

    for (size_t ch = 0; ch < numChannels; ++ch)
    {
        // The symmetric taps meet only even high-rate samples and the centre tap only odd ones,
        // so the two phases are kept apart and each output reads both at unit stride.
        auto* even = historyDown.getWritePointer ((int) (2 * ch));
        auto* odd = historyDown.getWritePointer ((int) (2 * ch + 1));
        auto* out = this->buffer.getWritePointer ((int) ch);
        const auto* x = input.getChannelPointer (ch);
        for (size_t t = 0; t < numLow; ++t)
        {
            even[half + t] = x[2 * t];
            odd[half + t] = x[2 * t + 1];
        }

        decimate (out, even, odd, numLow, tapsDown.data(), tapsDown.size(), half, centre, centreTap);

        std::memmove (even, even + numLow, half * sizeof (SampleType));
        std::memmove (odd, odd + numLow, half * sizeof (SampleType));
    }
}

template class Oversampling2TimesEquirippleFIR<float>;
