#pragma once

#include <juce_graphics/juce_graphics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <memory>

/**
    A handle to one picture of an MRImagesContainer: either a vector picture (a drawable it
    shares) or one picture's bitmaps at several display scales. A bitmap handle holds the set it
    was given: a later load that replaces the container's set leaves this handle drawing the
    bitmaps it had, and pixels are shared, never copied.

    The display scale reaches the drawing operations only through the graphics context: its
    physical pixel scale (display scale times any host or snapshot scaling) picks the bitmap.

    Thread contract: immutable after construction, so any thread may read it; drawing happens
    on the message thread.
*/
class AKImage
{
public:
    /** Bitmaps of one picture by display scale, ascending. */
    using BitmapSet = std::map<float, juce::Image>;

    explicit AKImage (std::shared_ptr<juce::Drawable> vectorPicture);
    /** A bitmap picture that keeps its set alive. */
    explicit AKImage (std::shared_ptr<const BitmapSet> bitmapSet);
    /** A bitmap picture of a set its owner keeps alive for as long as the handle is used. */
    explicit AKImage (const BitmapSet* bitmapSet);

    int isVector() const noexcept { return vector; }
    std::shared_ptr<juce::Drawable> getDrawable() const { return drawable; }
    const BitmapSet* getBitmaps() const noexcept { return bitmaps.get(); }

    /** A vector picture's size is the size of its content area (the SVG's own box); a bitmap
        picture's its logical size. */
    float getWidth() const;
    float getHeight() const;
    juce::Rectangle<float> getBounds() const { return { 0.0f, 0.0f, getWidth(), getHeight() }; }

    /** The first bitmap whose scale is at least the requested one, else the largest; `scale`
        becomes the chosen bitmap's. An empty set gives a null image and leaves `scale` alone. */
    static juce::Image getBitmapForScale (const BitmapSet& bitmaps, float& scale);

    /** The size at display scale 1: the scale-1 bitmap's, else the smallest-scale bitmap's
        divided by its scale (truncated); (0, 0) for an empty set. */
    static juce::Point<int> getLogicalBitmapSize (const BitmapSet& bitmaps);

    /** Draws the bitmap for the context's physical pixel scale into the area, taking the same
        area of the picture (the picture is laid out from the component's origin). */
    static void drawBitmap (juce::Graphics& g, const BitmapSet* bitmaps, const juce::Rectangle<int>& area);

    /** Draws the source rectangle (logical units of the picture, for instance one frame of a
        strip) into the destination, from the bitmap for the context's physical pixel scale. */
    static void drawBitmapRegion (juce::Graphics& g, const BitmapSet* bitmaps, const juce::Rectangle<int>& destination,
                                  const juce::Rectangle<int>& source);

private:
    juce::Point<float> vectorSize() const;

    int vector = 0;
    std::shared_ptr<juce::Drawable> drawable;
    std::shared_ptr<const BitmapSet> bitmaps;
};
