/*
 * Draws control artwork into a juce::Graphics: multi-frame strips for buttons, tab segments, the
 * switch, the icon buttons and the star, plus single pictures for the combo-box faces and the two
 * knobs. Each strip hands a per-frame lambda to style::forEachFrame and gets each frame's look
 * from style::stateOfFrame, so the frame count passed in decides which states a strip shows. The
 * private helpers supply shared geometry: polar places points on a circle, gear and speechBubble
 * return paths, and circularArrow and knobBody paint straight onto the Graphics they are given.
 * Icon and knob coordinates are fixed pixels, such as a 28-pixel square or a centre at (65, 64.5).
 */
#include "artgen/ControlArt.h"

#include "artgen/ArtStyle.h"

namespace artgen::controls
{

using style::State;

namespace
{

// Every angle in this file is in radians.
constexpr float pi = juce::MathConstants<float>::pi;

// Maps an angle to a point at the given distance from centre, with 0 at the top and angles growing
// clockwise on screen, where y grows downward. Angle 0 gives (cx, cy - r) and pi / 2 gives (cx +
// r, cy).
juce::Point<float> polar (juce::Point<float> centre, float radius, float angle)
{
    // Angles clockwise from 12 o'clock, as the framework's arcs take them.
    return centre + juce::Point<float> (std::sin (angle) * radius, -std::cos (angle) * radius);
}

// Builds a two-frame icon button of size x size. The lambda draws only the glyph, in the colour
// style::iconColour picks for that frame's state, so no glyph needs state logic of its own.
void iconStrip (juce::Graphics& g, int size, const std::function<void (juce::Graphics&, juce::Colour)>& icon)
{
    style::forEachFrame (g, size, size, 2, [&] (juce::Graphics& frame, int index) {
        icon (frame, style::iconColour (style::stateOfFrame (index, 2)));
    });
}

// Returns the bubble outline in a 28-pixel icon's coordinates: a 16 x 12 box from (6, 7) to (22,
// 19) with corners of 3, plus a tail whose point drops to (10.5, 22.5). feedbackButton strokes it
// rather than filling it.
juce::Path speechBubble()
{
    juce::Path bubble;
    bubble.startNewSubPath (9.0f, 7.0f);
    bubble.lineTo (19.0f, 7.0f);
    bubble.quadraticTo (22.0f, 7.0f, 22.0f, 10.0f);
    bubble.lineTo (22.0f, 16.0f);
    bubble.quadraticTo (22.0f, 19.0f, 19.0f, 19.0f);
    bubble.lineTo (14.5f, 19.0f);
    bubble.lineTo (10.5f, 22.5f);
    bubble.lineTo (10.5f, 19.0f);
    bubble.lineTo (9.0f, 19.0f);
    bubble.quadraticTo (6.0f, 19.0f, 6.0f, 16.0f);
    bubble.lineTo (6.0f, 10.0f);
    bubble.quadraticTo (6.0f, 7.0f, 9.0f, 7.0f);
    bubble.closeSubPath();
    return bubble;
}

// Each tooth spans one step of the circle, rising from a valley at the inner radius to a flat top
// at the outer radius. With 8 teeth the step is pi / 4, so tooth k's top covers base ± 0.126 rad
// and its flanks start at base ± 0.212 rad.
juce::Path gear (juce::Point<float> centre, float outer, float inner, float hole, int teeth)
{
    juce::Path path;
    const float step = 2.0f * pi / (float) teeth;
    for (int k = 0; k < teeth; ++k)
    {
        const float base = step * (float) k;
        const juce::Point<float> points[] = {
            polar (centre, inner, base - step * 0.5f),
            polar (centre, inner, base - step * 0.27f),
            polar (centre, outer, base - step * 0.16f),
            polar (centre, outer, base + step * 0.16f),
            polar (centre, inner, base + step * 0.27f),
        };
        // The whole rim is one sub-path. Only the very first point starts it, every later point of
        // every tooth continues it, and closeSubPath joins the last flank back to tooth 0's
        // valley.
        for (size_t i = 0; i < std::size (points); ++i)
        {
            if (k == 0 && i == 0)
                path.startNewSubPath (points[i]);
            else
                path.lineTo (points[i]);
        }
    }
    path.closeSubPath();
    path.addEllipse (juce::Rectangle<float> (hole * 2.0f, hole * 2.0f).withCentre (centre));
    // Even-odd winding makes the centre ellipse a hole in the gear. Under non-zero winding,
    // whether it cuts through would depend on the ellipse's direction.
    path.setUsingNonZeroWinding (false);
    return path;
}

// The stroke stops 0.25 rad short of `to` and the head's tip sits 0.12 rad past it, leaving room
// for the head. For the sync icon's first arc (0.35 to pi - 0.35), the stroke ends near 2.54 and
// the tip lands near 2.91. Butt caps keep the stroke's end square.
void circularArrow (juce::Graphics& g, juce::Point<float> centre, float radius, float from, float to, float thickness, juce::Colour colour)
{
    g.setColour (colour);
    g.strokePath (style::arc (centre, radius, from, to - 0.25f), juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
    const auto tip = polar (centre, radius, to + 0.12f);
    // The heading is `to` plus a quarter turn, plus the same 0.12 offset. Under polar's convention
    // that points along the clockwise tangent at the tip.
    g.fillPath (style::arrowHead (tip, to + pi * 0.5f + 0.12f, thickness * 3.0f, thickness * 3.6f));
}

// Paints back to front, each layer over the last, so callers draw their scale before calling this.
// The radius is the rim's outer radius.
void knobBody (juce::Graphics& g, juce::Point<float> centre, float radius)
{
    // Shadow, bevelled rim, slightly dished face and a fine knurl at the edge.
    g.setColour (juce::Colours::black.withAlpha (0.55f));
    // The shadow is 2 pixels wider than the rim on every side and dropped 2 pixels, so it shows
    // mostly below the knob.
    g.fillEllipse (juce::Rectangle<float> (radius * 2.0f + 4.0f, radius * 2.0f + 4.0f).withCentre (centre.translated (0.0f, 2.0f)));

    const auto rim = juce::Rectangle<float> (radius * 2.0f, radius * 2.0f).withCentre (centre);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff5e5e5e), 0.0f, rim.getY(), juce::Colour (0xff1e1e1e), 0.0f, rim.getBottom(), false));
    g.fillEllipse (rim);

