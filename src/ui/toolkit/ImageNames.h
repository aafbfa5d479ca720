#pragma once

#include <juce_core/juce_core.h>

/**
    The one rule by which file names of pictures become names inside an image container, and
    the rule by which content folder names are made safe.

    Thread contract: pure functions on their arguments; any thread.
*/

/** Every "@" removed, then every "." and every " " replaced by "_" ("Tile Image@2x.jpg" gives
    "Tile_Image2x_jpg"). Built-in resource names and the keys of pictures read from files share
    this form, so both are parsed alike for their scale marker. */
juce::String toImageKeyName (const juce::String& name);

/** The same rule under the name the resource table uses for it. */
inline juce::String toBinaryResourceName (const juce::String& fileName) { return toImageKeyName (fileName); }

/** Every "." and then every " " replaced by "_", in place; "@" is kept. */
void toUnderscoredName (juce::String& name);
