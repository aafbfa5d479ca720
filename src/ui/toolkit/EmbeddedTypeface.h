#pragma once

#include <juce_graphics/juce_graphics.h>

/**
    The Inter Regular typeface the plug-in embeds, made from the resource table's bytes by
    FreeType without the framework's font list (MemoryFontTypeface): making it opens no file.
    Each call makes a new typeface object (the look-and-feel classes each own one).

    Thread contract: any thread; the bytes are constant.
*/
juce::Typeface::Ptr createEmbeddedTypeface();
