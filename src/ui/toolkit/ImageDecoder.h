#pragma once

#include <juce_graphics/juce_graphics.h>

/**
    Decodes picture bytes of any format the framework reads, without trusting them.

    The framework's own PNG and JPEG readers, built against the system's libpng and libjpeg, go
    on after the library reported a fatal error (a cut-off download, a flipped byte): libpng's
    handler jumps into a stack frame that has already returned, and libjpeg carries on with
    half-built state; both crash the process. PNG bytes therefore go through libpng's simplified
    reader, which contains its errors, and JPEG bytes through JpegDecoder, which jumps out of
    libjpeg at the first error or damage it reports; the result is the image the framework's
    reader gives for a sound file (premultiplied ARGB when the file has alpha, RGB otherwise).
    Other formats (GIF) go through the framework.

    Files are read only when they are regular files (see RegularFileInputStream) of at most
    maximumFileSize bytes, so a pipe among an item's pictures never blocks the reader. A file
    that exists but is refused or cannot be decoded is reported through the log list.

    Thread contract: pure functions apart from the log list; any thread but the audio thread.
*/
class ImageDecoder
{
public:
    /** Pictures larger than this many pixels are refused rather than allocated. */
    static constexpr juce::int64 maxPixels = 64 * 1024 * 1024;

    /** Picture files larger than this are not read. */
    static constexpr juce::int64 maximumFileSize = 64 * 1024 * 1024;

    /** A null image for bytes that are no picture, a broken one or one too large; then, when
            given, whyNot says why. */
    static juce::Image decode (const void* data, size_t size, juce::String* whyNot = nullptr);

    /** The same for a file's contents; a missing or unreadable file gives a null image. */
    static juce::Image loadFrom (const juce::File& file);

    static bool isPng (const void* data, size_t size);

    /** Re-encodes every picture embedded in an SVG document (an "image" element with a "data:"
            address) from what this decoder makes of it, so that the framework's SVG reader,
            which decodes them with the framework's own readers, only ever meets pictures written
            by the framework; one that does not decode is removed. */
    static void makeEmbeddedPicturesSafe (juce::XmlElement& svg);

private:
    static juce::Image decodePng (const void* data, size_t size);
    static juce::Image decodeJpeg (const void* data, size_t size, juce::String* whyNot);
};
