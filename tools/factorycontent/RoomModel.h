#pragma once

#include "factorycontent/EarResponses.h"
#include "factorycontent/MinimumPhase.h"
#include "factorycontent/OctaveBands.h"
#include "renderdata/RenderDataGenerator.h"

#include <array>
#include <cstdint>

namespace adsp
{

/**
 * Our room model: turns a shoebox room and a loudspeaker pair into the encoder filters of a
 * playback system, deterministically from a seed.
 *
 * Geometry. Room coordinates in metres: x from the back wall (0) towards the front wall behind
 * the loudspeakers, y from the right wall (0) to the left wall, z up from the floor. The listener
 * faces +x; the left loudspeaker stands at azimuth +halfAngle, the right one at -halfAngle, both
 * at the given distance and elevation, each turned towards the listener.
 *
 * Early part (the head, PH x b samples, which the renderer rotates with the listener): image
 * sources of the shoebox up to the mixing time. Each image carries, per octave band (OctaveBands):
 *  - the walls' absorption as the loss its path implies: along c t metres the sound meets walls
 *    c t S / 4V times on average, and their absorption alpha (Eyring: alpha = 1 -
 *    exp(-0.161 V / (S T60))) then takes exp(-6.91 t / T60) of its amplitude. Counting the actual
 *    reflections of each image instead lets the paths that graze the walls, which meet few of
 *    them, decay far more slowly than the room's reverberation time;
 *  - the loudspeaker's directivity ((1 + cos theta) / 2)^p towards the direction in which the
 *    sound left it (the path from the image to the listener, mirrored back by each reflection);
 *  - 1 / r relative to the direct path, and for one reflection the room's `firstReflectionGain`
 *    (acoustic treatment at the first reflection points), for the floor's also its
 *    `floorReflectionGain` (a hall's seats, which take the grazing sound over them);
 *  - from two reflections on, a seeded jitter (delay +-0.25 ms, gain +-1.5 dB) that stands for
 *    uneven walls.
 * The direct sound of each loudspeaker enters the sound field from its direction 16 samples after
 * the start; delays are relative to the direct path. Images are encoded into real spherical
 * harmonics of order 3 (ACN, SN3D, SphericalHarmonics) and split into the octave bands that carry
 * their gains.
 *
 * Late part (the binaural tail, which the renderer feeds with the sum of both inputs): the later
 * images up to the mixing time, rendered through the ear responses of the decoder's HRIR set
 * (nearest measured direction), then a diffuse tail of noise per octave band, decaying with the
 * band's reverberation time, interaurally decorrelated above 1 kHz and partly coherent below (as
 * a diffuse field is at the two ears). Each band's noise is shaped as the equalised diffuse field
 * (the equaliser and the roll-off below) and given a steady short-time power, so that it continues
 * the images within its band and its decay has no bumps of chance. The noise fades in over the
 * last 30 ms before the mixing time while the images fade out; its level per band continues the
 * images (the median, over 10 ms windows of the 80 ms before the fade, of their energy over the
 * noise's). Because the tail sees the sum of both inputs, it carries the late sound of both
 * loudspeakers at -3 dB: uncorrelated inputs then hear the right late level. The tail's
 * partitions cover 1.2 times the longest reverberation time plus 50 ms; the last tenth fades out.
 *
 * Timbre: the HRIR set is far from diffuse-field equalised (about 10 dB less at 200 Hz than at
 * 2 to 4 kHz): both parts are diffuse-field equalised for the path they take
 * (DiffuseFieldEqualiser), the head by the decoder's power, the tail by the ear responses'. The
 * loudspeakers' bass roll-off (a fourth-order Butterworth high-pass at `lowCutoff`) rides on both
 * as its exact response (ButterworthHighPass): folded into a magnitude, its zero at DC would make
 * the minimum-phase design put a copy of the filter half a grid later, a late echo. Directional
 * loudspeakers, the shorter reverberation at high frequencies and the direct sound's own colour
 * leave a room other than a well-set-up one sounds, so a first pass measures the whole
 * steady-state response at the ears (the head decoded and the tail, each loudspeaker alone and
 * both together) and a second renders head and tail through one equaliser (+-15 dB, minimum
 * phase, from twice the roll-off to 20 kHz) towards a gentle in-room tilt: +3 dB below 60 Hz,
 * 0 dB at 200 Hz, -1 dB per octave above. One filter for both ears and every direction leaves the
 * level differences between the ears as the decoder gives them. The head's ringing past PH x b
 * samples after all this filtering is decoded and added to the tail.
 *
 * Level: the whole room is scaled so that its BS.1770 loudness (KWeighting) for steady pink noise
 * and for speech's long-term spectrum, each on both inputs apart and on both alike, lies midway
 * between the quietest and the loudest of the four at the context's `levelDecibels` re the input:
 * the plug-in's chain then plays it as loud as the dry signal.
 *
 * Thread contract: stateless static functions; allocate; any thread but the audio thread. The
 * result depends only on the arguments, bit for bit.
 */
class RoomModel
{
public:
    using BandValues = std::array<double, OctaveBands::count>;

    struct Room
    {
        std::array<double, 3> size { 6.0, 4.5, 2.8 }; ///< m: x, y, z
        std::array<double, 3> listener { 3.0, 2.25, 1.2 }; ///< ear position, m
        BandValues reverberationTimes { 0.3, 0.3, 0.3, 0.3, 0.3, 0.3, 0.3 }; ///< T60 per band, s
        double mixingTime = 0.12; ///< s after the direct sound: images end, diffuse noise has taken over
        double firstReflectionGain = 1.0; ///< extra factor on images of one reflection (treatment)
        double floorReflectionGain = 1.0; ///< and on the floor's own one (seats or furniture in its way)
        uint32_t seed = 1;
    };

    struct LoudspeakerPair
    {
        double distance = 2.0; ///< m
        double halfAngle = 30.0; ///< degrees
        double elevation = 0.0; ///< degrees, seen from the listener
        BandValues directivity { 0.0, 0.3, 0.7, 1.0, 1.5, 2.2, 3.0 }; ///< exponent p per band
        double lowCutoff = 40.0; ///< Hz: the loudspeakers' bass roll-off (fourth-order high-pass)
    };

    struct Context
    {
        double sampleRate = 48000.0;
        uint32_t frameSize = 64;
        uint32_t headPartitions = 32;
        uint32_t order = 3;
        const EarResponses* ears = nullptr;
        const RenderDataGenerator::DecoderFilters* decoder = nullptr;
        MinimumPhase::Magnitude headCorrection;
        MinimumPhase::Magnitude tailCorrection;
        /** The loudness the renderer's output is to have re its input, in dB (the chain after
            the renderer adds the rest). */
        double levelDecibels = 0.0;
    };

    static constexpr double speedOfSound = 343.0;
    static constexpr uint32_t directSoundOffset = 16;

    /** Tail partitions of PH x b samples that cover the room's longest reverberation time. */
    static uint32_t tailPartitions (const Room& room, const Context& context);

    /** The encoder filters of one playback system. Throws std::invalid_argument when the pair
        does not fit in the room or the context is incomplete. */
    static RenderDataGenerator::EncoderFilters render (const Room& room, const LoudspeakerPair& pair, const Context& context);
};

} // namespace adsp
