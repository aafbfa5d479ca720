#pragma once

#include "content/HeadphoneCompensationDescription.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <map>

/**
    A headphone compensation of the library with its impulse responses for both internal rates
    (one channel each when they come from the bundle's binary file).

    Thread contract: no locks; built before the library publishes it.
*/
struct CompensationEntry
{
    HeadphoneCompensationDescription description;
    juce::AudioBuffer<float> impulseResponse44100;
    juce::AudioBuffer<float> impulseResponse48000;

    /** For a compensation installed as an item of its own: loads "<BinFileBaseName>_44100.wav"
        and "_48000.wav" from its folder; nothing is read when either is missing. */
    bool loadImpulseResponsePair();
};

/** The library's compensations by `ID`. */
using CompensationEntryMap = std::map<juce::int64, CompensationEntry>;
