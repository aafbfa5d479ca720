#include "ui/toolkit/SvgPictureRenderer.h"

#include "ui/toolkit/AKImage.h"
#include "ui/toolkit/ImageDecoder.h"
#include "ui/toolkit/MRImagesContainer.h"
#include "ui/toolkit/PictureReaderReply.h"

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
        juce::MemoryOutputStream png;
        if (! juce::PNGImageFormat().writeImageToStream (image, png))
            return refuse ("its bitmap at scale " + juce::String (scale) + " could not be written");
        bitmaps.push_back ({ scale, std::string (static_cast<const char*> (png.getData()), png.getDataSize()) });
    }
    return PictureReaderReply::encode (bitmaps, { removed.size(), removed[0] });
}
} // namespace SvgPictureRenderer
