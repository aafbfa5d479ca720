#pragma once

#include "artgen/ArtText.h"

#include <juce_graphics/juce_graphics.h>

namespace artgen
{

/**
    Bitmaps of panels and dialogs: the dialog card, the login frame, the title plate of the big
    picture, the edges of the preview picture and the editor's lower panel.

    Thread contract: pure drawing; any thread.
*/
namespace panels
{

void dialogCard (juce::Graphics& g); // 600 x 400
void loginFrame (juce::Graphics& g); // 320 x 433
void titlePlate (juce::Graphics& g); // 360 x 80, hung 32 above the view's top edge
void previewEdge (juce::Graphics& g, bool top); // 504 x 24

/** 1096 x 280: the top 64 rows lie over the big picture and fade into it. */
void bottomPanel (juce::Graphics& g);

}

}
