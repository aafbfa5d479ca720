#pragma once

#include "factorycontent/EarResponses.h"
#include "factorycontent/MinimumPhase.h"
#include "renderdata/RenderDataGenerator.h"

#include <cstdint>
#include <vector>

namespace adsp
{

/**
 * The rooms' timbre. The HRIR set behind the default decoder is not diffuse-field equalised: its
 * power averaged over all directions lies about 10 dB lower at 200 Hz than at 2 to 4 kHz, so a
 * room rendered through it as it is sounds thin. Each room is therefore filtered with the inverse
 * of that diffuse-field response (minimum phase), which makes the reverberant sound reach the
 * ears with a flat spectrum and leaves each direction its own colour relative to the average.
 *
 * The two halves of a room are corrected each for the path it takes: the head, which the product
 * decodes, by the power of the decoder itself (order 3, evaluated over an even spread of 2000
 * directions); the binaural tail, which the generator renders through the cut HRIRs, by their
 * power (directions weighted by the area they stand for). The correction is smoothed over a third
 * of an octave, drawn as a smooth curve through points a sixth of an octave apart
 * (LogFrequencyCurve), held constant below 150 Hz and above 20 kHz (where the set says little and
 * the inverse would only chase the measuring loudspeaker's roll-off) and kept within +-20 dB of
 * its value at 1 kHz: the set falls 7 dB from 1 kHz to 16 kHz and 16 dB to 20 kHz, and the top
 * octave is to stay on the rooms' target. Its absolute level does not matter: each room is
 * normalised afterwards.
 *
 * Powers are given on the bins 0 .. 512 of a 1024-point grid at the responses' rate.
 *
 * Thread contract: stateless static functions; allocate; any thread but the audio thread.
 */
class DiffuseFieldEqualiser
{
public:
    static constexpr uint32_t gridSize = 1024;

    /** Diffuse-field power of the first `channels` channels of a decoder. */
    static std::vector<double> decoderPower (const RenderDataGenerator::DecoderFilters& decoder, uint32_t channels);

    /** Diffuse-field power of a set of ear responses. */
    static std::vector<double> responsePower (const EarResponses& responses);

    /** The correction's magnitude as a function of frequency. */
    static MinimumPhase::Magnitude correction (const std::vector<double>& power, double sampleRate);
};

} // namespace adsp
