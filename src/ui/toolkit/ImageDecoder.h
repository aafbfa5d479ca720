#pragma once

#include <juce_graphics/juce_graphics.h>

/**
    Decodes picture bytes of any format the framework reads, without trusting them.

    The framework's own PNG reader, built against the system's libpng, answers a libpng error
    (a cut-off download, a flipped byte) by jumping into a stack frame that has already
    returned, which crashes the process. PNG bytes therefore go through libpng's simplified
    reader, which contains its errors; the result is the image the framework's reader gives for
    a sound file (premultiplied ARGB when the file has alpha, RGB otherwise). Other formats
    (JPEG, GIF) go through the framework.

    Thread contract: pure functions; any thread.
*/
class ImageDecoder
{
public:
    /** Pictures larger than this many pixels are refused rather than allocated. */
    static constexpr juce::int64 maxPixels = 64 * 1024 * 1024;

    /** A null image for bytes that are no picture, a broken one or one too large. */
    static juce::Image decode (const void* data, size_t size);

    /** The same for a file's contents; a missing or unreadable file gives a null image. */
    static juce::Image loadFrom (const juce::File& file);

    static bool isPng (const void* data, size_t size);

private:
    static juce::Image decodePng (const void* data, size_t size);
};