    // The 1.5-pixel inset leaves a thin ring of the rim gradient showing as a bevel.
    const auto body = rim.reduced (1.5f);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff505050), 0.0f, body.getY(), juce::Colour (0xff2c2c2c), 0.0f, body.getBottom(), false));
    g.fillEllipse (body);

    g.setColour (juce::Colours::white.withAlpha (0.06f));
    // Draws 60 ticks, one every 6 degrees, from radius - 5.5 to radius - 2.5. For gainWheel's
    // radius of 47 that is 41.5 to 44.5.
    for (int k = 0; k < 60; ++k)
    {
        const float angle = 2.0f * pi * (float) k / 60.0f;
        g.drawLine (juce::Line<float> (polar (centre, radius - 5.5f, angle), polar (centre, radius - 2.5f, angle)), 1.0f);
    }

    // Inset by 7, the face's edge lies at radius - 7, just inside the knurl's inner end at radius
    // - 5.5, so the ticks stay visible.
    const auto face = rim.reduced (7.0f);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff3e3e3e), 0.0f, face.getY(), juce::Colour (0xff4a4a4a), 0.0f, face.getBottom(), false));
    g.fillEllipse (face);
    g.setColour (juce::Colours::black.withAlpha (0.35f));
    g.drawEllipse (face, 1.0f);
}

}

// frames goes to both forEachFrame and stateOfFrame, so one index-to-state mapping serves two- and
// six-frame strips alike.
void buttonStrip (juce::Graphics& g, int width, int height, int frames)
{
    style::forEachFrame (g, width, height, frames, [&] (juce::Graphics& frame, int index) {
        style::drawButtonFace (frame, juce::Rectangle<float> ((float) width, (float) height), 4.0f, style::stateOfFrame (index, frames));
    });
}

