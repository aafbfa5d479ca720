// Any bytes as a picture of every format the image container reads: PNG and JPEG bitmaps, SVG
// documents with their embedded pictures, and whatever else comes in their place (GIFs among
// them, which are refused). Beyond crashes, hangs and runaway memory it checks that the size
// read from a header and the picture decoded agree, that no picture beyond the pixel bound is
// ever made, and that a refused header is never decoded.
#include "processor/foundation/LogList.h"
#include "ui/toolkit/ImageDecoder.h"

#include <juce_events/juce_events.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace
{
/** Larger pictures pass the decoder's bound but make each run slow; their headers are still read. */
constexpr juce::int64 largestPictureDecoded = 4 * 1024 * 1024;

/** Refusals are logged for every input; a fuzzer writing them all would mostly write. */
struct SilentLogger : juce::Logger
{
    void logMessage (const juce::String&) override {}
};

std::unique_ptr<juce::ScopedJuceInitialiser_GUI> framework;
SilentLogger silence;
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // Drawables are components, which want the framework's message thread.
    framework = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    juce::Logger::setCurrentLogger (&silence);
    // The framework keeps the objects it deletes at shutdown in a list made with the first of
    // them (the font cache, which scaling a picture makes): made now, before the handler below
    // is registered, the list outlives the handler's shutdown instead of going first.
    const juce::Font font;
    std::atexit ([] {
        juce::Logger::setCurrentLogger (nullptr);
        framework.reset();
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    int width = 0, height = 0;
    const bool sized = ImageDecoder::readSize (data, size, width, height);
    if (sized && (width <= 0 || height <= 0 || (juce::int64) width * height > ImageDecoder::maxPixels))
        std::abort(); // a header the decoder accepts describes a picture within its bound

    if (! sized || (juce::int64) width * height <= largestPictureDecoded)
    {
        const auto image = ImageDecoder::decode (data, size);
        if (image.isValid() && (! sized || image.getWidth() != width || image.getHeight() != height))
            std::abort();
    }

    // Bitmaps as the built-in table's drawables, anything else as an SVG document.
    if (! sized || (juce::int64) width * height <= largestPictureDecoded)
        ImageDecoder::createDrawable (data, size);

    LogList::clear();
    return 0;
}
