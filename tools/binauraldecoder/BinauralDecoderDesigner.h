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
 * onset, less a margin); keep `taps` samples with a raised-cosine fade-out, since the renderer
 * convolves a frame of b samples with a decoder in one head transform of 2b + 128 points and a
 * longer decoder would wrap around; fit each ear and tap by Tikhonov-regularised least squares
 * over all directions. The renderer decodes with the first (3 + 1)^2 channels, so those come from
 * a fit of order 3 on their own; the higher channels are the order-4 and order-5 terms of a
 * separate fit of order 5 (the first channels of an order-5 fit decode worse when cut to order 3).
 * The regularisation keeps the fit bounded where the set has no directions (below -40 degrees in
 * the MIT KEMAR set).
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
        /** Tikhonov weight as a share of the mean diagonal of Y^T Y. */
        double regularisation = 0.01;
        uint32_t renderOrder = 3;
        uint32_t fullOrder = 5;
    };

    /** The gain that brings the mean energy of the two ears' responses from the front to 1.
        Take it once, from the set at its own rate, and pass it to the designs of every rate, so
        the rates differ in nothing but their sampling. */
    static double normalisationGain (const HrirSet& set);

    /** Earliest onset over all responses, less the margin (not below 0). */
    static uint32_t commonDelay (const HrirSet& set, const Settings& settings);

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