// The plus sign sits at a fixed x of 16 whatever the width, and its colour follows the frame's
// state as the icon buttons' glyphs do.
void addButtonStrip (juce::Graphics& g, int width, int height)
{
    style::forEachFrame (g, width, height, 2, [&] (juce::Graphics& frame, int index) {
        const auto state = style::stateOfFrame (index, 2);
        style::drawButtonFace (frame, juce::Rectangle<float> ((float) width, (float) height), 4.0f, state);
        const auto centre = juce::Point<float> (16.0f, (float) height * 0.5f);
        frame.setColour (style::iconColour (state));
        // Two bars, 9 long and 1.5 thick, centred on the same point form the plus.
        frame.fillRect (juce::Rectangle<float> (9.0f, 1.5f).withCentre (centre));
        frame.fillRect (juce::Rectangle<float> (1.5f, 9.0f).withCentre (centre));
    });
}

// roundLeft and roundRight pass unchanged to drawSegmentFace, so the caller decides which ends of
// a tab row are rounded.
void segmentStrip (juce::Graphics& g, int width, int height, bool roundLeft, bool roundRight)
{
    style::forEachFrame (g, width, height, 2, [&] (juce::Graphics& frame, int index) {
        const auto state = style::stateOfFrame (index, 2);
        const auto area = juce::Rectangle<float> ((float) width, (float) height);
        style::drawSegmentFace (frame, area, 6.0f, state, roundLeft, roundRight);
        if (style::isOn (state))
        {
            // The chosen tab also carries a short green bar along its bottom edge.
            frame.setColour (style::accent);
            // The bar is 36% of the width and 2 tall, centred 3 pixels above the bottom. A
            // 100-wide segment gets a 36 x 2 bar spanning bottom - 4 to bottom - 2.
            frame.fillRoundedRectangle (juce::Rectangle<float> (area.getWidth() * 0.36f, 2.0f).withCentre ({ area.getCentreX(), area.getBottom() - 3.0f }), 1.0f);
        }
    });
}

// Fixed at 32 x 16 with two frames: index 1 draws on, and any other index draws off.
void onOffSwitch (juce::Graphics& g)
{
    style::forEachFrame (g, 32, 16, 2, [] (juce::Graphics& frame, int index) {
        const bool on = index == 1;
        // The track spans x 1 to 31 and y 2 to 14, so its 6-pixel corner radius gives fully round
        // ends.
        const auto track = juce::Rectangle<float> (1.0f, 2.0f, 30.0f, 12.0f);
        frame.setColour (on ? style::accentDark : style::lineLight);
        frame.fillRoundedRectangle (track, 6.0f);
        frame.setColour (on ? style::accent : juce::Colour (0xff262626));
        frame.fillRoundedRectangle (track.reduced (1.0f), 5.0f);

        // The 14-pixel knob covers x 2 to 16 when off and 16 to 30 when on, and reaches 1 pixel
        // past the track above and below (y 1 to 15).
        const auto knob = juce::Rectangle<float> (14.0f, 14.0f).withCentre ({ on ? 23.0f : 9.0f, 8.0f });
        frame.setColour (juce::Colours::black.withAlpha (0.5f));
        // The shadow is painted half a pixel lower, before the knob, so only a sliver shows
        // beneath it.
        frame.fillEllipse (knob.translated (0.0f, 0.5f));
        frame.setGradientFill (juce::ColourGradient (on ? juce::Colour (0xfff4f4f4) : juce::Colour (0xffb0b0b0), 0.0f, knob.getY(),
                                                     on ? juce::Colour (0xffd0d0d0) : juce::Colour (0xff808080), 0.0f, knob.getBottom(), false));
        frame.fillEllipse (knob.reduced (0.5f));
    });
}

