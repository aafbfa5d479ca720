/*
 * Turns untrusted picture bytes into images and drawables. Each bitmap path first reads the
 * header, through libpng's simplified reader or JpegDecoder, and checks the size with sizeAllowed
 * before any pixel memory is taken; decode then picks decodePng or decodeJpeg by signature, and
 * both write straight into the image's bitmap. loadFrom adds the regular-file read, log lines and
 * the per-item pixel allowance, and can defer decoding to DeferredImagePixelData with decode as
 * its callback. The SVG path parses with the guarded reader, runs the size and picture checks and
 * charges the allowance, then rewrites path data and embedded pictures in place before the
 * framework's reader builds from the tree.
 */
#include "ui/toolkit/ImageDecoder.h"

#include "platform/RegularFileInputStream.h"
#include "processor/foundation/GuardedXMLReader.h"
#include "processor/foundation/LogList.h"
#include "ui/toolkit/DeferredImagePixelData.h"
#include "ui/toolkit/JpegDecoder.h"
#include "ui/toolkit/SVGPictureCheck.h"
#include "ui/toolkit/SVGSizeCheck.h"

#include <png.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{

/** Frees libpng's reader state however the decode ends. */
struct ReaderState
{
    // Zeroed first, then given the version: libpng's simplified API requires the version field to
    // be set before png_image_begin_read_from_memory.
    png_image image {};
    ReaderState() { image.version = PNG_IMAGE_VERSION; }
    ~ReaderState() { png_image_free (&image); }
};

// Writes the reason only when the caller asked for one and always returns false, so a bool
// function can end with return refuse (...).
bool refuse (juce::String* whyNot, const juce::String& reason)
{
    if (whyNot != nullptr)
        *whyNot = reason;
    return false;
}

/** For bytes that are neither PNG nor JPEG. The framework's readers claim a file by its first
    bytes too ("GIF" for its GIF reader), so nothing it would take for a GIF gets by. */
juce::String formatRefusal (const void* data, size_t size)
{
    // The GIF case only changes the wording; either way the bytes are refused.
    if (size >= 3 && std::memcmp (data, "GIF", 3) == 0)
        return "a GIF picture; only PNG and JPEG pictures are read";
    return "neither a PNG nor a JPEG picture";
}

bool sizeAllowed (juce::int64 width, juce::int64 height, juce::String* whyNot)
{
    // Checked in 64 bits, so a header claiming 70000 x 70000 gives 4900000000 pixels, over
    // maxPixels (67108864), instead of wrapping around.
    if (width <= 0 || height <= 0)
        return refuse (whyNot, "a picture of " + juce::String (width) + " x " + juce::String (height) + " pixels");
    if (width * height > ImageDecoder::maxPixels)
        return refuse (whyNot, "a picture of " + juce::String (width) + " x " + juce::String (height) + " pixels is too large");
    return true;
}

bool readPngHeader (ReaderState& reader, const void* data, size_t size, juce::String* whyNot)
{
    // Parses only the header, filling width, height and format; pixels come later from
    // png_image_finish_read. On failure libpng leaves its text in image.message.
    if (png_image_begin_read_from_memory (&reader.image, data, size) == 0)
        return refuse (whyNot, "PNG: " + juce::String (reader.image.message));
    // The header's unsigned 32-bit sides widen to int64, so a width above the int range is refused
    // as too large instead of turning negative.
    return sizeAllowed (reader.image.width, reader.image.height, whyNot);
}

/** The bytes of an "image" element's base64 "data:" address; false for any other address. */
bool embeddedBytes (const juce::XmlElement& image, juce::MemoryOutputStream& bytes)
{
    // A link to a file would be read by the framework as it stands: a pipe or a device blocks
    // the editor, and pictures of ours never link files.
    const auto link = image.getStringAttribute ("xlink:href");
    // Only an address whose header ends in ";base64" (in any case) is taken; plain-text data
    // addresses and every other link are refused.
    if (! link.startsWith ("data:") || ! link.upToFirstOccurrenceOf (",", false, false).endsWithIgnoreCase (";base64"))
        return false;
    // Whitespace that wraps the base64 text is removed before decoding; a failed conversion
    // returns false, just as a non-data link does.
    return juce::Base64::convertFromBase64 (bytes, link.fromFirstOccurrenceOf (",", false, false).removeCharacters ("\t\n\r "));
}

