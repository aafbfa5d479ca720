#pragma once

#include "artgen/ArtText.h"
#include "artgen/VectorPicture.h"

#include <juce_graphics/juce_graphics.h>

namespace artgen
{

/**
    The vector pictures (icons, the onboarding buttons, the meter scale and the wordmark) and
    the two marks that bitmaps share with them.

    Thread contract: pure drawing; any thread.
*/
namespace icons
{

/** The product's mark in a square: a ring, a centre point and a wave on either side. */
juce::Path logoMark (juce::Rectangle<float> square);

/** The product name as outlines, letter-spaced, centred in the area. */
juce::Path wordmark (const ArtText& text, juce::Rectangle<float> area, float height);

/** Decibels to the proportion of the meter bar they light: the bar bends at -36 dB, which sits
    at 5/18 of its height; -66 dB is empty, 0 dB full. */
float meterProportion (float decibels);

void logo (VectorPicture& picture);
void wordmarkPicture (VectorPicture& picture, const ArtText& text);
void lock (VectorPicture& picture);
void cloud (VectorPicture& picture);
void speaker (VectorPicture& picture);
void filter (VectorPicture& picture);
void sortDirection (VectorPicture& picture);
void favouriteToggle (VectorPicture& picture);
void meterScale (VectorPicture& picture, const ArtText& text);

/** The onboarding bar's buttons, six frames each: 1 for Back (green caption), 2 for Next and
    Finish (black caption), 3 for Skip. */
void onboardingButton (VectorPicture& picture, int kind);

/** The small bitmap that tells the service cannot be reached. */
void noInternet (juce::Graphics& g);

}

}
