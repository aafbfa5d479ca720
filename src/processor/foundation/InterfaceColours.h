#pragma once

#include <juce_graphics/juce_graphics.h>

/**
    Fixed colours of the user interface. The only constants that need the graphics module, so
    they sit apart from the texts that the libraries without a user interface read.

    Built while the module loads and only read afterwards: any thread may read them.
*/

inline const juce::Colour kPopupMenuBackgroundColour { 0xfc161616 };