/** How the framework's SVG reader places an embedded picture of the given size: by the
    element's "width" and "height", read as that reader reads them (the picture's own size where
    one is missing, 0 for a value that is no number). */
struct Placement
{
    // False when either side, once read, lies outside the int range; scaledPixels then stays 0,
    // and callers treat the picture as too large.
    bool fitsAnInt = true;
    /** A width or height of 0: the reader's fit of the picture into a box of no size sends the
        framework's bounds arithmetic to infinity and past the ends of its integers. */
    bool empty = false;
    /** The pixels of the copy the reader scales the picture to; 0 when it keeps its size. */
    juce::int64 scaledPixels = 0;
};

Placement placementOf (const juce::XmlElement& image, int width, int height)
{
    Placement placement;
    // Reads one attribute as a float and falls back to the picture's own size; NaN and infinity
    // count as 0, which marks the placement empty.
    auto read = [&image, &placement] (const char* name, int own) {
        auto number = (double) image.getStringAttribute (name, juce::String (own)).getFloatValue();
        if (std::isnan (number) || std::isinf (number))
            number = 0.0;
        placement.empty = placement.empty || number == 0.0;
        // These bounds keep the later truncating cast in range: any value strictly between
        // -2147483649 and 2147483648 truncates to a valid int.
        if (number >= 2147483648.0 || number <= -2147483649.0)
        {
            placement.fitsAnInt = false;
            return (juce::int64) 0;
        }
        // Truncated toward zero, then widened: a width of "12.9" gives 12.
        return (juce::int64) (int) number;
    };
    const auto scaledWidth = read ("width", width), scaledHeight = read ("height", height);
    // A negative side counts as 1 in the product. For example, a 100 x 100 picture with width 400
    // and height 300 gives scaledPixels 120000; one drawn at its own size gives 0.
    if (placement.fitsAnInt && (scaledWidth != width || scaledHeight != height))
        placement.scaledPixels = juce::jmax<juce::int64> (1, scaledWidth) * juce::jmax<juce::int64> (1, scaledHeight);
    return placement;
}

/** Neither a number, a path command nor a space: the framework's path reader skips it. */
constexpr const char* pathDataEnd = ";";

bool isImageElement (const juce::XmlElement& element)
{
    // The framework's reader matches "image" without regard to case where a "use" leads to it.
    return element.hasTagNameIgnoringNamespace ("image");
}

}

