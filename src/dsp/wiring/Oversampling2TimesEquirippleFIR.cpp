#include "dsp/wiring/Oversampling2TimesEquirippleFIR.h"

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
}

template <typename SampleType>
Oversampling2TimesEquirippleFIR<SampleType>::Oversampling2TimesEquirippleFIR (size_t numChannels,
                                                                              SampleType normalisedTransitionWidthUp,
                                                                              SampleType stopbandAmplitudedBUp,
                                                                              SampleType normalisedTransitionWidthDown,
                                                                              SampleType stopbandAmplitudedBDown)
    : Stage (numChannels, 2),
      coefficientsUp (designHalfBand (normalisedTransitionWidthUp, stopbandAmplitudedBUp)),
      coefficientsDown (designHalfBand (normalisedTransitionWidthDown, stopbandAmplitudedBDown))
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
    historyDown.setSize ((int) this->numChannels, (int) (coefficientsDown.size() - 1 + 2 * maximumLow), false, false, true);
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
    const auto* fir = coefficientsUp.data();
    const auto half = coefficientsUp.size() / 2;
    const auto numLow = juce::jmin (output.getNumSamples() / 2, (size_t) this->buffer.getNumSamples());
    const auto numChannels = juce::jmin (output.getNumChannels(), this->numChannels);

    for (size_t ch = 0; ch < numChannels; ++ch)
    {
        const auto* in = this->buffer.getReadPointer ((int) ch);
        auto* history = historyUp.getWritePointer ((int) ch);
        auto* out = output.getChannelPointer (ch);

        // Zero stuffing doubles the rate and halves the level; the factor 2 restores it. The
        // stuffed zeros meet only zero taps, so they are never stored.
        for (size_t j = 0; j < numLow; ++j)
            history[half + j] = 2 * in[j];

        for (size_t j = 0; j < numLow; ++j)
        {
            const auto* window = history + j;
            auto sum = static_cast<SampleType> (0);
            for (size_t k = 0; k < half; k += 2)
                sum += (window[k / 2] + window[half - k / 2]) * fir[k];

            out[2 * j] = sum;
            out[2 * j + 1] = window[half - (half - 1) / 2] * fir[half];
        }

        std::memmove (history, history + numLow, half * sizeof (SampleType));
    }
}

template <typename SampleType>
void Oversampling2TimesEquirippleFIR<SampleType>::processSamplesDown (const ConstBlock& input)
{
    const auto* fir = coefficientsDown.data();
    const auto N = coefficientsDown.size();
    const auto half = N / 2;
    const auto numLow = juce::jmin (input.getNumSamples() / 2, (size_t) this->buffer.getNumSamples());
    const auto numChannels = juce::jmin (input.getNumChannels(), this->numChannels);

    for (size_t ch = 0; ch < numChannels; ++ch)
    {
        auto* history = historyDown.getWritePointer ((int) ch);
        auto* out = this->buffer.getWritePointer ((int) ch);
        juce::FloatVectorOperations::copy (history + N - 1, input.getChannelPointer (ch), (int) (2 * numLow));

        for (size_t j = 0; j < numLow; ++j)
        {
            // window[N - 1] is the newest even sample x[2j]; the odd samples meet only the centre tap.
            const auto* window = history + 2 * j;
            auto sum = static_cast<SampleType> (0);
            for (size_t k = 0; k < half; k += 2)
                sum += (window[k] + window[N - 1 - k]) * fir[k];

            out[j] = sum + window[N - 1 - half] * fir[half];
        }

        std::memmove (history, history + 2 * numLow, (N - 1) * sizeof (SampleType));
    }
}

template class Oversampling2TimesEquirippleFIR<float>;
