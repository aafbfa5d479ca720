#pragma once

#include "artgen/ArtText.h"

#include <juce_graphics/juce_graphics.h>

namespace artgen
{

/**
    The full-size pictures: the big view's start picture and the six onboarding pages, each a
    dimmed cover of the whole editor with a lit window over the part it explains and a card
    of text above the page's button bar.

    Thread contract: pure drawing; any thread.
*/
namespace pages
{

/** 1096 x 360, opaque. */
void startScreen (juce::Graphics& g, const ArtText& text);

/** 1096 x 632 page 0 to 5. */
void onboardingPage (juce::Graphics& g, const ArtText& text, int page);

}

}
