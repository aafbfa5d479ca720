#pragma once

#include <juce_graphics/juce_graphics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/**
    A graphics context that draws nothing and counts what the framework's software renderer
    would do for the same calls: the edge points of every path it fills or clips to (each line
    of a path adds a point to the rendering table for every row it crosses, and up to 256 a row
    when it runs nearly level), and the pixels it fills, blends or composes. The renderer has no
    bound of its own on either, and a vector picture drawn to a tile or at its own size set them
    by numbers in its file: 1,000 lines a million units long in a 7 KB picture took 0.7 s and 365
    MB each time it was drawn, 1,000 filled curves of a million units 0.15 s, a one-pixel
    picture scaled a thousandfold and drawn 1,000 times took 12 s, 520 letters of a font a
    hundred thousand units high 0.5 s and 370 MB, and 100,000 stroked lines 1.5 to 4.5 s.

    check draws a drawable into such a context the two ways the editor draws a picture,
    stretched into a tile and at its own size, both at display scale 2, and refuses it when
    either would cost more than maximumEdgePoints points or maximumPixels pixels (a pixel of an
    embedded picture counts 4, of a gradient 2). At the rates measured here (20 to 30 ns and up
    to 14 bytes a point as counted, 1 to 5 ns a pixel) a drawing within both takes at most some
    0.25 s and 115 MB. The built-in pictures cost at most 54,000 points and 100,000 pixels; an
    illustration of the big picture view's size (1096 x 360) with 300 stroked shapes of curves,
    gradients and a dashed grid 6.2 million points and 32 million pixels.

    Counts err on the costly side: a clip is its bounding box, curves are cut as finely as
    their largest second difference asks, and a glyph drawn through the renderer's glyph cache
    is counted at its full size.

    Thread contract: one object per count, used by one thread; check may run on any thread but
    the audio thread (it paints the drawable's components as an offscreen draw does: parts of a
    drawable on no desktop, which assert no lock and reach nothing outside it), except for a
    drawable with text, whose layout and glyphs come from the framework's process-wide
    typefaces (see ImageDecoder's thread contract).
*/
class DrawingWorkCounter : public juce::LowLevelGraphicsContext
{
public:
    static constexpr double maximumEdgePoints = 8.0 * 1024 * 1024;
    static constexpr double maximumPixels = 128.0 * 1024 * 1024;

    /** The largest area the editor stretches a picture into, in logical pixels: a content tile
        (combo boxes' icons are smaller). Every other picture is drawn at its own size, within
        the editor's window. */
    static constexpr int stretchedWidth = 168, stretchedHeight = 72;
    static constexpr int windowWidth = 1096, windowHeight = 632;
    static constexpr float displayScale = 2.0f;

    /** Component bounds beyond this many pixels are past what the framework's integer bounds
        arithmetic holds: a drawing with such a part is refused. */
    static constexpr int largestBounds = 1 << 28;

    /** Empty when drawing the drawable stays within the bounds; otherwise what is wrong. */
    static juce::String check (const juce::Drawable& drawable);

    /** A context whose device is the given area of pixels. */
    explicit DrawingWorkCounter (juce::Rectangle<int> device);

    double getEdgePoints() const noexcept { return edgePoints; }
    double getPixels() const noexcept { return pixels; }

    bool isVectorDevice() const override { return false; }
    void setOrigin (juce::Point<int>) override;
    void addTransform (const juce::AffineTransform&) override;
    float getPhysicalPixelScaleFactor() override;
    bool clipToRectangle (const juce::Rectangle<int>&) override;
    bool clipToRectangleList (const juce::RectangleList<int>&) override;
    void excludeClipRectangle (const juce::Rectangle<int>&) override {}
    void clipToPath (const juce::Path&, const juce::AffineTransform&) override;
    void clipToImageAlpha (const juce::Image&, const juce::AffineTransform&) override;
    bool clipRegionIntersects (const juce::Rectangle<int>&) override;
    juce::Rectangle<int> getClipBounds() const override;
    bool isClipEmpty() const override;
    void saveState() override;
    void restoreState() override;
    void beginTransparencyLayer (float opacity) override;
    void endTransparencyLayer() override;
    void setFill (const juce::FillType&) override;
    void setOpacity (float) override {}
    void setInterpolationQuality (juce::Graphics::ResamplingQuality) override {}
    void fillRect (const juce::Rectangle<int>&, bool replaceExistingContents) override;
    void fillRect (const juce::Rectangle<float>&) override;
    void fillRectList (const juce::RectangleList<float>&) override;
    void fillPath (const juce::Path&, const juce::AffineTransform&) override;
    void drawImage (const juce::Image&, const juce::AffineTransform&) override;
    void drawLine (const juce::Line<float>&) override;
    void setFont (const juce::Font&) override;
    const juce::Font& getFont() override;
    void drawGlyph (int glyphNumber, const juce::AffineTransform&) override;

private:
    struct State
    {
        juce::AffineTransform transform;
        /** The clip's bounding box in device pixels. */
        juce::Rectangle<float> clip;
        juce::Font font;
        juce::FillType fill;
    };

    juce::Rectangle<float> deviceBounds (juce::Rectangle<float> area, const juce::AffineTransform& userToDevice) const;
    void countFill (juce::Rectangle<float> deviceArea, double weight);
    void countPath (const juce::Path& path, const juce::AffineTransform& userToDevice, juce::Rectangle<float> rows);
    double segmentPoints (double x0, double y0, double x1, double y1, juce::Rectangle<float> rows) const;

    State current;
    std::vector<State> saved;
    double edgePoints = 0;
    double pixels = 0;
};
