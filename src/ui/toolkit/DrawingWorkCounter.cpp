/*
 * Estimates, without drawing, what the software renderer would spend on a drawable. The context
 * keeps only a transform, a bounding-box clip, a font and a fill, and adds to edgePoints and
 * pixels as calls arrive. check first refuses drawables whose component bounds pass largestBounds.
 * It then draws the drawable twice into fresh counters at display scale and keeps the larger of
 * each count. Shapes are mapped to device bounds through deviceBounds, which clamps to farAway.
 * Path calls go through countPath, which sums segmentPoints per line plus points per flattened
 * curve; fills go through countFill, which weights gradients and images.
 */
#include "ui/toolkit/DrawingWorkCounter.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
/** The renderer's tolerance when it flattens a path into its rendering table
    (Path::defaultToleranceForMeasurement, the flattening iterator's default). */
constexpr double flatteningTolerance = 0.6;

/** Pixels of an embedded picture cost more than filled ones: each is resampled. */
constexpr double imageWeight = 4.0;
// A gradient fill's pixels count twice, on top of its colour table's entries.
constexpr double gradientWeight = 2.0;

/** How many line segments a curve becomes: halved while a quarter of its largest second
    difference lies beyond the tolerance. */
double flattenedPieces (double secondDifference, double tolerance)
{
    // A non-finite difference counts as the most pieces, so such a curve exceeds
    // maximumEdgePoints.
    if (! std::isfinite (secondDifference))
        return 1e18;
    // For example, a difference of 100 gives errors 25, 6.25, 1.5625, then 0.39, below 0.6, ending
    // at 8 pieces.
    double pieces = 1, error = secondDifference / 4;
    // pieces < 1e18 bounds the loop for huge finite differences.
    while (error > tolerance && pieces < 1e18)
    {
        error /= 4;
        pieces *= 2;
    }
    return pieces;
}

double secondDifference (juce::Point<double> a, juce::Point<double> b, juce::Point<double> c)
{
    // |a - 2b + c| is zero for evenly spaced points on a line; (0,0), (1,1), (2,0) give 2.
    return (a - b * 2.0 + c).getDistanceFromOrigin();
}

juce::Point<double> apply (const juce::AffineTransform& t, float x, float y)
{
    const auto dx = (double) x, dy = (double) y;
    // Computed in double, so huge coordinates under a large scale stay finite longer than in
    // float.
    return { t.mat00 * dx + t.mat01 * dy + t.mat02, t.mat10 * dx + t.mat11 * dy + t.mat12 };
}

// An empty or negative-sized rectangle, as an empty intersection can give, counts no pixels.
double area (juce::Rectangle<float> r) { return r.isEmpty() ? 0.0 : (double) r.getWidth() * (double) r.getHeight(); }

/** Far beyond any device, and within an int's range. */
constexpr float farAway = (float) (1 << 29);
} // namespace

namespace
{
/** Whether every part of a drawing lies where the framework's integer bounds hold. */
bool boundsHold (const juce::Component& part)
{
    const auto b = part.getBounds();
    const auto limit = DrawingWorkCounter::largestBounds;
    // Casts to int64 before abs, so the most negative int is handled; negative sizes also fail.
    if (std::abs ((juce::int64) b.getX()) > limit || std::abs ((juce::int64) b.getY()) > limit || b.getWidth() > limit || b.getHeight() > limit
        || b.getWidth() < 0 || b.getHeight() < 0)
        return false;
    // Every descendant component is checked as well.
    for (const auto* child : part.getChildren())
        if (! boundsHold (*child))
            return false;
    return true;
}
}

juce::String DrawingWorkCounter::check (const juce::Drawable& drawable)
{
    if (! boundsHold (drawable))
        return "parts beyond " + juce::String (largestBounds) + " pixels, past the framework's integer bounds";

    // The device is the editor window in physical pixels: 1096 x 632 at scale 2 gives 2192 x 1264.
    const juce::Rectangle<int> window (0, 0, juce::roundToInt ((float) windowWidth * displayScale), juce::roundToInt ((float) windowHeight * displayScale));
    double points = 0, drawn = 0;
    // Each draw gets a fresh counter, and the larger count of each kind is kept rather than their
    // sum, since each way of drawing is checked on its own.
    const auto measure = [&] (auto&& draw) {
        DrawingWorkCounter counter (window);
        juce::Graphics g (counter);
        g.addTransform (juce::AffineTransform::scale (displayScale));
        draw (g);
        points = std::max (points, counter.edgePoints);
        drawn = std::max (drawn, counter.pixels);
    };
    // Stretched into a tile; at its own size, as the big picture views and the controls show one.
    measure ([&drawable] (juce::Graphics& g) {
        // The tile of 168 x 72 logical pixels becomes 336 x 144 device pixels under the scale.
        g.reduceClipRegion (0, 0, stretchedWidth, stretchedHeight);
        drawable.drawWithin (g, { 0.0f, 0.0f, (float) stretchedWidth, (float) stretchedHeight }, juce::RectanglePlacement::stretchToFit, 1.0f);
    });
    measure ([&drawable] (juce::Graphics& g) { drawable.draw (g, 1.0f); });

    // Written as ! (<=) so that a NaN count is refused too.
    if (! (points <= maximumEdgePoints))
        return "a drawing of more than " + juce::String ((juce::int64) maximumEdgePoints) + " edge points";
    if (! (drawn <= maximumPixels))
        return "a drawing of more than " + juce::String ((juce::int64) maximumPixels) + " pixels";
    return {};
}

