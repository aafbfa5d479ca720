#pragma once

#include <juce_graphics/juce_graphics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <memory>

/**
    A handle to one picture of an MRImagesContainer: either a vector picture (a drawable it
    shares) or the container's set of bitmaps of one picture at several display scales, which it
    only refers to. A bitmap handle stays valid while its container lives, since sets handed out
    are never removed.

    Thread contract: no state of its own beyond the two pointers; read it on the thread that
    reads the container.
*/
class AKImage
{
public:
    explicit AKImage (std::shared_ptr<juce::Drawable> vectorPicture);
    explicit AKImage (const std::map<float, juce::Image>* bitmapSet);

    int isVector() const noexcept { return vector; }
    std::shared_ptr<juce::Drawable> getDrawable() const { return drawable; }
    const std::map<float, juce::Image>* getBitmaps() const noexcept { return bitmaps; }

private:
    int vector = 0;
    std::shared_ptr<juce::Drawable> drawable;
    const std::map<float, juce::Image>* bitmaps = nullptr;
};