// Draws a single picture, not a strip. The outer rounded rectangle becomes a 1-pixel border once
// the inset fill covers it, and its colour depends on offersChoice.
void menuFace (juce::Graphics& g, int width, int height, bool offersChoice)
{
    const auto area = juce::Rectangle<float> ((float) width, (float) height);
    g.setColour (offersChoice ? style::line : juce::Colour (0xff2a2a2a));
    g.fillRoundedRectangle (area, 4.0f);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff1e1e1e), 0.0f, 1.0f, juce::Colour (0xff171717), 0.0f, area.getBottom() - 1.0f, false));
    g.fillRoundedRectangle (area.reduced (1.0f), 3.0f);

    if (offersChoice)
    {
        // The chevron is centred 15 pixels from the right edge. A divider 30 pixels from the
        // right, running from y 6 to height - 6, sets that zone apart from the rest of the face.
        const float cx = area.getRight() - 15.0f, cy = area.getCentreY();
        juce::Path chevron;
        chevron.startNewSubPath (cx - 4.0f, cy - 2.0f);
        chevron.lineTo (cx, cy + 2.0f);
        chevron.lineTo (cx + 4.0f, cy - 2.0f);
        g.setColour (style::textGrey);
        g.strokePath (chevron, juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        g.setColour (style::line);
        g.fillRect (juce::Rectangle<float> (area.getRight() - 30.0f, 6.0f, 1.0f, area.getHeight() - 12.0f));
    }
}