DrawingWorkCounter::DrawingWorkCounter (juce::Rectangle<int> device)
{
    // The clip starts as the whole device, and the transform as identity.
    current.clip = device.toFloat();
}

void DrawingWorkCounter::setOrigin (juce::Point<int> origin)
{
    // The shift applies before the existing transform, as addTransform's does.
    current.transform = juce::AffineTransform::translation ((float) origin.x, (float) origin.y).followedBy (current.transform);
}

void DrawingWorkCounter::addTransform (const juce::AffineTransform& t)
{
    current.transform = t.followedBy (current.transform);
}

float DrawingWorkCounter::getPhysicalPixelScaleFactor()
{
    // For example, a uniform scale of 2 gives 2, and a 2 x 8 stretch gives 4.
    return std::sqrt (std::abs (current.transform.getDeterminant()));
}

juce::Rectangle<float> DrawingWorkCounter::deviceBounds (juce::Rectangle<float> r, const juce::AffineTransform& t) const
{
    // All four corners are mapped, since a rotation or skew can put any of them at an extreme.
    const juce::Point<double> corners[] = { apply (t, r.getX(), r.getY()), apply (t, r.getRight(), r.getY()),
                                            apply (t, r.getX(), r.getBottom()), apply (t, r.getRight(), r.getBottom()) };
    double left = corners[0].x, right = left, top = corners[0].y, bottom = top;
    for (const auto& c : corners)
    {
        // A non-finite corner makes the bounds span the whole far range, the costliest case.
        if (! (std::isfinite (c.x) && std::isfinite (c.y)))
            return { -farAway, -farAway, 2 * farAway, 2 * farAway };
        left = std::min (left, c.x);
        right = std::max (right, c.x);
        top = std::min (top, c.y);
        bottom = std::max (bottom, c.y);
    }
    // Clamping to farAway keeps later float arithmetic and int conversions in range.
    const auto limit = [] (double v) { return (float) juce::jlimit (-(double) farAway, (double) farAway, v); };
    return juce::Rectangle<float>::leftTopRightBottom (limit (left), limit (top), limit (right), limit (bottom));
}

bool DrawingWorkCounter::clipToRectangle (const juce::Rectangle<int>& r)
{
    // Only the bounding box of the rectangle's device image is kept, so a rotated clip counts
    // larger than it is.
    current.clip = current.clip.getIntersection (deviceBounds (r.toFloat(), current.transform));
    return ! isClipEmpty();
}

bool DrawingWorkCounter::clipToRectangleList (const juce::RectangleList<int>& list)
{
    // The list is taken as its overall bounds.
    current.clip = current.clip.getIntersection (deviceBounds (list.getBounds().toFloat(), current.transform));
    return ! isClipEmpty();
}

void DrawingWorkCounter::clipToPath (const juce::Path& path, const juce::AffineTransform& t)
{
    const auto userToDevice = t.followedBy (current.transform);
    countPath (path, userToDevice, current.clip);
    const auto bounds = deviceBounds (path.getBounds(), userToDevice);
    // A path clip is charged its edge points across the clip's rows and its area within the clip,
    // before the clip narrows.
    pixels += area (current.clip.getIntersection (bounds));
    current.clip = current.clip.getIntersection (bounds);
}

void DrawingWorkCounter::clipToImageAlpha (const juce::Image& image, const juce::AffineTransform& t)
{
    const auto bounds = deviceBounds (image.getBounds().toFloat(), t.followedBy (current.transform));
    // An image-alpha clip costs as drawing an image of that area.
    pixels += imageWeight * area (current.clip.getIntersection (bounds));
    current.clip = current.clip.getIntersection (bounds);
}

bool DrawingWorkCounter::clipRegionIntersects (const juce::Rectangle<int>& r)
{
    return current.clip.intersects (deviceBounds (r.toFloat(), current.transform));
}

