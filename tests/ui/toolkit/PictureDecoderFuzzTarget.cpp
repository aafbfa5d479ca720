// Any bytes as a picture of every format the image container reads: PNG and JPEG bitmaps, SVG
// documents with their embedded pictures, and whatever else comes in their place (GIFs among
// them, which are refused). Beyond crashes, hangs and runaway memory it checks that the size
// read from a header and the picture decoded agree, that no picture beyond the pixel bound is
// ever made, that a refused header is never decoded, and that every picture an SVG document
// keeps is one the framework's reader decodes within the bounds, and that the sizes of its parts
// hold for the tree that is handed on. The framework's SVG reader itself is left out: it lays out
// any geometry in integer component bounds, whose arithmetic overflows on coordinates past the
// integers' range whatever the pictures, and its work grows with numbers in the file; it runs on
// content only in the picture reader program, whose limits end it.
#include "processor/foundation/LogList.h"
#include "ui/toolkit/ImageDecoder.h"
#include "ui/toolkit/SVGPictureCheck.h"
#include "ui/toolkit/SVGSizeCheck.h"

#include <juce_events/juce_events.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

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

void checkBitmap (const uint8_t* data, size_t size)
{
    int width = 0, height = 0;
    const bool sized = ImageDecoder::readSize (data, size, width, height);
    if (sized && (width <= 0 || height <= 0 || (juce::int64) width * height > ImageDecoder::maxPixels))
        std::abort(); // a header the decoder accepts describes a picture within its bound
    if (sized && (juce::int64) width * height > largestPictureDecoded)
        return;

    const auto image = ImageDecoder::decode (data, size);
    if (image.isValid() && (! sized || image.getWidth() != width || image.getHeight() != height))
        std::abort();
    // As the built-in table's drawables are made.
    if (image.isValid() && ImageDecoder::createDrawable (data, size) == nullptr)
        std::abort();
}

void checkVectorPicture (const uint8_t* data, size_t size)
{
    const auto svg = ImageDecoder::readSvg (data, size);
    if (svg == nullptr)
        return;
    // Taking embedded pictures out, writing them anew or ending path data never makes any part
    // of the tree larger than its bound.
    if (SVGSizeCheck::check (*svg).isNotEmpty())
        std::abort();

    juce::int64 pixels = 0;
    std::vector<const juce::XmlElement*> pending { svg.get() };
    while (! pending.empty())
    {
        const auto* element = pending.back();
        pending.pop_back();
        for (const auto* child : element->getChildIterator())
            pending.push_back (child);
        if (! element->hasTagNameIgnoringNamespace ("image"))
            continue;

        // What the framework's SVG reader does with it: decode it with its own readers.
        const auto link = element->getStringAttribute ("xlink:href");
        juce::MemoryOutputStream bytes;
        if (! link.startsWith ("data:image/png;base64,") || ! juce::Base64::convertFromBase64 (bytes, link.fromFirstOccurrenceOf (",", false, false)))
            std::abort();
        const auto picture = juce::ImageFileFormat::loadFrom (bytes.getData(), bytes.getDataSize());
        const auto cost = ImageDecoder::embeddedPicturePixels (*element);
        if (! picture.isValid() || cost < (juce::int64) picture.getWidth() * picture.getHeight())
            std::abort();
        pixels += cost;
    }
    if (pixels > SVGPictureCheck::maximumExpandedPixels)
        std::abort();
}
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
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
    checkBitmap (data, size);
    checkVectorPicture (data, size);
    LogList::clear();
    return 0;
}
