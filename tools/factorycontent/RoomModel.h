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
 * sources of the shoebox. Each image carries, per octave band (OctaveBands):
 *  - the walls' absorption as the loss its path implies: along c t metres the sound meets walls
 *    c t S / 4V times on average, and their absorption alpha (Eyring: alpha = 1 -
 *    exp(-0.161 V / (S T60))) then takes exp(-6.91 t / T60) of its amplitude. Counting the actual
 *    reflections of each image instead lets the paths that graze the walls, which meet few of
 *    them, decay far more slowly than the room's reverberation time;
 *  - the loudspeaker's directivity ((1 + cos theta) / 2)^p towards the direction in which the
 *    sound left it (the path from the image to the listener, mirrored back by each reflection);
 *  - 1 / r relative to the direct path, and for one reflection the room's `firstReflectionGain`
 *    (acoustic treatment at the first reflection points: porous treatment reaches that from
 *    500 Hz up and a share of its absorption below, 0.25 at 125 Hz, 0.65 at 250 Hz), for the
 *    floor's also its `floorReflectionGain` (a hall's seats, which take the grazing sound over
 *    them);
 *  - from two reflections on, a seeded jitter (delay +-0.25 ms, gain +-1.5 dB) that stands for
 *    uneven walls.
 * The direct sound of each loudspeaker enters the sound field from its direction 16 samples after
 * the start; delays are relative to the direct path. Images are encoded into real spherical
 * harmonics of order 3 (ACN, SN3D, SphericalHarmonics) and split into the octave bands that carry
 * their gains. The higher orders pass the high-pass of a fourth-order Linkwitz-Riley cross-over at
 * 80 Hz and W (like the binaural late part) the all-pass its halves add up to, which has the same
 * phase: the default decoders of the two rates decode the higher orders at low frequencies each
 * in its own way (their order-1 gains differ by up to 30 dB below 100 Hz), W alike.
 *
 * The renderer feeds its tail with the sum of both inputs, so a sound field that still differs
 * between the inputs cannot continue past the head; and the head ends at another time at each
 * rate (PH x b samples). So each input's own images end 3 ms before the shortest head ends (at
 * the highest rate), their difference fading out over the last 1.5 ms; the images up to 3 ms
 * after the longest head ends (at the lowest rate) are the same for both inputs, both
 * loudspeakers' at -3 dB (as in the tail); and everything the shared field rings on past the
 * head goes into the tail, decoded, once.
 *
 * Late part (the binaural tail): the later images up to the mixing time, rendered through the ear
 * responses of the decoder's HRIR set (nearest measured direction), then a diffuse noise, both
 * made per third of an octave (from 20 Hz to 10 kHz; each third takes the reverberation time and
 * the interaural coherence of its octave: decorrelated above 1 kHz, partly coherent below, as a
 * diffuse field is at the two ears). Each third's noise is shaped as the equalised diffuse field
 * (the equaliser below) and given a steady short-time power (over two periods, at least 10 ms);
 * its level continues the images (the median, over windows of at least two periods, of their
 * energy over the noise's up to the mixing time), the images taken with random signs: at low
 * frequencies images in mirror positions
 * arrive within a fraction of a period of each other and add in phase or cancel, which a diffuse
 * field does not. Then images and noise together are held to the decay that level implies (their
 * short-time power over two periods, at least 10 ms, brought to the noise's): the late images
 * arrive in clumps, which in the lower thirds of a small room bend its decay by decibels. The
 * noise fades in over the last 30 ms before the mixing time while the images fade out; below
 * 300 Hz, where a small room's late images are few to a period, over the first 30 ms of the late
 * part. Because the tail sees the sum of both inputs, it carries the late sound of both
 * loudspeakers at -3 dB: uncorrelated inputs then hear the right late level. The tail's
 * partitions cover 1.2 times the longest reverberation time plus 50 ms at every rate; its last
 * tenth fades out, the thirds below four times the roll-off frequency ending earlier by the
 * roll-off's ringing (120 dB).
 *
 * Timbre: the HRIR set is far from diffuse-field equalised (about 10 dB less at 200 Hz than at
 * 2 to 4 kHz): both parts are diffuse-field equalised for the path they take
 * (DiffuseFieldEqualiser), the head by the decoder's power, the tail by the ear responses'.
 * Directional loudspeakers, the shorter reverberation at high frequencies and the direct sound's
 * own colour leave a room other than a well-set-up one sounds, so a first pass measures the whole
 * steady-state response at the ears before the roll-off (the head decoded and the tail, each
 * loudspeaker alone and both together) and a second renders head and tail through one equaliser
 * (minimum phase) towards a gentle in-room tilt: 0 dB at 200 Hz, -1 dB per octave above, rising
 * towards +3 dB at 60 Hz (within +-15 dB of its value at 1 kHz, drawn through points a sixth of
 * an octave apart from the response smoothed over a third of an octave; between the roll-off
 * frequency and 200 Hz a third apart from it smoothed over two thirds and at least 20 Hz, where a
 * finer one would follow the room's modes and ring with them). Below twice the roll-off the
 * images, which all arrive in phase at the lowest frequencies, build up a bass far beyond what
 * the loudspeakers play; there the equaliser only cuts (by up to 40 dB), and from the roll-off
 * frequency down it brings every way a signal reaches an ear (each input, and both alike) to
 * 3 dB under its own level at 1 kHz, so that the roll-off is the whole of the room's low end.
 * One filter for both ears and every direction leaves the level differences between the ears as
 * the decoder gives them.
 *
 * The loudspeakers' bass roll-off (a fourth-order Butterworth high-pass at `lowCutoff`,
 * ButterworthHighPass) comes last, on each rate's filters, run in time: causal and exactly zero
 * at DC, on the shared field, the difference and the tail alike. Once the difference has ended
 * the roll-off rings on from it as its poles' damped sinusoids, which would have to continue in
 * the tail, where the inputs are summed: a correction made of those sinusoids (shaped to rise and
 * fall within the last 15 ms before the difference ends) takes each pole's excitation out of the
 * difference, so that each input, on its own or with the other, keeps the whole roll-off.
 *
 * Rates: a realisation is made once, at the highest rate, and each rate's filters are made from
 * it (Resampler, libsoxr): the same images and the same noise at every rate. The default decoder
 * of each rate is designed on its own; the shared field's W is matched at low frequencies to the
 * decoder of the rate the realisation was made at (they differ by 0.5 dB there).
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
        /** The lowest rate a realisation made in this context is encoded at (0: this context's
            own); this context's rate is the highest. */
        double lowestRate = 0.0;
    };

    /** One realisation of a room at the rate it was made at, before the loudspeakers' roll-off
        and before it is cut into a rate's filters; `encode` turns it into the filters of any rate
        its context allowed. */
    struct Realisation
    {
        double sampleRate = 0.0;
        uint32_t channels = 0;
        double lowCutoff = 0.0; ///< Hz
        double differenceEnd = 0.0; ///< s: from here on both inputs' sound fields are the same
        double lateStart = 0.0; ///< s: where the binaural late part begins
        double length = 0.0; ///< s: what the tail covers
        /** [channel]: the sound field both inputs share, and what input 0 has more than that
            (input 1 as much less), from time 0. */
        std::vector<std::vector<double>> common, difference;
        std::array<std::vector<double>, 2> late; ///< [ear]: the binaural late part, from time 0
        /** The decoder it was made for: other rates' decoders are matched to it. */
        RenderDataGenerator::DecoderFilters decoder;
    };

    static constexpr double speedOfSound = 343.0;
    static constexpr uint32_t directSoundOffset = 16;

    /** Tail partitions of PH x b samples that cover the room's longest reverberation time. */
    static uint32_t tailPartitions (const Room& room, const Context& context);

    /** The room, equalised and levelled as the context's rate plays it. Throws
        std::invalid_argument when the pair does not fit in the room or the context is incomplete. */
    static Realisation realise (const Room& room, const LoudspeakerPair& pair, const Context& context);

    /** The encoder filters of a realisation at the rate of `context`, which must lie between the
        rate it was made at and the lowest rate that context allowed; the decoder of `context` is
        the one that will play them. Throws std::invalid_argument otherwise. */
    static RenderDataGenerator::EncoderFilters encode (const Realisation& realisation, const Context& context);

    /** realise and encode at one rate. */
    static RenderDataGenerator::EncoderFilters render (const Room& room, const LoudspeakerPair& pair, const Context& context);
};

} // namespace adsp
