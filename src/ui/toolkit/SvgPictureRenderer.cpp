#include "ui/toolkit/SvgPictureRenderer.h"

#include "ui/toolkit/AKImage.h"
#include "ui/toolkit/ImageDecoder.h"
#include "ui/toolkit/MRImagesContainer.h"
#include "ui/toolkit/PictureReaderReply.h"

#include <png.h>

#include <vector>

namespace
{
/** The bitmap as PNG, written for speed rather than size: the reply goes through a pipe into
    the host, which decodes it once (and keeps it in its cache). Its alpha is undone from the
    framework's premultiplied pixels as the framework's own PNG writer undoes it, so the host
    decodes the same pixels. Empty when it could not be written. */
std::string fastPng (const juce::Image& image)
{
    const int width = image.getWidth(), height = image.getHeight();
    std::vector<png_byte> straight ((size_t) width * (size_t) height * 4);
    {
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
        auto* out = straight.data();
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                auto pixel = *reinterpret_cast<const juce::PixelARGB*> (pixels.getPixelPointer (x, y));
                pixel.unpremultiply();
                *out++ = pixel.getBlue();
                *out++ = pixel.getGreen();
                *out++ = pixel.getRed();
                *out++ = pixel.getAlpha();
            }
    }

    png_image png {};
    png.version = PNG_IMAGE_VERSION;
    png.width = (png_uint_32) width;
    png.height = (png_uint_32) height;
    png.format = PNG_FORMAT_BGRA;
    png.flags = PNG_IMAGE_FLAG_FAST;
    std::string encoded (PNG_IMAGE_PNG_SIZE_MAX (png), '\0');
    png_alloc_size_t written = encoded.size();
    if (png_image_write_to_memory (&png, encoded.data(), &written, 0, straight.data(), 0, nullptr) == 0)
    {
        png_image_free (&png);
        return {};
    }
    encoded.resize ((size_t) written);
    return encoded;
}
} // namespace

namespace SvgPictureRenderer
{
std::string render (const void* data, size_t size, juce::String* whyNot)
{
    const auto refuse = [whyNot] (const juce::String& why) {
        if (whyNot != nullptr)
            *whyNot = why;
        return std::string();
    };

    auto allowance = MRImagesContainer::itemPixelBudget;
    juce::String error;
    juce::StringArray removed;
    const std::shared_ptr<juce::Drawable> drawable = ImageDecoder::decodeSvg (data, size, &error, &removed, &allowance);
    if (drawable == nullptr)
        return refuse (error);

    // The size the editor gives a component that shows the picture (AKComponentWithBackgroundImg).
    const AKImage picture (drawable);
    const int width = juce::roundToInt (picture.getWidth());
    const int height = juce::roundToInt (picture.getHeight());
    if (width < 1 || height < 1)
        return refuse ("its size is " + juce::String (picture.getWidth()) + " x " + juce::String (picture.getHeight()));
    juce::int64 pixels = 0;
    for (const int scale : PictureReaderReply::scales)
        pixels += (juce::int64) width * height * scale * scale;
    if (pixels > allowance)
        return refuse ("at " + juce::String (width) + " x " + juce::String (height) + " its bitmaps would take " + juce::String (pixels)
                       + " pixels, more than its item's pictures may");

    std::vector<PictureReaderReply::Bitmap> bitmaps;
    for (const int scale : PictureReaderReply::scales)
    {
        juce::Image image (juce::Image::ARGB, width * scale, height * scale, true);
        {
            juce::Graphics g (image);
            g.addTransform (juce::AffineTransform::scale ((float) scale));
            drawable->draw (g, 1.0f);
        }
        auto png = fastPng (image);
        if (png.empty())
            return refuse ("its bitmap at scale " + juce::String (scale) + " could not be written");
        bitmaps.push_back ({ scale, std::move (png) });
    }
    return PictureReaderReply::encode (bitmaps, { removed.size(), removed[0] });
}
} // namespace SvgPictureRenderer