// Compares the eight-byte PNG signature; null data, or data shorter than the signature, is never a
// PNG.
bool ImageDecoder::isPng (const void* data, size_t size)
{
    static const unsigned char signature[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    return data != nullptr && size >= sizeof (signature) && std::memcmp (data, signature, sizeof (signature)) == 0;
}

// Discards the format that readHeader also works out.
bool ImageDecoder::readSize (const void* data, size_t size, int& width, int& height, juce::String* whyNot)
{
    auto format = juce::Image::UnknownFormat;
    return readHeader (data, size, width, height, format, whyNot);
}

bool ImageDecoder::readHeader (const void* data, size_t size, int& width, int& height, juce::Image::PixelFormat& format,
                               juce::String* whyNot)
{
    if (data == nullptr || size == 0)
        return refuse (whyNot, "no data");

    // The format is chosen by signature alone, with PNG tried first.
    if (isPng (data, size))
    {
        ReaderState reader;
        if (! readPngHeader (reader, data, size, whyNot))
            return false;
        // These casts stay in range because readPngHeader has already refused sizes of no pixels
        // or of more than maxPixels, which keeps each side below 2^31.
        width = (int) reader.image.width;
        height = (int) reader.image.height;
        // As decodePng chooses: the simplified reader counts a tRNS chunk as alpha too.
        format = (reader.image.format & PNG_FORMAT_FLAG_ALPHA) != 0 ? juce::Image::ARGB : juce::Image::RGB;
        return true;
    }
    if (JpegDecoder::isJpeg (data, size))
    {
        JpegDecoder decoder (data, size);
        // Only the header is parsed here; on failure the decoder's own text becomes the reason.
        if (! decoder.readHeader())
            return refuse (whyNot, juce::String::fromUTF8 (decoder.getFailure()));
        width = decoder.getWidth();
        height = decoder.getHeight();
        format = juce::Image::RGB;
        // The JPEG size is stored before it is checked, so on refusal width and height still hold
        // the header's claim.
        return sizeAllowed (width, height, whyNot);
    }
    return refuse (whyNot, formatRefusal (data, size));
}

juce::Image ImageDecoder::decodeWhenDrawn (juce::MemoryBlock bytes, const juce::String& source, juce::String* whyNot,
                                           std::function<void()> whenDamaged)
{
    int width = 0, height = 0;
    auto format = juce::Image::UnknownFormat;
    if (! readHeader (bytes.getData(), bytes.getSize(), width, height, format, whyNot))
        return {};
    // Bytes that weigh no less than their pixels (a small picture padded with chunks no reader
    // needs) would cost more kept than decoded: decoded at once, as they always were.
    if ((juce::int64) bytes.getSize() >= (juce::int64) width * height * (format == juce::Image::ARGB ? 4 : 3))
        return decode (bytes.getData(), bytes.getSize(), whyNot);
    // The bytes move into the deferred pixel data together with decode, which is given to it to
    // run on those bytes later.
    return DeferredImagePixelData::create (std::move (bytes), width, height, format, source, &ImageDecoder::decode, std::move (whenDamaged));
}

juce::Image ImageDecoder::decodeInPlaceWhenDrawn (const void* data, size_t size, const juce::String& source, juce::String* whyNot)
{
    int width = 0, height = 0;
    auto format = juce::Image::UnknownFormat;
    if (! readHeader (data, size, width, height, format, whyNot))
        return {};
    // Only the pointer is passed, and no weight test applies, so even heavy bytes are decoded only
    // when first read.
    return DeferredImagePixelData::createOver (data, size, width, height, format, source, &ImageDecoder::decode);
}

juce::Image ImageDecoder::decode (const void* data, size_t size, juce::String* whyNot, const juce::ImageType* type)
{
    // A native type is built on every call so that pixelType can refer to it when no type is
    // given; it lives until decode returns, which outlasts its use.
    const juce::NativeImageType platformType;
    const auto& pixelType = type != nullptr ? *type : static_cast<const juce::ImageType&> (platformType);
    // Checked here as well as in readHeader, because decode is also called directly and is handed
    // to DeferredImagePixelData.
    if (data == nullptr || size == 0)
    {
        refuse (whyNot, "no data");
        return {};
    }
    if (isPng (data, size))
        return decodePng (data, size, whyNot, pixelType);
    if (JpegDecoder::isJpeg (data, size))
        return decodeJpeg (data, size, whyNot, pixelType);
    refuse (whyNot, formatRefusal (data, size));
    return {};
}

juce::Image ImageDecoder::loadFrom (const juce::File& file, juce::int64* pixelAllowance, juce::String* whyNot, bool whenDrawn)
{
    // Logs only when given a line, so a missing file is refused without a log entry; it always
    // returns a null image.
    const auto refused = [whyNot] (const juce::String& line, const juce::String& reason) {
        if (line.isNotEmpty())
            addLogMessage (line);
        refuse (whyNot, reason);
        return juce::Image();
    };
    const auto path = file.getFullPathName();

    juce::MemoryBlock bytes;
    // bytes is used only on ok; every other outcome returns from inside the switch.
    switch (RegularFileInputStream::readWhole (file, maximumFileSize, bytes))
    {
        case RegularFileInputStream::Outcome::ok:
            break;
        case RegularFileInputStream::Outcome::notRegular:
            // A path that exists and is no directory is logged as not regular; a missing path or a
            // directory is refused as "no such file" without a log line.
            if (file.exists() && ! file.isDirectory())
                return refused ("Not a regular file, not read: " + path, "not a regular file");
            return refused ({}, "no such file");
        case RegularFileInputStream::Outcome::tooLarge:
            return refused ("Picture file too large, not read: " + path, "a file of more than " + juce::String (maximumFileSize) + " bytes");
        case RegularFileInputStream::Outcome::readFailed:
            return refused ("Could not read the picture " + path, "the file does not read");
    }

    juce::String why;
    juce::int64 pixels = 0;
    if (pixelAllowance != nullptr)
    {
        // From the header alone: a picture over what its item may still take is never decoded.
        int width = 0, height = 0;
        // A header that does not read is refused here with its own reason, before any decoding.
        if (! readSize (bytes.getData(), bytes.getSize(), width, height, &why))
            return refused ("Could not decode the picture " + path + ": " + why, why);
        pixels = (juce::int64) width * height;
        // For example, with 1000000 pixels left, a 2000 x 1000 picture (2000000 pixels) is
        // refused. The message clamps the allowance at 0 if the caller's value is already
        // negative.
        if (pixels > *pixelAllowance)
        {
            why = juce::String (width) + " x " + juce::String (height) + " pixels, more than the " + juce::String (juce::jmax<juce::int64> (0, *pixelAllowance))
                  + " its item's pictures may still take";
            return refused ("Picture not decoded: " + path + ": " + why, why);
        }
    }

    // bytes is moved only on the whenDrawn branch; no whenDamaged callback is passed, so a body
    // that later fails leaves only an empty picture.
    auto image = whenDrawn ? decodeWhenDrawn (std::move (bytes), path, &why) : decode (bytes.getData(), bytes.getSize(), &why);
    if (! image.isValid())
        return refused ("Could not decode the picture " + path + ": " + why, why);
    if (pixelAllowance != nullptr)
        *pixelAllowance -= pixels;
    return image;
}

juce::Image ImageDecoder::decodeJpeg (const void* data, size_t size, juce::String* whyNot, const juce::ImageType& type)
{
    // Reads the header again, since decode does not pass on what readHeader learned.
    JpegDecoder decoder (data, size);
    auto failed = [&decoder, whyNot] {
        refuse (whyNot, juce::String::fromUTF8 (decoder.getFailure()));
        return juce::Image();
    };

    if (! decoder.readHeader())
        return failed();
    // sizeAllowed has already written the reason, so a plain null image is returned.
    if (! sizeAllowed (decoder.getWidth(), decoder.getHeight(), whyNot))
        return {};

    // Straight into the image's own memory, in its byte order (B, G, R on this platform).
    juce::Image image (juce::Image::RGB, decoder.getWidth(), decoder.getHeight(), false, type);
    {
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
        // The decoder writes three bytes per pixel with lineStride bytes between rows; any other
        // pixel stride from the chosen image type is refused instead of being written wrongly.
        if (pixels.pixelStride != 3)
        {
            refuse (whyNot, "unexpected pixel layout");
            return {};
        }
        // Goes through failed() so that the reason is the decoder's own text.
        if (! decoder.readPixels (pixels.data, (size_t) pixels.lineStride))
            return failed();
    }
    // Tells code that reads this property that a JPEG never carried alpha.
    image.getProperties()->set ("originalImageHadAlpha", false);
    return image;
}

juce::Image ImageDecoder::decodePng (const void* data, size_t size, juce::String* whyNot, const juce::ImageType& type)
{
    ReaderState reader;
    if (! readPngHeader (reader, data, size, whyNot))
        return {};

    // In range because readPngHeader refused sizes of more than maxPixels.
    const auto width = (int) reader.image.width, height = (int) reader.image.height;

    // Straight into the image's own memory, in its byte order (B, G, R[, A] on this platform).
    const bool hasAlpha = (reader.image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    juce::Image image (hasAlpha ? juce::Image::ARGB : juce::Image::RGB, width, height, false, type);
    {
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
        if (pixels.pixelStride != (hasAlpha ? 4 : 3))
        {
            refuse (whyNot, "unexpected pixel layout");
            return {};
        }
        // Asking libpng for BGR or BGRA makes it convert any palette, grey or bit depth into the
        // image's byte order, writing rows lineStride bytes apart.
        reader.image.format = hasAlpha ? PNG_FORMAT_BGRA : PNG_FORMAT_BGR;
        if (png_image_finish_read (&reader.image, nullptr, pixels.data, pixels.lineStride, nullptr) == 0)
        {
            refuse (whyNot, "PNG: " + juce::String (reader.image.message));
            return {};
        }

        // libpng writes straight alpha, while ARGB images hold premultiplied colour, so each pixel
        // is converted. For example, alpha 128 with red 255 becomes red (255 * 129) >> 8 = 128.
        if (hasAlpha)
            for (int y = 0; y < height; ++y)
            {
                auto* pixel = reinterpret_cast<juce::PixelARGB*> (pixels.getLinePointer (y));
                for (int x = 0; x < width; ++x)
                    pixel[x].premultiply();
            }
    }
    // True whenever the header reported alpha, tRNS included, unlike decodeJpeg, which always sets
    // false.
    image.getProperties()->set ("originalImageHadAlpha", hasAlpha);
    return image;
}

std::unique_ptr<juce::XmlElement> ImageDecoder::readSvg (const void* data, size_t size, juce::String* whyNot,
                                                         juce::StringArray* removedPictures, juce::int64* pixelAllowance)
{
    // error holds the first refusal; each later step runs only while the tree exists and no error
    // has been set.
    juce::String error;
    juce::int64 pixels = 0;
    auto xml = GuardedXMLReader::parse (static_cast<const char*> (data), size, GuardedXMLReader::picture, &error);
    // A parse failure leaves xml null with the parser's message; a root other than svg is refused
    // before any check runs.
    if (xml != nullptr && ! xml->hasTagName ("svg"))
        error = "its root element is not \"svg\"";
    else if (xml != nullptr)
        error = SVGSizeCheck::check (*xml);
    if (xml != nullptr && error.isEmpty())
        error = SVGPictureCheck::check (*xml, &ImageDecoder::embeddedPicturePixels, &pixels);
    if (xml != nullptr && error.isEmpty() && pixelAllowance != nullptr && pixels > *pixelAllowance)
        error = "embedded pictures of " + juce::String (pixels) + " pixels, more than the " + juce::String (juce::jmax<juce::int64> (0, *pixelAllowance))
                + " its item's pictures may still take";
    if (xml == nullptr || error.isNotEmpty())
    {
        refuse (whyNot, error);
        return nullptr;
    }
    // Charged with the checked count before the pictures are rewritten, even if some are removed
    // afterwards.
    if (pixelAllowance != nullptr)
        *pixelAllowance -= pixels;

    // Both rewrites change the tree in place, and they run only on a tree that passed every check.
    makePathDataSafe (*xml);
    const auto removed = makeEmbeddedPicturesSafe (*xml);
    // Assigned only on success; on refusal removedPictures keeps whatever it held before.
    if (removedPictures != nullptr)
        *removedPictures = removed;
    return xml;
}

std::unique_ptr<juce::Drawable> ImageDecoder::decodeSvg (const void* data, size_t size, juce::String* whyNot,
                                                         juce::StringArray* removedPictures, juce::int64* pixelAllowance)
{
    const auto xml = readSvg (data, size, whyNot, removedPictures, pixelAllowance);
    if (xml == nullptr)
        return nullptr;
    return buildSvg (*xml, whyNot);
}

std::unique_ptr<juce::Drawable> ImageDecoder::buildSvg (const juce::XmlElement& svg, juce::String* whyNot)
{
    // createFromSVG giving null is the only refusal here.
    auto drawable = juce::Drawable::createFromSVG (svg);
    if (drawable == nullptr)
    {
        refuse (whyNot, "nothing to draw");
        return nullptr;
    }
    return drawable;
}

std::unique_ptr<juce::Drawable> ImageDecoder::createDrawable (const void* data, size_t size)
{
    // Bytes with a bitmap signature go only through decode with the platform type; a bitmap that
    // fails is never retried as SVG, and everything else is read as SVG.
    if (isPng (data, size) || JpegDecoder::isJpeg (data, size))
    {
        const auto image = decode (data, size);
        return image.isValid() ? std::make_unique<juce::DrawableImage> (image) : nullptr;
    }
    return decodeSvg (data, size);
}

juce::StringArray ImageDecoder::makeEmbeddedPicturesSafe (juce::XmlElement& svg)
{
    juce::StringArray removed;
    // A walk with a list of its own, not recursion: the document's depth is whatever the file
    // made it.
    std::vector<juce::XmlElement*> pending { &svg };
    // Children are popped from the back, so subtrees are visited in reverse order; each image
    // element is handled on its own, so the order does not change the result. An image element's
    // own children are never visited, because the element is kept or removed as a whole.
    while (! pending.empty())
    {
        auto* element = pending.back();
        pending.pop_back();

        for (auto* child = element->getFirstChildElement(); child != nullptr;)
        {
            // next is taken before removeChildElement can delete the child, so the walk can
            // continue after a removal.
            auto* next = child->getNextElement();
            if (! isImageElement (*child))
            {
                pending.push_back (child);
                child = next;
                continue;
            }

            // This default reason stands when the address is no base64 data address; decode
            // replaces it with its own reason when the bytes do not decode.
            juce::String whyNot ("not a picture embedded as base64 data");
            juce::Image picture;
            juce::MemoryOutputStream bytes;
            if (embeddedBytes (*child, bytes))
                picture = decode (bytes.getData(), bytes.getDataSize(), &whyNot);
            if (picture.isValid())
            {
                // The framework's reader scales the picture to the element's size, allocating
                // whatever that says.
                const auto placement = placementOf (*child, picture.getWidth(), picture.getHeight());
                // Counts the picture plus its scaled copy. For example, a 4000 x 4000 picture
                // (16000000 pixels) drawn at 8000 x 8000 adds 64000000, giving 80000000, which is
                // over maxPixels (67108864), so the picture is removed.
                const bool tooLarge = ! placement.fitsAnInt
                                      || (juce::int64) picture.getWidth() * picture.getHeight() + placement.scaledPixels > maxPixels;
                if (placement.empty || tooLarge)
                {
                    whyNot = placement.empty ? juce::String ("drawn at a width or height of 0")
                                             : "drawn at a size of more than " + juce::String (maxPixels) + " pixels";
                    picture = {};
                }
            }

            juce::MemoryOutputStream png;
            // If the framework's PNG writer fails on a decoded picture, the element is removed
            // under the default reason, since decode left whyNot unchanged.
            if (picture.isValid() && juce::PNGImageFormat().writeImageToStream (picture, png))
            {
                // The new address replaces the old one whatever its picture type, always as PNG.
                child->setAttribute ("xlink:href", "data:image/png;base64," + juce::Base64::toBase64 (png.getData(), png.getDataSize()));
            }
            else
            {
                removed.add (whyNot);
                // Passing true deletes the element as well as detaching it.
                element->removeChildElement (child, true);
            }
            child = next;
        }
    }
    return removed;
}

void ImageDecoder::makePathDataSafe (juce::XmlElement& svg)
{
    std::vector<juce::XmlElement*> pending { &svg };
    while (! pending.empty())
    {
        auto* element = pending.back();
        pending.pop_back();
        // Only elements named "path" that have a "d" attribute change; the comparison ignores the
        // namespace but not case. For example, "M0 0h" becomes "M0 0h;".
        if (element->getTagNameWithoutNamespace() == "path" && element->hasAttribute ("d"))
            element->setAttribute ("d", element->getStringAttribute ("d") + pathDataEnd);
        // Every child is pushed, including a path's own children, so nested paths are treated too.
        for (auto* child = element->getFirstChildElement(); child != nullptr; child = child->getNextElement())
            pending.push_back (child);
    }
}

juce::int64 ImageDecoder::embeddedPicturePixels (const juce::XmlElement& element)
{
    juce::MemoryOutputStream bytes;
    int width = 0, height = 0;
    // An element that is no image, has no base64 data address or has a header that does not read
    // costs 0.
    if (! isImageElement (element) || ! embeddedBytes (element, bytes) || ! readSize (bytes.getData(), bytes.getDataSize(), width, height))
        return 0;

    const auto placement = placementOf (element, width, height);
    if (placement.empty)
        return 0;
    // A side outside the int range costs maxPixels + 1, which alone is over the cap, so the
    // picture check refuses the document.
    if (! placement.fitsAnInt)
        return maxPixels + 1;
    // Capped at maxPixels + 1. For example, a 1000 x 1000 picture drawn at 2000 x 500 gives
    // 1000000 + 1000000 = 2000000.
    return juce::jmin (maxPixels + 1, (juce::int64) width * height + placement.scaledPixels);
}
