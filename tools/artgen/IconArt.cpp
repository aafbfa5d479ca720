/*
 * Builds the vector pictures and shared marks as juce::Path shapes, which are either returned or
 * filled into a VectorPicture with a colour. Line art is first turned into filled outlines by
 * stroked, so pictures receive nothing but fills. Multi-frame pictures move the picture's origin
 * down one frame height before each frame and set it back to zero at the end. logoMark and
 * wordmark return paths so bitmap code can reuse them (the start screen uses wordmark), and
 * noInternet alone paints straight onto a juce::Graphics.
 */
#include "artgen/IconArt.h"

#include "artgen/ArtStyle.h"

namespace artgen::icons
{

using style::State;

namespace
{

constexpr float pi = juce::MathConstants<float>::pi;

// Returns the area a stroke of the path would cover, so line art can go through picture.fill like
// a solid shape. The cap defaults to rounded.
juce::Path stroked (const juce::Path& path, float thickness,
                    juce::PathStrokeType::EndCapStyle cap = juce::PathStrokeType::rounded)
{
    juce::Path outline;
    juce::PathStrokeType (thickness, juce::PathStrokeType::curved, cap).createStrokedPath (outline, path);
    return outline;
}

juce::Path roundedRect (juce::Rectangle<float> area, float corner)
{
    juce::Path path;
    path.addRoundedRectangle (area, corner);
    return path;
}

/** A border ring (outer shape less the inner one) and the face inside it. */
void face (VectorPicture& picture, juce::Rectangle<float> area, float corner, juce::Colour border, juce::Colour fill)
{
    // The outer rounded rectangle plus one inset by 1 (with a corner 1 smaller), under even-odd
    // winding, fills only the 1-pixel band between them.
    auto ring = roundedRect (area, corner);
    ring.addRoundedRectangle (area.reduced (1.0f), corner - 1.0f);
    ring.setUsingNonZeroWinding (false);
    picture.fill (ring, border);
    // Transparent fills, such as the ghost buttons', skip the second fill altogether.
    if (! fill.isTransparent())
        picture.fill (roundedRect (area.reduced (1.0f), corner - 1.0f), fill);
}

// Before scaling, the cloud fits roughly a 16 x 11 box. The scale applies about the origin and the
// offset after it, so the offset is in final pixels.
juce::Path cloudShape (float scale, juce::Point<float> offset, float inset = 0.0f)
{
    // Three puffs on a flat base, all shrunk by the inset (so a smaller cloud drawn over a
    // larger one leaves the outline of the whole cloud, without the seams of its parts).
    juce::Path cloud;
    const auto puff = [&cloud, inset] (float cx, float cy, float r) {
        cloud.addEllipse (juce::Rectangle<float> ((r - inset) * 2.0f, (r - inset) * 2.0f).withCentre ({ cx, cy }));
    };
    puff (4.5f, 7.5f, 3.5f);
    puff (8.4f, 4.5f, 4.2f);
    puff (12.4f, 6.8f, 3.2f);
    // The base's top moves down by inset / 2 and its bottom up by inset. With an inset of 1.3, a
    // puff of radius 3.5 becomes 2.2, the base spans y 6.65 to 9.7, and its corner radius clamps
    // to 0.
    cloud.addRoundedRectangle (4.5f, 6.0f + inset * 0.5f, 8.0f, 5.0f - inset * 1.5f, juce::jmax (0.0f, 1.0f - inset));
    cloud.applyTransform (juce::AffineTransform::scale (scale).translated (offset));
    return cloud;
}

}

// Everything scales with s = width / 20, so the 20-unit design fits any square; the height is
// never read. The ring (diameter 17.2, stroke 1.6) reaches radius 9.4 of the 10 available.
juce::Path logoMark (juce::Rectangle<float> square)
{
    const float s = square.getWidth() / 20.0f;
    const auto centre = square.getCentre();
    juce::Path mark;
    juce::Path ring;
    ring.addEllipse (juce::Rectangle<float> (17.2f * s, 17.2f * s).withCentre (centre));
    mark.addPath (stroked (ring, 1.6f * s));
    mark.addEllipse (juce::Rectangle<float> (4.4f * s, 4.4f * s).withCentre (centre));
    // The arcs are centred on pi / 2 (3 o'clock) and 3 pi / 2 (9 o'clock), each 1.24 rad long at
    // radius 5.2. Their stroke, 4.45 to 5.95, clears the centre dot (radius 2.2) and the ring's
    // inner edge at 7.8.
    for (float middle : { pi * 0.5f, pi * 1.5f })
    {
        juce::Path wave;
        wave.addCentredArc (centre.x, centre.y, 5.2f * s, 5.2f * s, 0.0f, middle - 0.62f, middle + 0.62f, true);
        mark.addPath (stroked (wave, 1.5f * s));
    }
    return mark;
}

// Lays the letters out top-left in a 1000-wide box at the origin, then moves them so the centre of
// their actual bounds meets the area's centre. The area only positions the text; height alone sets
// its size.
juce::Path wordmark (const ArtText& text, juce::Rectangle<float> area, float height)
{
    auto path = text.outline ("AURELITH", { 0.0f, 0.0f, 1000.0f, height * 2.0f }, height, juce::Justification::topLeft, 0.32f);
    // Centre the letters themselves (not the line with its ascent and descent).
    const auto bounds = path.getBounds();
    path.applyTransform (juce::AffineTransform::translation (area.getCentreX() - bounds.getCentreX(), area.getCentreY() - bounds.getCentreY()));
    return path;
}

// Maps decibels piecewise linearly: -66 to -36 dB fill the first 0.2777778 of the bar and -36 to 0
// dB the rest. -51 dB gives 15 / 30 × 0.2778 ≈ 0.139, and -18 dB gives 18 / 36 × 0.7222 + 0.2778 ≈
// 0.639. Values out of range clamp, so -80 gives 0 and +3 gives 1.
float meterProportion (float decibels)
{
    constexpr float minDb = -66.0f, maxDb = 0.0f, bend = -36.0f, bendProportion = 0.2777778f;
    const float p = decibels <= bend ? (decibels - minDb) / (bend - minDb) * bendProportion
                                     : (decibels - bend) / (maxDb - bend) * (1.0f - bendProportion) + bendProportion;
    return juce::jlimit (0.0f, 1.0f, p);
}

void logo (VectorPicture& picture)
{
    // Draws the mark's 20-unit design at scale 1.
    picture.fill (logoMark ({ 0.0f, 0.0f, 20.0f, 20.0f }), juce::Colours::white);
}

void wordmarkPicture (VectorPicture& picture, const ArtText& text)
{
    const auto area = juce::Rectangle<float> ((float) picture.getWidth(), (float) picture.getHeight());
    // The letters are 15 high, centred in the whole picture.
    picture.fill (wordmark (text, area, 15.0f), style::textLight);
}

void lock (VectorPicture& picture)
{
    juce::Path shackle;
    // The shackle rises from (3.6, 8.5), arcs over the top about (7, 5.4) and comes down at x
    // 10.4. Butt caps end its legs flat at y 8.5, half a pixel inside the body's top edge at 8.
    shackle.startNewSubPath (3.6f, 8.5f);
    shackle.lineTo (3.6f, 5.4f);
    shackle.addCentredArc (7.0f, 5.4f, 3.4f, 3.4f, 0.0f, -pi * 0.5f, pi * 0.5f);
    shackle.lineTo (10.4f, 8.5f);
    picture.fill (stroked (shackle, 1.7f, juce::PathStrokeType::butt), style::textLight);

    auto body = roundedRect ({ 1.0f, 8.0f, 12.0f, 9.5f }, 2.0f);
    body.addEllipse (juce::Rectangle<float> (2.8f, 2.8f).withCentre ({ 7.0f, 11.8f }));
    body.addRectangle (6.4f, 12.4f, 1.2f, 2.8f);
    body.setUsingNonZeroWinding (false);
    picture.fill (body, style::textLight);
}

void cloud (VectorPicture& picture)
{
    picture.fill (cloudShape (1.0f, { 0.0f, 0.0f }), style::textLight);
    // A download arrow cut into the cloud in the tile's dark colour.
    juce::Path arrow;
    arrow.addRectangle (7.6f, 3.5f, 1.4f, 3.6f);
    arrow.addTriangle (5.6f, 6.6f, 11.0f, 6.6f, 8.3f, 9.4f);
    // The arrow is filled after the cloud, so it paints over it.
    picture.fill (arrow, juce::Colour (0xff161616));
}

void speaker (VectorPicture& picture)
{
    juce::Path body;
    // The magnet box and a cone flaring from x 5.2 to 9.5 go into one filled path.
    body.addRoundedRectangle (1.0f, 4.5f, 3.5f, 5.0f, 0.8f);
    body.startNewSubPath (5.2f, 4.5f);
    body.lineTo (9.5f, 1.2f);
    body.lineTo (9.5f, 12.8f);
    body.lineTo (5.2f, 9.5f);
    body.closeSubPath();
    picture.fill (body, style::textGrey);
    juce::Path wave;
    // The sound wave is an arc about (9.6, 7) from 0.28 pi to 0.72 pi, which is 0.22 pi either
    // side of 3 o'clock.
    wave.addCentredArc (9.6f, 7.0f, 3.4f, 3.4f, 0.0f, pi * 0.28f, pi * 0.72f, true);
    picture.fill (stroked (wave, 1.1f), style::textGrey);
}

void filter (VectorPicture& picture)
{
    juce::Path funnel;
    funnel.startNewSubPath (1.0f, 2.0f);
    funnel.lineTo (15.0f, 2.0f);
    funnel.lineTo (9.6f, 7.6f);
    funnel.lineTo (9.6f, 12.0f);
    funnel.lineTo (6.4f, 13.4f);
    funnel.lineTo (6.4f, 7.6f);
    funnel.closeSubPath();
    // The closed funnel is stroked 1.3 wide with curved joins, so only its outline shows.
    picture.fill (stroked (funnel, 1.3f), style::textGrey);
}

void sortDirection (VectorPicture& picture)
{
    // Two frames 14 rows apart, with bars 4 rows apart from y 2.5. Frame 0's grey bars grow 5, 9,
    // 13 down the rows, and frame 1's accent bars shrink 13, 9, 5.
    for (int frame = 0; frame < 2; ++frame)
    {
        picture.setOrigin ({ 0.0f, 14.0f * (float) frame });
        const float lengths[] = { 5.0f, 9.0f, 13.0f };
        for (int row = 0; row < 3; ++row)
        {
            const float length = lengths[frame == 0 ? row : 2 - row];
            picture.fill (roundedRect ({ 1.5f, 2.5f + 4.0f * (float) row, length, 1.8f }, 0.9f),
                          frame == 0 ? style::textGrey : style::accent);
        }
    }
    // Leaves the origin at zero for whatever is drawn next.
    picture.setOrigin ({});
}

void favouriteToggle (VectorPicture& picture)
{
    // Two frames 16 rows apart: an outlined grey star, then a filled accent star in the same
    // place.
    for (int frame = 0; frame < 2; ++frame)
    {
        picture.setOrigin ({ 0.0f, 16.0f * (float) frame });
        const auto shape = style::star ({ 8.0f, 8.6f }, 7.0f, 3.0f);
        if (frame == 0)
            picture.fill (stroked (shape, 1.2f), style::textGrey);
        else
            picture.fill (shape, style::accent);
    }
    picture.setOrigin ({});
}

void meterScale (VectorPicture& picture, const ArtText& text)
{
    // The scale is drawn from the top of the meter's track, whose bar starts one row lower and
    // is 170 rows high.
    const auto rowOf = [] (float decibels) { return 1.0f + (1.0f - meterProportion (decibels)) * 170.0f; };
    const float width = (float) picture.getWidth();

    // These minor ticks, 2 wide at both edges, mark levels that get no label.
    for (float decibels : { -3.0f, -9.0f, -15.0f, -21.0f, -30.0f, -42.0f, -54.0f })
    {
        // rowOf maps 0 dB to row 1, -36 dB to about 123.8 and -66 dB to row 171.
        const float y = rowOf (decibels);
        picture.fill (roundedRect ({ 0.0f, y - 0.5f, 2.0f, 1.0f }, 0.0f), style::textGrey.withAlpha (0.6f));
        picture.fill (roundedRect ({ width - 2.0f, y - 0.5f, 2.0f, 1.0f }, 0.0f), style::textGrey.withAlpha (0.6f));
    }
    // Labelled levels get ticks 3.5 wide and the value without its minus sign, so -6 prints as 6.
    for (int decibels : { 0, -6, -12, -18, -24, -36, -48, -66 })
    {
        const float y = rowOf ((float) decibels);
        picture.fill (roundedRect ({ 0.0f, y - 0.5f, 3.5f, 1.0f }, 0.0f), style::textGrey);
        picture.fill (roundedRect ({ width - 3.5f, y - 0.5f, 3.5f, 1.0f }, 0.0f), style::textGrey);
        // The label's 10-row box is centred on y but kept at least 4 rows from either end of the
        // picture, which moves the 0 label (y 1) and the 66 label (y 171) inward.
        const float labelY = juce::jlimit (4.0f, (float) picture.getHeight() - 4.0f, y);
        picture.fill (text.outline (juce::String (-decibels), { 3.5f, labelY - 5.0f, width - 7.0f, 10.0f }, 8.5f, juce::Justification::centred),
                      style::textGrey);
    }
}

// Draws six frames of 80 x 28 stacked downward, casting each frame number straight to State, so
// frame order follows State's enumerator values. Kind 2 gets the light face, kind 3 the ghost
// face, and any other kind the solid dark face.
void onboardingButton (VectorPicture& picture, int kind)
{
    constexpr float w = 80.0f, h = 28.0f;
    for (int frame = 0; frame < 6; ++frame)
    {
        picture.setOrigin ({ 0.0f, h * (float) frame });
        const auto state = static_cast<State> (frame);
        const auto area = juce::Rectangle<float> (w, h);
        juce::Colour border, fill;
        if (kind == 2)
        {
            // A light face, since its caption is black.
            switch (state)
            {
                case State::off:
                    border = juce::Colour (0xffc4c4c4);
                    fill = style::textLight;
                    break;
                case State::hover:
                    border = juce::Colour (0xffdedede);
                    fill = juce::Colour (0xffeeeeee);
                    break;
                case State::pressed:
                    border = style::accentDark;
                    fill = style::accent;
                    break;
                case State::on:
                    border = style::accentDark;
                    fill = style::accent;
                    break;
                case State::onHover:
                    border = style::accent;
                    fill = style::accentLight;
                    break;
                case State::onPressed:
                    border = style::accentDark;
                    fill = style::accentDark;
                    break;
            }
        }
        else
        {
            // The ghost variant has transparent fills in off, pressed, on and onPressed, where
            // face then draws only the border.
            const bool ghost = kind == 3;
            switch (state)
            {
                case State::off:
                    border = style::lineLight;
                    fill = ghost ? juce::Colours::transparentBlack : style::raised;
                    break;
                case State::hover:
                    border = juce::Colour (0xff6a6a6a);
                    fill = ghost ? juce::Colours::white.withAlpha (0.08f) : juce::Colour (0xff333333);
                    break;
                case State::pressed:
                    border = style::accent;
                    fill = ghost ? juce::Colours::transparentBlack : style::raisedLow;
                    break;
                case State::on:
                    border = style::accent;
                    fill = ghost ? juce::Colours::transparentBlack : style::accentTint;
                    break;
                case State::onHover:
                    border = style::accentLight;
                    fill = ghost ? style::accent.withAlpha (0.12f) : style::accentTintLight;
                    break;
                case State::onPressed:
                    border = style::accent;
                    fill = ghost ? juce::Colours::transparentBlack : style::accentTintDark;
                    break;
            }
        }
        // A corner of 14, half the 28 height, gives fully round ends.
        face (picture, area, 14.0f, border, fill);
    }
    picture.setOrigin ({});
}

// Paints straight onto g rather than into a VectorPicture.
void noInternet (juce::Graphics& g)
{
    g.setColour (style::textGrey);
    g.fillPath (cloudShape (1.05f, { 2.6f, 5.0f }));
    g.setColour (juce::Colours::black);
    // The black cloud, inset by 1.3, covers the grey one and leaves only a grey outline, about 1.4
    // wide after the 1.05 scale.
    g.fillPath (cloudShape (1.05f, { 2.6f, 5.0f }, 1.3f));
    const juce::Line<float> slash (4.0f, 19.0f, 18.0f, 3.0f);
    g.setColour (juce::Colours::black);
    // A 4-wide black slash under the 1.8-wide alarm one leaves a black margin of about 1.1 on each
    // side, parting the slash from the outline.
    g.drawLine (slash, 4.0f);
    g.setColour (style::alarm);
    g.drawLine (slash, 1.8f);
}

}
