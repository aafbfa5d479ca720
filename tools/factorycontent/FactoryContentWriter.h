#pragma once

#include "factorycontent/FactoryCatalogue.h"

#include <juce_core/juce_core.h>

#include <cstdint>

/**
    Writes the factory content tree in the on-disk forms the content library reads:

      Spaces/<ID>_<Name>/Description.json, TileImage.jpg, PreviewImage.jpg (each with "@2x")
      Spaces/<ID>_<Name>/<System>/PlaybackSystem.json, <image>.png, <base>_44100.bin, <base>_48000.bin
      BinauralProfiles/<ID>_<Name>/Description.json, DEC_..._44100.bin, _48000.bin   (the default profile)
      Headphones/<ID>_<Name>/Description.json, pictures, <base>_44100.wav, <base>_48000.wav
      Compensations/CompensationsBundle.json, compensations.bin
      News/News.json, NewsImage.jpg
      .aurelith-factory-content   (marks a folder as one this generator made)

    The description files and the compensation files come from the content fixture writers, the
    render data from the render data generator (encoder blocks of the room model, the default
    decoder), the impulse responses from the headphone filter designer.

    Reproducible: the same catalogue (seed) and HRIR set give the same bytes. The playback systems'
    rooms are rendered on several threads, each into its own result, so the thread count changes
    only the time it takes.

    Thread contract: one call at a time per target folder; any thread but the audio thread.
*/
class FactoryContentWriter
{
public:
    static constexpr const char* markerFileName = ".aurelith-factory-content";

    struct Options
    {
        juce::String sofaPath; ///< the HRIR set (SOFA) behind the decoder and the rooms
        int threads = 4;
    };

    /** Writes the tree into `root`, which must be missing or empty. Throws std::runtime_error
        (or std::invalid_argument from the designs) on failure; the folder may then hold a part. */
    static void write (const juce::File& root, const adsp::FactoryCatalogue& catalogue, const Options& options);
};
