#include "ui/toolkit/AKImage.h"

AKImage::AKImage (std::shared_ptr<juce::Drawable> vectorPicture)
    : vector (1), drawable (std::move (vectorPicture))
{
}

AKImage::AKImage (const std::map<float, juce::Image>* bitmapSet)
    : vector (0), bitmaps (bitmapSet)
{
}
