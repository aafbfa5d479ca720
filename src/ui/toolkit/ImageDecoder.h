#pragma once

#include <juce_graphics/juce_graphics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/**
    Decodes picture bytes without trusting them: the one path by which pictures from files,
    downloads and the built-in table become images and drawables.

    Bitmaps are PNG or JPEG. The framework's own PNG and JPEG readers, built against the
    system's libpng and libjpeg, go on after the library reported a fatal error (a cut-off
    download, a flipped byte): libpng's handler jumps into a stack frame that has already
    returned, and libjpeg carries on with half-built state; both crash the process. PNG bytes
    therefore go through libpng's simplified reader, which contains its errors, and JPEG bytes
    through JpegDecoder, which jumps out of libjpeg at the first error or damage it reports; the
    result is the image the framework's reader gives for a sound file (premultiplied ARGB when
    the file has alpha, RGB otherwise). Every other format is refused by its first bytes: the
    framework's GIF reader, the only other one it has, allocates whatever size a header claims,
    reads before the start of its own buffer even on a sound file and indexes its tables with
    values from the file, and no picture of ours is a GIF.

    Whatever the format, the size is read from the header first and checked against maxPixels
    before any pixel memory is taken.

    Vector pictures (SVG) go through the guarded XML reader, the check of their parts' sizes
    (SVGSizeCheck), the check of their references and of the pixels their embedded pictures
    would cost (SVGPictureCheck), makePathDataSafe and makeEmbeddedPicturesSafe before the
    framework's SVG reader sees them. These keep out parts that reader is known to fail on
    (reference cycles, numbers it overflows on, path data it reads past, pictures it would scale
    without bound); how long reading and drawing then take, and whatever else a picture does to
    the reader, is not checked here. A picture from content is read so only in the picture
    reader program, whose limits end whatever it costs and which may crash (see
    SvgPictureReader); in the host, only the built-in pictures, which are ours, become drawables.

    Files are read only when they are regular files (see RegularFileInputStream) of at most
    maximumFileSize bytes, so a pipe among an item's pictures never blocks the reader. A file
    that exists but is refused or cannot be decoded is reported through the log list.

    Thread contract: pure functions apart from the log list; any thread but the audio thread,
    with one exception: the framework's reader lays an SVG picture's text out with its
    process-wide typefaces, which fill their glyph tables without a lock while the editor draws
    with them, and which it looks up, for a font it has not met yet, through the default
    look-and-feel that the editor owns. A tree with text is built only where that cannot meet
    the editor's drawing (the picture reader program; the built-in pictures have no text);
    without text, building touches nothing but the drawable's own parts.
*/
class ImageDecoder
{
public:
    /** Pictures larger than this many pixels are refused rather than allocated; at four bytes
        a pixel, 256 MiB. */
    static constexpr juce::int64 maxPixels = 64 * 1024 * 1024;

    /** Picture files larger than this are not read. */
    static constexpr juce::int64 maximumFileSize = 64 * 1024 * 1024;

    /** The size a bitmap's header claims, read without decoding any pixel: false for bytes
        that are no PNG or JPEG, a header that does not read, and a size of no pixels or more
        than maxPixels; then, when given, whyNot says why. */
    static bool readSize (const void* data, size_t size, int& width, int& height, juce::String* whyNot = nullptr);

    /** readSize, and the format decode will give (ARGB for a PNG with alpha, RGB otherwise). */
    static bool readHeader (const void* data, size_t size, int& width, int& height, juce::Image::PixelFormat& format,
                            juce::String* whyNot = nullptr);

    /** An image of the size and format the bytes' header gives, whose pixels are decoded when
        first read (DeferredImagePixelData); a null image, with whyNot, when the header does not
        read or claims no pixels or too many. `source` names the picture in the log line of a
        body that turns out not to decode, and `whenDamaged`, when given, is called once then.
        Bytes that weigh as much as their pixels or more are decoded at once instead (and refused
        here when their body does not decode): kept, they would cost more than the pixels. */
    static juce::Image decodeWhenDrawn (juce::MemoryBlock bytes, const juce::String& source, juce::String* whyNot = nullptr,
                                        std::function<void()> whenDamaged = {});

