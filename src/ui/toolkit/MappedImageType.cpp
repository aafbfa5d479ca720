/*
 * Gives MappedImageType its pixel storage: each image's bytes come from MappedPages at
 * construction and go back to it when the pixel data is destroyed. Pixel stride follows the format
 * (3 for RGB, 4 for ARGB, 1 otherwise), and rows are padded to a multiple of 4 bytes. Drawing and
 * bitmap access both work directly on that one block.
 */
#include "ui/toolkit/MappedImageType.h"

#include "platform/MappedPages.h"

#include <cstring>

namespace
{
class MappedPixelData final : public juce::ImagePixelData
{
public:
    MappedPixelData (juce::Image::PixelFormat format, int w, int h)
        : juce::ImagePixelData (format, w, h),
          pixelStride (format == juce::Image::RGB ? 3 : (format == juce::Image::ARGB ? 4 : 1)),
          lineStride ((pixelStride * juce::jmax (1, w) + 3) & ~3),
          bytes ((size_t) lineStride * (size_t) juce::jmax (1, h))
    {
        // Fresh pages read as zeros: clearing is free.
        pixels = static_cast<juce::uint8*> (MappedPages::take (bytes));
    }

    ~MappedPixelData() override { MappedPages::give (pixels, bytes); }

    std::unique_ptr<juce::LowLevelGraphicsContext> createLowLevelContext() override
    {
        // A context draws into these pixels, so listeners hear of the change before it is handed
        // out.
        sendDataChangeMessage();
        return std::make_unique<juce::LowLevelGraphicsSoftwareRenderer> (juce::Image (*this));
    }

    void initialiseBitmapData (juce::Image::BitmapData& bitmap, int x, int y, juce::Image::BitmapData::ReadWriteMode mode) override
    {
        // For ARGB with 16-byte rows, pixel (2, 1) starts at 2*4 + 1*16 = 24; size is what is left
        // of the block from there.
        const auto offset = (size_t) x * (size_t) pixelStride + (size_t) y * (size_t) lineStride;
        bitmap.data = pixels + offset;
        bitmap.size = bytes - offset;
        bitmap.pixelFormat = pixelFormat;
        bitmap.lineStride = lineStride;
        bitmap.pixelStride = pixelStride;
        // Only writable access counts as a change; read-only views notify no one.
        if (mode != juce::Image::BitmapData::readOnly)
            sendDataChangeMessage();
    }

    Ptr clone() override
    {
        auto* copy = new MappedPixelData (pixelFormat, width, height);
        std::memcpy (copy->pixels, pixels, bytes);
        return *copy;
    }

    std::unique_ptr<juce::ImageType> createType() const override { return std::make_unique<MappedImageType>(); }

private:
    const int pixelStride, lineStride;
    const size_t bytes;
    juce::uint8* pixels = nullptr;
};
}

juce::ImagePixelData::Ptr MappedImageType::create (juce::Image::PixelFormat format, int width, int height, bool) const
{
    return *new MappedPixelData (format, width, height);
}

int MappedImageType::getTypeID() const
{
    // Apart from the framework's own types (software 2, native 1, OpenGL 3).
    return 0x4d415050;
}
