/*
 * Implements the picture handle. A vector handle reports the size of its drawable. A bitmap handle
 * picks, from its scale-keyed set, the bitmap that fits the context's physical pixel scale. It
 * then maps logical source rectangles into that bitmap's pixels. Size queries and drawing both go
 * through getLogicalBitmapSize and getBitmapForScale.
 */
#include "ui/toolkit/AKImage.h"

AKImage::AKImage (std::shared_ptr<juce::Drawable> vectorPicture)
    : vector (1), drawable (std::move (vectorPicture))
{
}

AKImage::AKImage (std::shared_ptr<const BitmapSet> bitmapSet)
    : vector (0), bitmaps (std::move (bitmapSet))
{
}

// The aliasing constructor with an empty owner stores the pointer with no control block: get()
// returns it and nothing is ever freed, so the set must outlive the handle.
AKImage::AKImage (const BitmapSet* bitmapSet)
    : vector (0), bitmaps (std::shared_ptr<const BitmapSet>(), bitmapSet) // shares no ownership
{
}

juce::Point<float> AKImage::vectorSize() const
{
    if (drawable == nullptr)
        return {};
    // An SVG becomes a composite whose bounding box is its own content area; any other drawable
    // (a bitmap that came in under a vector picture's name) is as large as what it draws.
    if (auto* composite = dynamic_cast<juce::DrawableComposite*> (drawable.get()))
    {
        const auto box = composite->getBoundingBox();
        return { box.topLeft.getDistanceFrom (box.topRight), box.topLeft.getDistanceFrom (box.bottomLeft) };
    }
    const auto bounds = drawable->getDrawableBounds();
    return { bounds.getWidth(), bounds.getHeight() };
}

float AKImage::getWidth() const
{
    if (vector != 0)
        return vectorSize().x;
    return bitmaps != nullptr ? (float) getLogicalBitmapSize (*bitmaps).x : 0.0f;
}

float AKImage::getHeight() const
{
    if (vector != 0)
        return vectorSize().y;
    return bitmaps != nullptr ? (float) getLogicalBitmapSize (*bitmaps).y : 0.0f;
}

juce::Image AKImage::getBitmapForScale (const BitmapSet& set, float& scale)
{
    if (set.empty())
        return {};
    // lower_bound finds the first key not below the request. With keys 1 and 2, scale 1.5 picks 2;
    // scale 3 falls past the end and takes 2, the largest.
    auto chosen = set.lower_bound (scale);
    if (chosen == set.end())
        chosen = std::prev (set.end());
    scale = chosen->first;
    return chosen->second;
}

juce::Point<int> AKImage::getLogicalBitmapSize (const BitmapSet& set)
{
    if (set.empty())
        return {};
    if (auto exact = set.find (1.0f); exact != set.end())
        return { exact->second.getWidth(), exact->second.getHeight() };
    // Without a scale-1 entry, the smallest scale's bitmap is divided down: a 300-pixel width at
    // scale 2 gives 150.
    const auto& [scale, image] = *set.begin();
    return { (int) ((float) image.getWidth() / scale), (int) ((float) image.getHeight() / scale) };
}

void AKImage::drawBitmap (juce::Graphics& g, const BitmapSet* set, const juce::Rectangle<int>& area)
{
    drawBitmapRegion (g, set, area, area);
}

void AKImage::drawBitmapRegion (juce::Graphics& g, const BitmapSet* set, const juce::Rectangle<int>& destination,
                                const juce::Rectangle<int>& source)
{
    if (set == nullptr)
        return;
    // scale goes in as the context's factor and comes back as the chosen bitmap's own scale.
    // Source coordinates are therefore converted with the density of the bitmap actually drawn.
    float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto image = getBitmapForScale (*set, scale);
    if (! image.isValid())
        return;
    // Truncates: logical 33 at scale 1.5 becomes pixel 49.
    const auto scaled = [scale] (int logical) { return (int) ((float) logical * scale); };
    g.drawImage (image, destination.getX(), destination.getY(), destination.getWidth(), destination.getHeight(),
                 scaled (source.getX()), scaled (source.getY()), scaled (source.getWidth()), scaled (source.getHeight()));
}
