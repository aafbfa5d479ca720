#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>

namespace artgen
{

/**
    The house look shared by every picture: a dark palette with two text greys, one highlight
    grey and the accent green, and the shapes the controls are made of.

    Thread contract: constants and pure drawing helpers; any thread.
*/
namespace style
{

inline const juce::Colour window { 0xff0b0b0b };
inline const juce::Colour card { 0xff1b1b1b };
inline const juce::Colour cardTop { 0xff222222 };
inline const juce::Colour raised { 0xff262626 };
inline const juce::Colour raisedLow { 0xff1f1f1f };
inline const juce::Colour line { 0xff353535 };
inline const juce::Colour lineLight { 0xff4d4d4d };
inline const juce::Colour textLight { 0xffd9d9d9 };
inline const juce::Colour textGrey { 0xff999999 };
inline const juce::Colour iconHover { 0xffbdbdbd };
inline const juce::Colour accent { 0xff96be0d };
inline const juce::Colour accentLight { 0xffb3d93a };
inline const juce::Colour accentDark { 0xff6d8a09 };
inline const juce::Colour accentTint { 0xff222a12 };
inline const juce::Colour accentTintLight { 0xff2b3616 };
inline const juce::Colour accentTintDark { 0xff181e0b };
inline const juce::Colour alarm { 0xffe5402f };
inline const juce::Colour alarmDark { 0xffa8261a };
inline const juce::Colour warning { 0xffeea21b };
inline const juce::Colour caution { 0xffdccb1f };

/** The states a control's frame can show, in the order of a six-frame strip. */
enum class State
{
    off,
    hover,
    pressed,
    on,
    onHover,
    onPressed,
};

/** The six states in strip order; two-frame strips take off and on. */
State stateOfFrame (int frame, int frames);

/** The toggled states (on, on with hover, on pressed). */
bool isOn (State state);

/** A rounded button face with a one-pixel border, pixel-aligned at every scale: the border is
    the outer shape, the face the shape inset by one. */
void drawButtonFace (juce::Graphics& g, juce::Rectangle<float> area, float corner, State state);

/** The same face with a choice of rounded corners (segments of a tab row). */
void drawSegmentFace (juce::Graphics& g, juce::Rectangle<float> area, float corner, State state,
                      bool roundLeft, bool roundRight);

/** A flat icon colour for a state: grey, lighter on hover, green when on or pressed. */
juce::Colour iconColour (State state);

/** A dark card with a soft top highlight, a border and a short accent line at its top edge. */
void drawCard (juce::Graphics& g, juce::Rectangle<float> area, float corner, bool accentLine);

/** Runs the drawing once per frame of a vertical strip, with the origin at the frame's top
    left and the clip inside the frame. */
void forEachFrame (juce::Graphics& g, int width, int height, int frames,
                   const std::function<void (juce::Graphics&, int frame)>& draw);

/** A regular five-pointed star inside a circle of the given radius. */
juce::Path star (juce::Point<float> centre, float outerRadius, float innerRadius);

/** A circular arc as an open path, angles clockwise from 12 o'clock in radians. */
juce::Path arc (juce::Point<float> centre, float radius, float fromAngle, float toAngle);

/** A filled arrow head pointing along the angle (clockwise from 12 o'clock), tip at the point. */
juce::Path arrowHead (juce::Point<float> tip, float angle, float length, float width);

}

}
