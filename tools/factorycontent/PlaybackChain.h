#pragma once

namespace adsp
{

/**
 * The fixed gains of the plug-in's signal chain around the items it plays: +12 dB in; in the
 * space mode the room renderer and -1 dB out, in the headphone mode the emulation and -2 dB out,
 * in the direct mode -6 dB and -1 dB out; after the renderer in every mode the compensation, which
 * passes the signal at 0.562 while none is chosen and a chosen compensation's filter at 1.0. The
 * processor's gains stay as they are (hosts and users know its levels): the factory data carry
 * what the chain adds, so that every item plays at its designed level (the direct mode without a
 * compensation is unity). The host tests measure the whole chain, so a change of the processor's
 * gains that this copy misses shows there.
 *
 * Thread contract: constants; any thread.
 */
struct PlaybackChain
{
    static constexpr double inputDecibels = 12.0;
    static constexpr double noCompensationGain = 0.562;
    static constexpr double spaceOutputDecibels = -1.0;
    static constexpr double headphonesOutputDecibels = -2.0;
    static constexpr double directDecibels = -6.0;

    /** What the chain adds to a room's rendering without a compensation (about +6 dB). */
    static double roomDecibels();
    /** What the chain adds to a headphone emulation without a compensation (about +5 dB). */
    static double emulationDecibels();
    /** What a compensation's data carry: the no-compensation gain it stands in for (about -5 dB),
        so choosing one changes a mode's level by nothing but the compensation's own response. */
    static double compensationDecibels();
};

} // namespace adsp
