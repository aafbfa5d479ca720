#pragma once

#include <juce_graphics/juce_graphics.h>

/**
    Reads what the X server shows in a rectangle of the screen: the only way to see a hosted
    editor, which draws in an X window of the plug-in's own.

    Thread contract: message thread; opens its own display connection per call.
*/
namespace ScreenGrab
{
/** An invalid image when there is no display. */
juce::Image grab (juce::Rectangle<int> screenArea);
}
