#pragma once

#include "content/HeadphonesContentDescription.h"

#include <juce_audio_basics/juce_audio_basics.h>

/**
    A headphone emulation of the library with its impulse responses for both internal rates.

    Thread contract: no locks; loaded before the library publishes it, then read by the
    convolvers' loaders.
*/
struct HeadphonesEntry
{
    HeadphonesContentDescription description;
    juce::AudioBuffer<float> impulseResponse44100;
    juce::AudioBuffer<float> impulseResponse48000;

    /** Loads "<BinFileBaseName>_44100.wav" and "_48000.wav" from the item folder; nothing is
        read when either is missing. True only when both loaded. */
    bool loadImpulseResponsePair();
};
