#include "ui/toolkit/ImageDecoder.h"

#include "platform/RegularFileInputStream.h"
#include "processor/foundation/LogList.h"
#include "ui/toolkit/JpegDecoder.h"

#include <png.h>

#include <cstring>
#include <vector>

namespace
{

/** Frees libpng's reader state however the decode ends. */
struct ReaderState
{
    png_image image {};
    ReaderState() { image.version = PNG_IMAGE_VERSION; }
    ~ReaderState() { png_image_free (&image); }
};

}

bool ImageDecoder::isPng (const void* data, size_t size)
{
    static const unsigned char signature[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    return data != nullptr && size >= sizeof (signature) && std::memcmp (data, signature, sizeof (signature)) == 0;
}

juce::Image ImageDecoder::decode (const void* data, size_t size, juce::String* whyNot)
{
    auto refuse = [whyNot] (const char* reason) {
        if (whyNot != nullptr)
            *whyNot = reason;
        return juce::Image();
    };

    if (data == nullptr || size == 0)
        return refuse ("no data");
    if (JpegDecoder::isJpeg (data, size))
        return decodeJpeg (data, size, whyNot);

    auto image = isPng (data, size) ? decodePng (data, size) : juce::ImageFileFormat::loadFrom (data, size);
    if (! image.isValid())
        return refuse ("not a picture that can be decoded");
    return image;
}

juce::Image ImageDecoder::loadFrom (const juce::File& file)
{
    juce::MemoryBlock bytes;
    switch (RegularFileInputStream::readWhole (file, maximumFileSize, bytes))
    {
        case RegularFileInputStream::Outcome::ok:
            break;
        case RegularFileInputStream::Outcome::notRegular:
            if (file.exists() && ! file.isDirectory())
                addLogMessage ("Not a regular file, not read: " + file.getFullPathName());
            return {};
        case RegularFileInputStream::Outcome::tooLarge:
            addLogMessage ("Picture file too large, not read: " + file.getFullPathName());
            return {};
        case RegularFileInputStream::Outcome::readFailed:
            addLogMessage ("Could not read the picture " + file.getFullPathName());
            return {};
    }

    juce::String whyNot;
    auto image = decode (bytes.getData(), bytes.getSize(), &whyNot);
    if (! image.isValid())
        addLogMessage ("Could not decode the picture " + file.getFullPathName() + ": " + whyNot);
    return image;
}

juce::Image ImageDecoder::decodeJpeg (const void* data, size_t size, juce::String* whyNot)
{
    JpegDecoder decoder (data, size);
    auto refuse = [&decoder, whyNot] {
        if (whyNot != nullptr)
            *whyNot = juce::String::fromUTF8 (decoder.getFailure());
        return juce::Image();
    };

    if (! decoder.readHeader())
        return refuse();

    // Straight into the image's own memory, in its byte order (B, G, R on this platform).
    juce::Image image (juce::Image::RGB, decoder.getWidth(), decoder.getHeight(), false);
    {
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
        if (pixels.pixelStride != 3)
        {
            if (whyNot != nullptr)
                *whyNot = "unexpected pixel layout";
            return {};
        }
        if (! decoder.readPixels (pixels.data, (size_t) pixels.lineStride))
            return refuse();
    }
    image.getProperties()->set ("originalImageHadAlpha", false);
    return image;
}

void ImageDecoder::makeEmbeddedPicturesSafe (juce::XmlElement& svg)
{
    // A walk with a list of its own, not recursion: the document's depth is whatever the file
    // made it.
    std::vector<juce::XmlElement*> pending { &svg };
    while (! pending.empty())
    {
        auto* element = pending.back();
        pending.pop_back();

        for (auto* child = element->getFirstChildElement(); child != nullptr;)
        {
            auto* next = child->getNextElement();
            if (! child->hasTagNameIgnoringNamespace ("image"))
            {
                pending.push_back (child);
                child = next;
                continue;
            }

            // A link to a file would be read by the framework as it stands: a pipe or a device
            // blocks the editor, and pictures of ours never link files.
            const auto link = child->getStringAttribute ("xlink:href");
            juce::Image picture;
            if (link.startsWith ("data:") && link.upToFirstOccurrenceOf (",", false, false).endsWithIgnoreCase (";base64"))
            {
                juce::MemoryOutputStream bytes;
                if (juce::Base64::convertFromBase64 (bytes, link.fromFirstOccurrenceOf (",", false, false).removeCharacters ("\t\n\r ")))
                    picture = decode (bytes.getData(), bytes.getDataSize());
            }

            juce::MemoryOutputStream png;
            if (picture.isValid() && juce::PNGImageFormat().writeImageToStream (picture, png))
                child->setAttribute ("xlink:href", "data:image/png;base64," + juce::Base64::toBase64 (png.getData(), png.getDataSize()));
            else
                element->removeChildElement (child, true);
            child = next;
        }
    }
}

juce::Image ImageDecoder::decodePng (const void* data, size_t size)
{
    ReaderState reader;
    if (png_image_begin_read_from_memory (&reader.image, data, size) == 0)
        return {};

    const auto width = (int) reader.image.width, height = (int) reader.image.height;
    if (width <= 0 || height <= 0 || (juce::int64) width * height > maxPixels)
        return {};

    // Straight into the image's own memory, in its byte order (B, G, R[, A] on this platform).
    const bool hasAlpha = (reader.image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    juce::Image image (hasAlpha ? juce::Image::ARGB : juce::Image::RGB, width, height, false);
    {
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
        if (pixels.pixelStride != (hasAlpha ? 4 : 3))
            return {};
        reader.image.format = hasAlpha ? PNG_FORMAT_BGRA : PNG_FORMAT_BGR;
        if (png_image_finish_read (&reader.image, nullptr, pixels.data, pixels.lineStride, nullptr) == 0)
            return {};

        if (hasAlpha)
            for (int y = 0; y < height; ++y)
            {
                auto* pixel = reinterpret_cast<juce::PixelARGB*> (pixels.getLinePointer (y));
                for (int x = 0; x < width; ++x)
                    pixel[x].premultiply();
            }
    }
    image.getProperties()->set ("originalImageHadAlpha", hasAlpha);
    return image;
}
