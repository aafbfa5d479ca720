/*
 * Converts a signal by a factor of two using a pair of equiripple half-band FIR filters designed
 * once at construction. processSamplesDown filters host-rate input and keeps every second output
 * in the stage buffer. processSamplesUp zero-stuffs that buffer back to the high rate. Both paths
 * use the filter's symmetry and half-band zeros, so each output reads the even taps once per
 * symmetric pair plus the centre tap. Each channel keeps its own delay lines, and the down path
 * also keeps a short ring of odd samples whose read position carries over between calls; reset
 * clears all of them.
 */
#include "Oversampling2TimesEquirippleFIR.h"

namespace
{
    // Copies the designed taps out of JUCE's coefficient object: getFilterOrder() + 1 values, e.g.
    // 31 for order 30.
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

    const auto nDown = coefficientsDown.size();
    stateUp.setSize ((int) numChannels, (int) coefficientsUp.size());
    stateDown.setSize ((int) numChannels, (int) nDown);
    // For N = 4n + 3 the ring holds N / 4 + 1 = n + 1 samples, e.g. 2 for N = 7, which sets the
    // centre-tap delay in processSamplesDown.
    centreTapRing.setSize ((int) numChannels, (int) (nDown / 4 + 1));
    position.assign (numChannels, 0);
    reset();
}

template <typename SampleType>
SampleType Oversampling2TimesEquirippleFIR<SampleType>::getLatencyInSamples() const
{
    // Each linear-phase filter delays by (N - 1) / 2 of its high-rate samples, so the trip is (Nup
    // - 1 + Ndown - 1) / 2; e.g. 31 and 23 taps give 26.
    return static_cast<SampleType> (coefficientsUp.size() + coefficientsDown.size() - 2) / 2;
}

template <typename SampleType>
void Oversampling2TimesEquirippleFIR<SampleType>::reset()
{
    Stage::reset();
    stateUp.clear();
    stateDown.clear();
    centreTapRing.clear();
    std::fill (position.begin(), position.end(), 0);
}

template <typename SampleType>
void Oversampling2TimesEquirippleFIR<SampleType>::processSamplesUp (Block& output)
{
    const auto* fir = coefficientsUp.data();
    const auto N = coefficientsUp.size();
    const auto half = N / 2;
    // One low-rate sample feeds two output samples, and no more are read than the stage buffer
    // holds.
    const auto numLow = juce::jmin (output.getNumSamples() / 2, (size_t) this->buffer.getNumSamples());
    const auto numChannels = juce::jmin (output.getNumChannels(), this->numChannels);

    for (size_t ch = 0; ch < numChannels; ++ch)
    {
        const auto* in = this->buffer.getReadPointer ((int) ch);
        auto* state = stateUp.getWritePointer ((int) ch);
        auto* out = output.getChannelPointer (ch);

        for (size_t j = 0; j < numLow; ++j)
        {
            // Zero stuffing doubles the rate and halves the level; the factor 2 restores it.
            state[N - 1] = 2 * in[j];

            auto sum = static_cast<SampleType> (0);
            // k runs over even indices only and pairs k with N - 1 - k, also even since N is odd;
            // for N = 7 the pairs are (0,6) and (2,4), which covers every even tap once.
            for (size_t k = 0; k < half; k += 2)
                sum += (state[k] + state[N - 1 - k]) * fir[k];

            out[2 * j] = sum;
            // The odd output phase meets only the centre tap; it reads the stored input at half +
            // 1, the even place next to the centre.
            out[2 * j + 1] = state[half + 1] * fir[half];

            // Only the even places hold input; the odd ones are the stuffed zeros.
            for (size_t k = 0; k < N - 2; k += 2)
                state[k] = state[k + 2];
        }
    }
}

template <typename SampleType>
void Oversampling2TimesEquirippleFIR<SampleType>::processSamplesDown (const ConstBlock& input)
{
    const auto* fir = coefficientsDown.data();
    const auto N = coefficientsDown.size();
    const auto half = N / 2;
    const auto quarter = half / 2;
    const auto numLow = juce::jmin (input.getNumSamples() / 2, (size_t) this->buffer.getNumSamples());
    const auto numChannels = juce::jmin (input.getNumChannels(), this->numChannels);

    for (size_t ch = 0; ch < numChannels; ++ch)
    {
        const auto* in = input.getChannelPointer (ch);
        auto* state = stateDown.getWritePointer ((int) ch);
        auto* ring = centreTapRing.getWritePointer ((int) ch);
        auto* out = this->buffer.getWritePointer ((int) ch);
        auto pos = position[ch];

        for (size_t j = 0; j < numLow; ++j)
        {
            // Even high-rate samples enter at the newest end of the delay line, index N - 1.
            state[N - 1] = in[2 * j];

            auto sum = static_cast<SampleType> (0);
            for (size_t k = 0; k < half; k += 2)
                sum += (state[k] + state[N - 1 - k]) * fir[k];

            // The odd samples meet only the centre tap, after a delay kept in a small ring.
            sum += ring[pos] * fir[half];
            // The write follows the read in the same slot, so each odd sample comes back when pos
            // returns there n + 1 frames later; for N = 7 (quarter 1) pos alternates 0 and 1,
            // giving a delay of 2 frames.
            ring[pos] = in[2 * j + 1];
            out[j] = sum;

            // Shifting by two places carries the even input samples forward along the even places,
            // which are the only ones the pair loop reads.
            for (size_t k = 0; k < N - 2; ++k)
                state[k] = state[k + 2];

            // pos counts down from quarter to 0 and then wraps, visiting quarter + 1 slots, which
            // is the ring's size.
            pos = (pos == 0 ? quarter : pos - 1);
        }

        // Saving pos keeps the ring delay continuous from one call to the next.
        position[ch] = pos;
    }
}

// Only the float version is compiled.
template class Oversampling2TimesEquirippleFIR<float>;
