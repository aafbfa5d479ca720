/*
 * Builds the shipped catalogue as one value: three rooms with their loudspeaker pairs, three
 * headphone target responses, two measured-style headphone responses to be inverted, the default
 * profile and one news item. It only fills fields and renders nothing. FactoryContentWriter turns
 * each entry into files, so every identifier, text and design number here ends up on disk. The
 * seed is stored, and each room gets its own offset of it, so no two rooms share random choices.
 */
#include "factorycontent/FactoryCatalogue.h"

namespace adsp
{

namespace
{

using Kind = ParametricResponse::Kind;

} // namespace

FactoryCatalogue FactoryCatalogue::standard (uint32_t seed)
{
    FactoryCatalogue c;
    // Copied by the writer into every item's version field and into the marker text.
    c.version = 3;
    c.seed = seed;
    c.roomsCapturedBy = "Aurelith room model (generated, not measured)";
    c.headphonesCapturedBy = "Aurelith headphone model (generated, not measured)";

    // ---- Spaces -------------------------------------------------------------------------
    // Directivity exponents p of ((1 + cos) / 2)^p per octave band 125 Hz .. 8 kHz: a studio
    // monitor with a waveguide narrows early; a small desk monitor and a domestic loudspeaker less.
    const RoomModel::BandValues studioMonitor { 0.0, 0.3, 0.8, 1.2, 1.8, 2.5, 3.2 };
    const RoomModel::BandValues deskMonitor { 0.0, 0.1, 0.4, 0.8, 1.3, 2.0, 2.8 };
    const RoomModel::BandValues domesticSpeaker { 0.0, 0.2, 0.6, 1.0, 1.5, 2.2, 3.0 };

    Space control;
    control.id = 1001;
    control.sort = 1;
    control.category = 1;
    control.name = "Control Room";
    control.tooltip = "A small treated control room, RT60 0.25 s";
    control.previewDialogText = "A small mixing room with broadband absorption: 6.0 x 4.6 x 2.9 m, reverberation time "
                                "0.25 s at mid frequencies. A midfield pair at 2.2 m and a nearfield pair on the desk at 1.0 m.";
    // Room size in metres, matching the 6.0 x 4.6 x 2.9 m of the preview text; the listener
    // position lies inside it.
    control.room.size = { 6.0, 4.6, 2.9 };
    control.room.listener = { 3.2, 2.3, 1.2 };
    // Seven values, one per octave band from 125 Hz to 8 kHz. The fourth, 1 kHz, is 0.25 s: the
    // figure the tooltip quotes and the one the writer stores as the space's reverb length.
    control.room.reverberationTimes = { 0.34, 0.29, 0.25, 0.25, 0.23, 0.21, 0.19 };
    control.room.mixingTime = 0.12;
    control.room.firstReflectionGain = 0.3;
    // Each room takes its own offset of the seed (+0 here, then +1 and +2); the unsigned addition
    // wraps modulo 2^32 for a seed at the top of the range.
    control.room.seed = seed;
    // The first system pushed is the space's default, and the writer reads it with front(), so
    // each space needs at least one. The pair's first value is the 2.2 m distance the preview text
    // gives.
    control.playbackSystems.push_back ({ 100101, "Midfield Stereo", "Midfield", "ENC_Midfield_VST", "Midfield.png", { 2.2, 30.0, 0.0, studioMonitor, 35.0 } });
    control.playbackSystems.push_back ({ 100102, "Nearfield Stereo", "Nearfield", "ENC_Nearfield_VST", "Nearfield.png", { 1.0, 30.0, 0.0, deskMonitor, 60.0 } });
    c.spaces.push_back (control);

    Space living;
    living.id = 1002;
    living.sort = 2;
    living.category = 2;
    living.name = "Living Room";
    living.tooltip = "A furnished living room, RT60 0.5 s";
    living.previewDialogText = "A furnished living room with a sofa, shelves and curtains: 6.5 x 5.0 x 2.6 m, "
                               "reverberation time 0.5 s at mid frequencies. A stereo pair at 2.5 m.";
    living.room.size = { 6.5, 5.0, 2.6 };
    living.room.listener = { 2.8, 2.4, 1.1 };
    living.room.reverberationTimes = { 0.65, 0.6, 0.5, 0.5, 0.46, 0.42, 0.36 };
    living.room.mixingTime = 0.12;
    // Unlike the control room, this room leaves firstReflectionGain unset, at the room model's
    // default.
    living.room.seed = seed + 1;
    living.playbackSystems.push_back ({ 100201, "Stereo", "Stereo", "ENC_Stereo_VST", "Stereo.png", { 2.5, 30.0, 0.0, domesticSpeaker, 45.0 } });
    c.spaces.push_back (living);

    Space hall;
    hall.id = 1003;
    hall.sort = 3;
    // Category 4 is the live venues code of the header's 1, 2, 4, 8 list.
    hall.category = 4;
    hall.name = "Concert Hall";
    hall.tooltip = "A large concert hall, RT60 1.8 s";
    hall.previewDialogText = "A large hall for orchestral music: 38 x 24 x 15 m, reverberation time 1.8 s at mid "
                             "frequencies, longer in the bass. A stereo pair on the stage edge at 3 m.";
    hall.room.size = { 38.0, 24.0, 15.0 };
    hall.room.listener = { 20.0, 12.0, 1.2 };
    hall.room.reverberationTimes = { 2.2, 2.0, 1.8, 1.8, 1.6, 1.35, 1.0 };
    hall.room.mixingTime = 0.25;
    // Seats between the stage edge and the listener take the floor's grazing reflection, which a
    // bare floor would make nearly as strong as the direct sound at 3 m.
    hall.room.floorReflectionGain = 0.2;
    hall.room.seed = seed + 2;
    hall.playbackSystems.push_back ({ 100301, "Stage Stereo", "Stage", "ENC_Stage_VST", "Stage.png", { 3.0, 30.0, 0.0, studioMonitor, 30.0 } });
    c.spaces.push_back (hall);

    // ---- Headphone emulations: the target response of each, at the overall level that plays it
    // as loud as the dry signal (BS.1770, midway between pink noise and speech) ----------------
    c.headphones.push_back ({ 2001, 1, 1, "Closed-Back Studio", "Closed back: bass lift, dip at 3 kHz",
                              "A closed-back studio headphone: a low shelf of +4 dB below 120 Hz, a dip of -4 dB at 3 kHz "
                              "and a gentle roll-off of -2 dB above 9 kHz, at -0.2 dB overall, as loud as the dry signal.",
                              "HP_ClosedBack",
                              ParametricResponse (-0.2, { { Kind::lowShelf, 120.0, 4.0, 0.7 }, { Kind::peak, 3000.0, -4.0, 1.4 }, { Kind::highShelf, 9000.0, -2.0, 0.7 } }) });
    // Fields run id, sort, category, name, tooltip, preview text, file base name, then the target:
    // an overall level in dB, followed by bands of kind, frequency in Hz and gain in dB, as each
    // preview text spells out.
    c.headphones.push_back ({ 2002, 2, 1, "Open-Back Reference", "Open back: near flat, peak at 6 kHz",
                              "An open-back reference headphone: near flat, a slight bass roll-off of -1.5 dB below 70 Hz "
                              "and a peak of +4 dB at 6 kHz, at -0.4 dB overall, as loud as the dry signal.",
                              "HP_OpenBack",
                              ParametricResponse (-0.4, { { Kind::lowShelf, 70.0, -1.5, 0.7 }, { Kind::peak, 6000.0, 4.0, 2.0 } }) });
    // Category 2 marks this as the in-ear item; the other two are over-ear (1).
    c.headphones.push_back ({ 2003, 3, 2, "In-Ear Monitor", "In-ear: warm bass, presence at 2.7 kHz",
                              "An in-ear monitor: a low shelf of +5 dB below 150 Hz, the ear canal's presence peak of +3 dB "
                              "at 2.7 kHz and a dip of -3 dB at 7.5 kHz, at -1.5 dB overall, as loud as the dry signal.",
                              "HP_InEar",
                              ParametricResponse (-1.5, { { Kind::lowShelf, 150.0, 5.0, 0.7 }, { Kind::peak, 2700.0, 3.0, 1.2 }, { Kind::peak, 7500.0, -3.0, 2.0 } }) });

    // ---- Compensations: the measured-style response of each model ------------------------
    c.compensationBundleId = 3000;
    // Each compensation response has a 0 dB overall level. The designer inverts it and caps boosts
    // at +12 dB, so the closed-back model's -14 dB high shelf at 15 kHz would ask for +14 dB and
    // gets +12 dB. The open-back model's -10 dB shelf is inverted in full.
    c.compensationBundleName = "Factory compensations";
    c.compensations.push_back ({ 3001, "Generic", "Closed-Back Model", "COMP_ClosedBack",
                                 ParametricResponse (0.0, { { Kind::lowShelf, 90.0, 5.0, 0.7 }, { Kind::peak, 3200.0, -5.0, 1.5 }, { Kind::peak, 8500.0, 6.0, 3.0 }, { Kind::highShelf, 15000.0, -14.0, 0.7 } }) });
    c.compensations.push_back ({ 3002, "Generic", "Open-Back Model", "COMP_OpenBack",
                                 ParametricResponse (0.0, { { Kind::lowShelf, 60.0, -6.0, 0.7 }, { Kind::peak, 2500.0, 3.0, 1.0 }, { Kind::peak, 5000.0, -4.0, 2.0 }, { Kind::peak, 10000.0, 5.0, 3.0 }, { Kind::highShelf, 16000.0, -10.0, 0.7 } }) });

    // Profile id and binaural id are both 4001. The writer writes this profile as the default,
    // non-user profile, with the decoder blocks of both rates.
    c.defaultProfile = { 4001, 4001, "Default Profile", "DEC_nh999_default_VST" };

    // A single news item; the writer draws its picture rather than copying the named image file.
    c.news = { 5001,
               "Welcome to Aurelith",
               "Factory content installed",
               "Three rooms, three headphone emulations and two headphone compensations came with this installation. "
               "The control room is selected at start.",
               "https://example.invalid/aurelith/factory-content",
               "About the factory content",
               "NewsImage.jpg" };
    return c;
}

} // namespace adsp
