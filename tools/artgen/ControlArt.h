#pragma once

#include "artgen/ArtText.h"

#include <juce_graphics/juce_graphics.h>

namespace artgen
{

/**
    Bitmaps of the controls: image-strip buttons, tab segments, the on/off switch, the combo-box
    faces, the top bar's icon buttons, the favourite star and the two knobs. Each draws a whole
    strip in logical pixels, frame under frame.

    Thread contract: pure drawing; any thread.
*/
namespace controls
{

/** A plain button strip of two or six frames. */
void buttonStrip (juce::Graphics& g, int width, int height, int frames);

/** The "new profile" button: a plain two-frame button with a plus sign at its left end. */
void addButtonStrip (juce::Graphics& g, int width, int height);

/** One segment of a tab row (two frames: off, on), rounded on the outer side only. */
void segmentStrip (juce::Graphics& g, int width, int height, bool roundLeft, bool roundRight);

/** The 32 x 16 on/off switch (two frames). */
void onOffSwitch (juce::Graphics& g);

/** A combo box face; the one that offers a choice carries a chevron. */
void menuFace (juce::Graphics& g, int width, int height, bool offersChoice);

void feedbackButton (juce::Graphics& g);
void settingsButton (juce::Graphics& g);
void synchronizeButton (juce::Graphics& g);
void headtrackerResetButton (juce::Graphics& g);
void favouriteStar (juce::Graphics& g);

/** The volume knob: a groove for the value arc at radius 55 to 61 and a grey face under the
    pointer line. */
void gainWheel (juce::Graphics& g);

/** The head-turn knob: a full circle of degree marks and a mark for straight ahead. */
void yawWheel (juce::Graphics& g);

}

}
