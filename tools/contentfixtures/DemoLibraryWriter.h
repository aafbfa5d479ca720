#pragma once

#include <juce_core/juce_core.h>

/**
    Writes a demo content library for looking at the editor: a user library root with the kind
    folders "Spaces", "Headphones", "BinauralProfiles", "Compensations" and "News", read by the
    content library as it reads the user's own.

    What it holds is chosen to show the browsers' and panels' cases on screen:
    - twelve spaces: each category alone, one combined category and one of category 0; installed
      spaces and previews; two pairs with equal Sort; one with a single playback system and one
      with two playback systems of the same name; names with "&amp;" and one too long for a
      tile's name strip;
    - five headphone emulations: over-ear, in-ear and both, installed and previews;
    - a compensation bundle with the brands "Acme" and "Acme Pro", where "Acme" + "Pro Studio"
      and "Acme Pro" + "Studio" give the same display name;
    - three binaural profiles and the default one;
    - one news item.
    Every picture has the size the editor draws it at (tile 168 x 72, big 1096 x 360, preview
    504 x 216, news 522 x 160) and an "@2x" twin, each its own colour with its name on it.

    Thread contract: a static function; any thread.
*/
class DemoLibraryWriter
{
public:
    /** Writes into `root`, which is created when missing; throws std::runtime_error when a
        file cannot be written. */
    static void write (const juce::File& root);
};
