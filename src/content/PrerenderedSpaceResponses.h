#pragma once

#include "content/SpaceContentDescription.h"

#include <juce_audio_basics/juce_audio_basics.h>

/**
    The pre-rendered binaural responses of one pair of binaural profile and playback system, as
    the library caches them: response A of the left input and response B of the right input,
    each with a left-ear and a right-ear channel, once per internal rate (each pair filled when
    a pre-rendering ran at that rate), and a copy of the space that was rendered. Playback-system
    IDs need not be unique across spaces, so users compare `space.ID` with the space they want.

    Thread contract: the library hands out shared, immutable entries; a new pre-rendering makes
    a new entry rather than changing one that a reader may hold.
*/
struct PrerenderedSpaceResponses
{
    SpaceContentDescription space;
    juce::AudioBuffer<float> responseA44100;
    juce::AudioBuffer<float> responseB44100;
    juce::AudioBuffer<float> responseA48000;
    juce::AudioBuffer<float> responseB48000;
};
