#include "ui/toolkit/ImageDecoder.h"

#include <png.h>

#include <cstring>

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

juce::Image ImageDecoder::decode (const void* data, size_t size)
{
    if (data == nullptr || size == 0)
        return {};
    if (isPng (data, size))
        return decodePng (data, size);
    return juce::ImageFileFormat::loadFrom (data, size);
}

juce::Image ImageDecoder::loadFrom (const juce::File& file)
{
    juce::MemoryBlock bytes;
    if (! file.existsAsFile() || ! file.loadFileAsData (bytes))
        return {};
    return decode (bytes.getData(), bytes.getSize());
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