juce::Rectangle<int> DrawingWorkCounter::getClipBounds() const
{
    const auto& t = current.transform;
    const auto determinant = t.getDeterminant();
    // A singular or non-finite transform cannot be inverted, so the user-space clip is the whole
    // far range.
    if (! std::isfinite (determinant) || determinant == 0.0f)
        return juce::Rectangle<int>::leftTopRightBottom (-(1 << 29), -(1 << 29), 1 << 29, 1 << 29);
    // Maps the device clip back to user space, then rounds outward to whole pixels.
    const auto user = deviceBounds (current.clip, t.inverted());
    return juce::Rectangle<int>::leftTopRightBottom ((int) std::floor (user.getX()), (int) std::floor (user.getY()),
                                                     (int) std::ceil (user.getRight()), (int) std::ceil (user.getBottom()));
}

bool DrawingWorkCounter::isClipEmpty() const
{
    // A zero or negative width or height, as an empty intersection gives, means an empty clip.
    return current.clip.getWidth() <= 0.0f || current.clip.getHeight() <= 0.0f;
}

void DrawingWorkCounter::saveState()
{
    saved.push_back (current);
}

void DrawingWorkCounter::restoreState()
{
    // An unmatched restore leaves the state as it is.
    if (saved.empty())
        return;
    current = saved.back();
    saved.pop_back();
}

void DrawingWorkCounter::beginTransparencyLayer (float)
{
    // A layer as large as the clip, then drawn over what lies beneath.
    pixels += 2.0 * area (current.clip);
    // Saving after counting lets endTransparencyLayer's restore drop any clip or transform set
    // inside the layer.
    saveState();
}

void DrawingWorkCounter::endTransparencyLayer()
{
    restoreState();
}

void DrawingWorkCounter::setFill (const juce::FillType& fill)
{
    current.fill = fill;
}

void DrawingWorkCounter::countFill (juce::Rectangle<float> deviceArea, double weight)
{
    const auto& fill = current.fill;
    if (fill.isGradient())
    {
        // A table of colours along the gradient for each fill, as long as the gradient is on
        // the device (three entries a pixel), at most 256 a pair of stops.
        const auto t = fill.transform.followedBy (current.transform);
        const auto& gradient = *fill.gradient;
        // The gradient's length in device pixels between its two points.
        const auto length = apply (t, gradient.point1.x, gradient.point1.y).getDistanceFrom (apply (t, gradient.point2.x, gradient.point2.y));
        // For example, 3 stops allow 2 << 8 = 512 entries; there is always at least 1.
        const double most = std::max (1, (gradient.getNumColours() - 1) << 8);
        // A 100-pixel gradient with 3 stops adds jlimit (1, 512, 300) = 300; a non-finite length
        // adds the most.
        pixels += std::isfinite (length) ? juce::jlimit (1.0, most, 3.0 * length) : most;
        weight *= gradientWeight;
    }
    else if (fill.isTiledImage())
    {
        weight *= imageWeight;
    }
    // For example, a gradient over 100 x 100 visible pixels adds 2 x 10,000 = 20,000.
    pixels += weight * area (current.clip.getIntersection (deviceArea));
}

void DrawingWorkCounter::fillRect (const juce::Rectangle<int>& r, bool)
{
    // replaceExistingContents is ignored: replacing costs the same here.
    countFill (deviceBounds (r.toFloat(), current.transform), 1.0);
}

void DrawingWorkCounter::fillRect (const juce::Rectangle<float>& r)
{
    countFill (deviceBounds (r, current.transform), 1.0);
}

void DrawingWorkCounter::fillRectList (const juce::RectangleList<float>& list)
{
    // Each rectangle is charged on its own, so overlaps count twice.
    for (const auto& r : list)
        fillRect (r);
}

void DrawingWorkCounter::fillPath (const juce::Path& path, const juce::AffineTransform& t)
{
    const auto userToDevice = t.followedBy (current.transform);
    const auto bounds = deviceBounds (path.getBounds(), userToDevice);
    // Only a non-empty path wholly outside the clip is skipped; an empty one, such as a level
    // line's, is still counted.
    if (! bounds.intersects (current.clip) && ! bounds.isEmpty())
        return; // the renderer skips a path wholly outside the clip
    // Edge points are counted across the clip's rows, and the fill over the path's bounds.
    countPath (path, userToDevice, current.clip);
    countFill (bounds, 1.0);
}

void DrawingWorkCounter::drawImage (const juce::Image& image, const juce::AffineTransform& t)
{
    // Each visible pixel of the image is weighted by imageWeight.
    pixels += imageWeight * area (current.clip.getIntersection (deviceBounds (image.getBounds().toFloat(), t.followedBy (current.transform))));
}

void DrawingWorkCounter::drawLine (const juce::Line<float>& line)
{
    juce::Path p;
    // A line is counted as the one-unit-thick path its segment becomes.
    p.addLineSegment (line, 1.0f);
    fillPath (p, {});
}

