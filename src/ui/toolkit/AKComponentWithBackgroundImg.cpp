/*
 * Shows one AKImage as a panel's background. Setting a picture sizes the panel to it and repaints.
 * paint draws a vector picture through its drawable, and a bitmap picture through AKImage's
 * scale-aware region drawing.
 */
#include "ui/toolkit/AKComponentWithBackgroundImg.h"

AKComponentWithBackgroundImg::AKComponentWithBackgroundImg (std::shared_ptr<AKImage> image)
{
    if (image != nullptr)
        setBackgroundImage (std::move (image));
}

void AKComponentWithBackgroundImg::setBackgroundImage (std::shared_ptr<AKImage> image)
{
    backgroundImage = std::move (image);
    if (backgroundImage != nullptr)
    {
        const auto bounds = backgroundImage->getBounds();
        setSize (juce::roundToInt (bounds.getWidth()), juce::roundToInt (bounds.getHeight()));
    }
    repaint();
}

void AKComponentWithBackgroundImg::paint (juce::Graphics& g)
{
    if (backgroundImage == nullptr)
        return;
    if (backgroundImage->isVector() != 0)
    {
        if (auto drawable = backgroundImage->getDrawable())
            drawable->draw (g, 1.0f);
        return;
    }
    // The same logical rectangle is used as source and destination, so the bitmap is drawn
    // unscaled from the top-left corner and clipped to the panel's current size.
    const juce::Rectangle<int> area (0, 0, getWidth(), getHeight());
    AKImage::drawBitmapRegion (g, backgroundImage->getBitmaps(), area, area);
}