    /** The same for bytes that stay where they are, unchanged, for as long as the image lives
        (the built-in table's, which the module never unloads): they are not copied, and the
        picture decodes when first read whatever its bytes weigh, since keeping them costs
        nothing. */
    static juce::Image decodeInPlaceWhenDrawn (const void* data, size_t size, const juce::String& source, juce::String* whyNot = nullptr);

    /** A null image for bytes that are no picture, a broken one or one too large; then, when
            given, whyNot says why. The pixels are of the given type, by default the platform's. */
    static juce::Image decode (const void* data, size_t size, juce::String* whyNot = nullptr, const juce::ImageType* type = nullptr);

    /** The same for a file's contents; a missing or unreadable file gives a null image. A file
        that exists but is refused is logged; whyNot, when given, says why any file was refused.

        With a pixel allowance (what the pictures of one item may still cost), a picture whose
        header claims more pixels than the allowance holds is refused before any pixel memory
        is taken, and a picture that decodes takes its pixels from it.

        whenDrawn: only the header is read now, and the image decodes its pixels when first read
        (decodeWhenDrawn); a body that does not decode is then drawn empty, not refused here. */
    static juce::Image loadFrom (const juce::File& file, juce::int64* pixelAllowance = nullptr, juce::String* whyNot = nullptr,
                                 bool whenDrawn = false);

    static bool isPng (const void* data, size_t size);

    /** The tree of an SVG document as the framework's SVG reader may meet it: read with the
        guarded reader, the sizes of its parts, its references and the pixels of its embedded
        pictures checked, its path data and those pictures made safe; null, with whyNot, for one
        that is refused.
        Embedded pictures that are removed leave their reasons in removedPictures when given.

        With a pixel allowance, a document whose embedded pictures cost more pixels than it
        holds (counted as the check counts them, each as often as it is drawn) is refused
        before any of them is decoded; otherwise their pixels are taken from it. */
    static std::unique_ptr<juce::XmlElement> readSvg (const void* data, size_t size, juce::String* whyNot = nullptr,
                                                      juce::StringArray* removedPictures = nullptr,
                                                      juce::int64* pixelAllowance = nullptr);

    /** A vector picture from the bytes of an SVG document: readSvg, then buildSvg. */
    static std::unique_ptr<juce::Drawable> decodeSvg (const void* data, size_t size, juce::String* whyNot = nullptr,
                                                      juce::StringArray* removedPictures = nullptr,
                                                      juce::int64* pixelAllowance = nullptr);

    /** The framework's reader on a tree that readSvg gave; null, with whyNot, when it makes
        nothing to draw. */
    static std::unique_ptr<juce::Drawable> buildSvg (const juce::XmlElement& svg, juce::String* whyNot = nullptr);

    /** What juce::Drawable::createFromImageData makes of bytes (a bitmap, else an SVG
        document), through the paths above. */
    static std::unique_ptr<juce::Drawable> createDrawable (const void* data, size_t size);

    /** Re-encodes every picture embedded in an SVG document (an "image" element with a "data:"
            address) from what this decoder makes of it, so that the framework's SVG reader,
            which decodes them with the framework's own readers, only ever meets pictures written
            by the framework; one that does not decode, that the framework would scale to more
            than maxPixels or that it would place in a box of no width or height, is removed.
            Returns the reason for each removal. */
    static juce::StringArray makeEmbeddedPicturesSafe (juce::XmlElement& svg);

    /** Ends the data of every path in a character that is no number, command or space. The
        framework's path reader steps one character on after an H or V command whose number is
        missing, also when it stands at the end of the text, and then reads on past it through
        whatever follows in memory ("M0 0h" is enough). The character changes no path. */
    static void makePathDataSafe (juce::XmlElement& svg);

    /** The pixels the framework's SVG reader allocates for one element each time it draws it:
        for an "image" element that makeEmbeddedPicturesSafe keeps, the picture's own and,
        when its width and height differ from the picture's, those of the scaled copy; 0 for
        any other element and for pictures that will be removed. Past maxPixels the answer is
        maxPixels + 1. Reads only the picture's header. */
    static juce::int64 embeddedPicturePixels (const juce::XmlElement& element);

private:
    static juce::Image decodePng (const void* data, size_t size, juce::String* whyNot, const juce::ImageType& type);
    static juce::Image decodeJpeg (const void* data, size_t size, juce::String* whyNot, const juce::ImageType& type);
};