void feedbackButton (juce::Graphics& g)
{
    // Draws the stroked bubble plus three 2.2-pixel dots on row 13, 3.5 pixels apart.
    iconStrip (g, 28, [] (juce::Graphics& frame, juce::Colour colour) {
        frame.setColour (colour);
        frame.strokePath (speechBubble(), juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        for (float x : { 10.5f, 14.0f, 17.5f })
            frame.fillEllipse (juce::Rectangle<float> (2.2f, 2.2f).withCentre ({ x, 13.0f }));
    });
}

void settingsButton (juce::Graphics& g)
{
    iconStrip (g, 28, [] (juce::Graphics& frame, juce::Colour colour) {
        frame.setColour (colour);
        // The gear is centred in the 28-pixel square: 8 teeth reaching radius 8.5, valleys at 6.3
        // and a hole of radius 2.6.
        frame.fillPath (gear ({ 14.0f, 14.0f }, 8.5f, 6.3f, 2.6f, 8));
    });
}

void synchronizeButton (juce::Graphics& g)
{
    iconStrip (g, 28, [] (juce::Graphics& frame, juce::Colour colour) {
        const juce::Point<float> centre (14.0f, 14.0f);
        // Two arrows on one circle, half a turn apart, each spanning pi - 0.7 rad. That leaves 0.7
        // rad gaps at the bottom and the top, and each head points clockwise into the next gap.
        circularArrow (frame, centre, 7.0f, 0.35f, pi - 0.35f, 1.6f, colour);
        circularArrow (frame, centre, 7.0f, pi + 0.35f, 2.0f * pi - 0.35f, 1.6f, colour);
    });
}

void headtrackerResetButton (juce::Graphics& g)
{
    iconStrip (g, 24, [] (juce::Graphics& frame, juce::Colour colour) {
        const juce::Point<float> centre (12.0f, 12.0f);
        // One arrow runs from 0.6 rad to 2 pi - 0.6, leaving a 1.2 rad gap at 12 o'clock that its
        // head points into.
        circularArrow (frame, centre, 8.5f, 0.6f, 2.0f * pi - 0.6f, 1.4f, colour);
        // The listener's head from above, ears to the sides, facing the gap at 12 o'clock.
        frame.setColour (colour);
        frame.fillEllipse (juce::Rectangle<float> (6.0f, 7.0f).withCentre (centre.translated (0.0f, 0.5f)));
        // A 9.4-wide bar behind the 6-wide head pokes out 1.7 on each side.
        frame.fillRoundedRectangle (juce::Rectangle<float> (9.4f, 3.0f).withCentre (centre.translated (0.0f, 0.8f)), 1.2f);
    });
}

void favouriteStar (juce::Graphics& g)
{
    // Two frames at 24 x 24: frame 0 is an outlined star and frame 1 a filled accent star, both on
    // a dark 21-pixel disc.
    style::forEachFrame (g, 24, 24, 2, [] (juce::Graphics& frame, int index) {
        const juce::Point<float> centre (12.0f, 12.0f);
        frame.setColour (juce::Colours::black.withAlpha (0.55f));
        frame.fillEllipse (juce::Rectangle<float> (21.0f, 21.0f).withCentre (centre));
        // The star's centre sits 0.6 below the disc's.
        const auto shape = style::star (centre.translated (0.0f, 0.6f), 7.5f, 3.2f);
        if (index == 1)
        {
            frame.setColour (style::accent);
            frame.fillPath (shape);
        }
        else
        {
            frame.setColour (style::textLight);
            frame.strokePath (shape, juce::PathStrokeType (1.3f, juce::PathStrokeType::curved));
        }
    });
}

void gainWheel (juce::Graphics& g)
{
    // The value arc is drawn over this picture at radius 54.9 to 61 around (65, 64.5), sweeping
    // 270 degrees with the gap at the bottom; the groove sits exactly under it.
    const juce::Point<float> centre (65.0f, 64.5f);
    // In polar's convention, 1.25 pi is lower left and 2.75 pi (the same as 0.75 pi) is lower
    // right. That gives a 1.5 pi clockwise sweep over the top.
    const float start = pi * 1.25f, end = pi * 2.75f;

    g.setColour (juce::Colour (0xff050505));
    // Two strokes at radius 58: the 8-wide dark one covers 54 to 62 and the 6-wide one over it
    // covers 55 to 61, leaving a 1-pixel dark lip on each side.
    g.strokePath (style::arc (centre, 58.0f, start, end), juce::PathStrokeType (8.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.setColour (juce::Colour (0xff1d1d1d));
    g.strokePath (style::arc (centre, 58.0f, start, end), juce::PathStrokeType (6.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    // Marks at the ends and at the middle of the range.
    g.setColour (style::textGrey);
    // The middle angle, (start + end) / 2, is 2 pi, so the third dot sits at 12 o'clock. All dots
    // sit at radius 64, outside the groove's outer edge at 62.
    for (float angle : { start, (start + end) * 0.5f, end })
        g.fillEllipse (juce::Rectangle<float> (2.0f, 2.0f).withCentre (polar (centre, 64.0f, angle)));

    // A radius of 47 keeps the knob's shadow (radius 49) inside the groove's inner edge at 54.
    knobBody (g, centre, 47.0f);
}

void yawWheel (juce::Graphics& g)
{
    const juce::Point<float> centre (65.0f, 64.5f);
    g.setColour (juce::Colour (0xff050505));
    // A radius-63 fill on a radius-64 disc leaves a 1-pixel darker rim under the ticks.
    g.fillEllipse (juce::Rectangle<float> (128.0f, 128.0f).withCentre (centre));
    g.setColour (juce::Colour (0xff1a1a1a));
    g.fillEllipse (juce::Rectangle<float> (126.0f, 126.0f).withCentre (centre));

    // Draws 24 ticks, one per 15 degrees. Every sixth (0, 90, 180 and 270 degrees) is major:
    // longer (54 to 61 instead of 57 to 61), brighter and 1.5 thick.
    for (int k = 0; k < 24; ++k)
    {
        const float angle = 2.0f * pi * (float) k / 24.0f;
        const bool major = k % 6 == 0;
        g.setColour (major ? style::textLight : style::textGrey.withAlpha (0.7f));
        g.drawLine (juce::Line<float> (polar (centre, major ? 54.0f : 57.0f, angle), polar (centre, 61.0f, angle)), major ? 1.5f : 1.0f);
    }
    g.setColour (style::accent);
    // The straight-ahead mark sits at radius 51 and angle 0, just inside the major tick at 12
    // o'clock.
    g.fillPath (style::arrowHead (polar (centre, 51.0f, 0.0f), 0.0f, 6.0f, 8.0f));

    // A radius of 45 keeps the knob's shadow at 47, clear of the major ticks that start at 54.
    knobBody (g, centre, 45.0f);
}

}
