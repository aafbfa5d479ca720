#pragma once

#include <juce_graphics/juce_graphics.h>

namespace artgen
{

/**
    Bitmaps of the level meter: the track, the lit bar (ten bands of colour, red at the top, each
    band's top row being the colour its peak line takes), the clip indicator and its socket.

    Thread contract: pure drawing; any thread.
*/
namespace meters
{

/** The ten band colours of the lit bar, top band first. */
juce::Colour bandColour (int band);

void track (juce::Graphics& g); // 8 x 172
void bar (juce::Graphics& g); // 6 x 170
void clipSocket (juce::Graphics& g); // 8 x 10
void clipLight (juce::Graphics& g); // 6 x 8

}

}
