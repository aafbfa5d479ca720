/*
 * Maps the frames of a strip to control states, picks each state's colours and builds the shapes
 * the controls are drawn from. stateOfFrame turns a frame index into a State. drawButtonFace,
 * drawSegmentFace and iconColour read that state to choose their colours. forEachFrame runs one
 * drawing per frame of a strip.
 */
#include "artgen/ArtStyle.h"

namespace artgen::style
{

State stateOfFrame (int frame, int frames)
{
    // In two-frame strips frame 0 is off and any other frame is on. Six-frame strips follow the
    // enum order with out-of-range frames clamped, so frame 4 gives onHover and frame 9 gives
    // onPressed. Any other frame count gives off.
    if (frames == 2)
        return frame == 0 ? State::off : State::on;
    if (frames == 6)
        return static_cast<State> (juce::jlimit (0, 5, frame));
    return State::off;
}

bool isOn (State state)
{
    return state == State::on || state == State::onHover || state == State::onPressed;
}

namespace
{

// The border colour plus the top and bottom of the face's vertical gradient.
struct FaceColours
{
    juce::Colour border, top, bottom;
};

FaceColours faceColours (State state)
{
    switch (state)
    {
        case State::off: return { line, juce::Colour (0xff2a2a2a), juce::Colour (0xff212121) };
        case State::hover: return { lineLight, juce::Colour (0xff343434), juce::Colour (0xff2a2a2a) };
        case State::pressed: return { accentDark, juce::Colour (0xff1a1a1a), juce::Colour (0xff202020) };
        case State::on: return { accent, accentTintLight, accentTint };
        case State::onHover: return { accentLight, juce::Colour (0xff34411b), accentTintLight };
        case State::onPressed: return { accent, accentTintDark, accentTint };
    }
    // Reached only for a value outside the enumerators, and gives default colours.
    return {};
}

// The left flag rounds both left corners, and the right flag rounds both right corners.
juce::Path segment (juce::Rectangle<float> area, float corner, bool roundLeft, bool roundRight)
{
    juce::Path path;
    path.addRoundedRectangle (area.getX(), area.getY(), area.getWidth(), area.getHeight(), corner, corner,
                              roundLeft, roundRight, roundLeft, roundRight);
    return path;
}

}

void drawSegmentFace (juce::Graphics& g, juce::Rectangle<float> area, float corner, State state,
                      bool roundLeft, bool roundRight)
{
    const auto colours = faceColours (state);
    g.setColour (colours.border);
    // The whole shape is filled with the border colour first. The face is inset by one pixel, with
    // its corner one smaller, and covers all but a one-pixel rim. The corner is held at zero for
    // corners under 1.
    g.fillPath (segment (area, corner, roundLeft, roundRight));
    const auto inner = area.reduced (1.0f);
    g.setGradientFill (juce::ColourGradient (colours.top, 0.0f, inner.getY(), colours.bottom, 0.0f, inner.getBottom(), false));
    g.fillPath (segment (inner, juce::jmax (0.0f, corner - 1.0f), roundLeft, roundRight));
}

void drawButtonFace (juce::Graphics& g, juce::Rectangle<float> area, float corner, State state)
{
    drawSegmentFace (g, area, corner, state, true, true);
}

juce::Colour iconColour (State state)
{
    switch (state)
    {
        case State::off: return textGrey;
        case State::hover: return iconHover;
        case State::pressed:
        case State::on:
        case State::onPressed: return accent;
        case State::onHover: return accentLight;
    }
    return textGrey;
}

void drawCard (juce::Graphics& g, juce::Rectangle<float> area, float corner, bool accentLine)
{
    g.setColour (line);
    g.fillRoundedRectangle (area, corner);
    const auto inner = area.reduced (1.0f);
    // The gradient runs over at most the first 160 pixels, and below that the card stays flat.
    g.setGradientFill (juce::ColourGradient (cardTop, 0.0f, inner.getY(), card, 0.0f, inner.getY() + juce::jmin (160.0f, inner.getHeight()), false));
    g.fillRoundedRectangle (inner, corner - 1.0f);

    if (accentLine)
    {
        // The line is 2 pixels tall and 64 long, or 30% of the width if that is less (a 150-wide
        // card gets 45). It is centred on the top border.
        const float length = juce::jmin (64.0f, area.getWidth() * 0.3f);
        g.setColour (accent);
        g.fillRoundedRectangle (juce::Rectangle<float> (length, 2.0f).withCentre ({ area.getCentreX(), area.getY() + 1.0f }), 1.0f);
    }
}

void forEachFrame (juce::Graphics& g, int width, int height, int frames,
                   const std::function<void (juce::Graphics&, int frame)>& draw)
{
    for (int frame = 0; frame < frames; ++frame)
    {
        // Saving and restoring on each pass keeps origin and clip from adding up; frame 2 of
        // 30-pixel frames draws at origin y 60.
        juce::Graphics::ScopedSaveState saved (g);
        g.setOrigin (0, frame * height);
        g.reduceClipRegion (0, 0, width, height);
        draw (g, frame);
    }
}

juce::Path star (juce::Point<float> centre, float outerRadius, float innerRadius)
{
    juce::Path path;
    path.addStar (centre, 5, innerRadius, outerRadius);
    return path;
}

juce::Path arc (juce::Point<float> centre, float radius, float fromAngle, float toAngle)
{
    juce::Path path;
    path.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, fromAngle, toAngle, true);
    return path;
}

juce::Path arrowHead (juce::Point<float> tip, float angle, float length, float width)
{
    juce::Path path;
    // The triangle is built with its tip at the origin and its base below, then rotated and moved,
    // so angle 0 points straight up.
    path.addTriangle (0.0f, 0.0f, -width * 0.5f, length, width * 0.5f, length);
    path.applyTransform (juce::AffineTransform::rotation (angle).translated (tip));
    return path;
}

}