void DrawingWorkCounter::setFont (const juce::Font& font)
{
    current.font = font;
}

const juce::Font& DrawingWorkCounter::getFont()
{
    return current.font;
}

void DrawingWorkCounter::drawGlyph (int glyphNumber, const juce::AffineTransform& t)
{
    const auto& font = current.font;
    auto typeface = font.getTypefacePtr();
    // Without a typeface nothing is drawn and nothing counted.
    if (typeface == nullptr)
        return;
    juce::Path outline;
    typeface->getOutlineForGlyph (glyphNumber, outline);
    const auto height = font.getHeight();
    // Outlines are in units of the font height, so they are scaled by height and horizontal scale
    // before the glyph's transform and the context's.
    const auto userToDevice = juce::AffineTransform::scale (height * font.getHorizontalScale(), height).followedBy (t).followedBy (current.transform);
    // The renderer makes a glyph's table at the glyph's whole size, whatever the clip.
    const auto bounds = deviceBounds (outline.getBounds(), userToDevice);
    // The rows are the glyph's own bounds, not the clip, so a glyph mostly outside the clip still
    // counts in full.
    countPath (outline, userToDevice, bounds);
    countFill (bounds, 1.0);
}

double DrawingWorkCounter::segmentPoints (double x0, double y0, double x1, double y1, juce::Rectangle<float> rows) const
{
    // One point a row crossed, and more as the line lies flatter (one for each 256th of a row
    // at most): about its width and height in pixels, within the rows of the table.
    if (! (std::isfinite (x0) && std::isfinite (y0) && std::isfinite (x1) && std::isfinite (y1)))
        return 256.0 * rows.getHeight() + 3;
    // Only the part of the segment within the rows counts.
    const auto top = std::max (std::min (y0, y1), (double) rows.getY());
    const auto bottom = std::min (std::max (y0, y1), (double) rows.getBottom());
    const auto height = bottom - top;
    // A level line or one outside the rows adds nothing, which also keeps the division below from
    // a zero difference in y.
    if (! (height > 0))
        return 0;
    // The horizontal run kept in proportion to the share of the height kept.
    const auto width = std::abs (x1 - x0) * height / std::abs (y1 - y0);
    // For example, (0,0) to (1000,10) within the rows gives min (2560, 2020) + 10 + 3 = 2033.
    return std::min (256.0 * height, 2.0 * (width + height)) + height + 3;
}

void DrawingWorkCounter::countPath (const juce::Path& path, const juce::AffineTransform& t, juce::Rectangle<float> rows)
{
    // The table's rows, each set up whether a line crosses it or not.
    edgePoints += std::max (0.0f, rows.getHeight()) + 2;

    // The pen position and the subpath's start, both in device coordinates; closePath needs the
    // start.
    juce::Point<double> at, start;
    for (juce::Path::Iterator i (path); i.next();)
    {
        const auto p1 = apply (t, i.x1, i.y1);
        switch (i.elementType)
        {
            case juce::Path::Iterator::startNewSubPath:
                at = start = p1;
                break;
            case juce::Path::Iterator::lineTo:
                edgePoints += segmentPoints (at.x, at.y, p1.x, p1.y, rows);
                at = p1;
                break;
            case juce::Path::Iterator::quadraticTo:
            {
                const auto p2 = apply (t, i.x2, i.y2);
                // A quadratic costs its control polygon's two legs plus 3 points per piece, at
                // twice the pieces its second difference asks.
                const auto pieces = 2 * flattenedPieces (secondDifference (at, p1, p2), flatteningTolerance);
                // A curve goes no further up, down or across than its control points do.
                edgePoints += segmentPoints (at.x, at.y, p1.x, p1.y, rows) + segmentPoints (p1.x, p1.y, p2.x, p2.y, rows) + 3 * pieces;
                at = p2;
                break;
            }
            case juce::Path::Iterator::cubicTo:
            {
                const auto p2 = apply (t, i.x2, i.y2), p3 = apply (t, i.x3, i.y3);
                // A cubic uses the larger of its two second differences, at three times the
                // pieces.
                const auto pieces = 3 * flattenedPieces (std::max (secondDifference (at, p1, p2), secondDifference (p1, p2, p3)), flatteningTolerance);
                edgePoints += segmentPoints (at.x, at.y, p1.x, p1.y, rows) + segmentPoints (p1.x, p1.y, p2.x, p2.y, rows)
                              + segmentPoints (p2.x, p2.y, p3.x, p3.y, rows) + 3 * pieces;
                at = p3;
                break;
            }
            case juce::Path::Iterator::closePath:
                // Closing adds the edge back to the subpath's start.
                edgePoints += segmentPoints (at.x, at.y, start.x, start.y, rows);
                at = start;
                break;
        }
    }
}
