#pragma once

#include <juce_graphics/juce_graphics.h>

#include <memory>

/**
    Images whose pixels live in memory mapped for them alone, given back to the system the
    moment the image goes. The allocator keeps the large blocks of freed pictures for reuse in
    the arena of the thread that freed them: pictures decoded on several reading threads, or
    decoded and dropped again and again as the editor scrolls, would leave the process holding
    far more than the pictures it still has. Pixels are laid out as the framework's software
    images lay them out, and draw the same.

    Thread contract: as juce::Image; any thread but the audio thread makes one.
*/
class MappedImageType final : public juce::ImageType
{
public:
    juce::ImagePixelData::Ptr create (juce::Image::PixelFormat format, int width, int height, bool clearImage) const override;
    int getTypeID() const override;
};
