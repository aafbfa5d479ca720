#pragma once

#include "binauraldecoder/HrirSet.h"
#include "renderdata/RenderDataGenerator.h"

#include <cstdint>
#include <vector>

namespace adsp
{

/**
 * Turns a measured HRIR set into the decoder filters of a binaural profile: per ear, one filter
 * per spherical-harmonic channel (SphericalHarmonics), such that a sound field from one
 * direction, decoded, approximates that direction's measured pair.
 *
 * Steps: scale by one gain; remove the delay common to every direction and ear (the earliest
 * onset, less a margin) and keep `taps` samples with a raised-cosine fade-out, since the renderer
 * convolves a frame of b samples with a decoder in one head transform of 2b + 128 points and a
 * longer decoder would wrap around. Then, per frequency on a grid of `designGrid` points and per
 * ear, a fit weighted by the area each direction stands for (the set's directions lie on rings of
 * equal elevation: cos(elevation) over the number on the ring), Tikhonov-regularised so that it
 * stays bounded where the set has no directions (below -40 degrees in the MIT KEMAR set):
 *  - the bulk delay of the responses (their mean onset) is taken out before the fit and put back
 *    after it, so the phase the fit has to follow turns slowly;
 *  - below `crossoverLow` the fit is complex least squares: an order-3 sound field holds the
 *    responses' phase and magnitude there;
 *  - above `crossoverHigh` it fits the magnitudes only (magnitude least squares): a sound field of
 *    order 3 cannot follow the responses' phase at high frequencies, and a complex fit there trades
 *    away level (the near ear and the diffuse-field power fall by up to 16 dB at 8 kHz). Each
 *    direction's phase is carried on from the fit of the bin below, which keeps the filters short;
 *    between the two the target's phase crossfades from the measured one to the carried one. A
 *    carried phase rings as much before the bulk delay as after it, and a filter of `taps` taps
 *    that cut the part before would leak the cut into the weak low frequencies (by up to 4 dB), so
 *    the carried phase also advances by `highFrequencyDelay` samples (0.7 ms): the magnitude-fitted
 *    part comes that much after the complex-fitted one, alike for every direction and both ears,
 *    and its ringing stays inside the taps;
 *  - the diffuse-field covariance constraint: the decoder's 2 x 2 covariance of both ears over the
 *    whole sphere is made equal to the HRIR set's (area-weighted over its directions) by the
 *    smallest change of the decoder that does so, so diffuse sound keeps its power and its
 *    interaural coherence.
 * The renderer decodes with the first (3 + 1)^2 channels, so those come from a fit of order 3 on
 * their own; the higher channels are the order-4 and order-5 terms of a separate fit of order 5
 * (the first channels of an order-5 fit decode worse when cut to order 3).
 *
 * Thread contract: stateless static functions; allocate; any thread but the audio thread.
 * Deterministic: the same set and settings give the same filters bit for bit.
 */
class BinauralDecoderDesigner
{
public:
    struct Settings
    {
        uint32_t frameSize = 64;
        uint32_t taps = 128;
        uint32_t fadeOutTaps = 16;
        /** Samples kept before the earliest onset, for the rise of the first responses. */
        uint32_t onsetMargin = 8;
        /** A response starts at its first sample within this factor of its peak. */
        double onsetThreshold = 0.1;
        /** Tikhonov weight as a share of the mean diagonal of Y^T W Y. */
        double regularisation = 0.01;
        uint32_t renderOrder = 3;
        uint32_t fullOrder = 5;
        /** Hz: complex fit below, magnitude fit above, crossfading in between. */
        double crossoverLow = 1500.0;
        double crossoverHigh = 2500.0;
        /** Points of the frequency grid the fit runs on (the filters are cut to `taps` after it). */
        uint32_t designGrid = 512;
        /** Samples by which the magnitude fit's part comes after the complex fit's. */
        double highFrequencyDelay = 32.0;
    };

    /** The gain that brings the mean energy of the two ears' responses from the front to 1.
        Take it once, from the set at its own rate, and pass it to the designs of every rate, so
        the rates differ in nothing but their sampling. */
    static double normalisationGain (const HrirSet& set);

    /** Earliest onset over all responses, less the margin (not below 0). */
    static uint32_t commonDelay (const HrirSet& set, const Settings& settings);

    /** Each direction's share of the sphere, summing to 1: cos(elevation) over the number of
        directions on its ring (a ring at a pole a cap a few degrees wide). */
    static std::vector<double> areaWeights (const HrirSet& set);

    /** The time-window of one response: `taps` samples from `delay`, scaled, faded out. */
    static std::vector<double> window (const std::vector<float>& response, uint32_t delay, double gain,
                                       const Settings& settings);

    /** Decoder filters for (fullOrder + 1)^2 channels, `taps` taps each. Throws
        std::invalid_argument for settings the renderer or the fit cannot use. */
    static RenderDataGenerator::DecoderFilters design (const HrirSet& set, double gain, const Settings& settings);
    static RenderDataGenerator::DecoderFilters design (const HrirSet& set, double gain)
    {
        return design (set, gain, Settings());
    }
};

} // namespace adsp
