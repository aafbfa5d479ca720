#pragma once

#include <juce_core/juce_core.h>

/**
    One loudspeaker set-up of a space, read from the file that the space's description names.
    `ImageName` carries the picture's key once the space is validated; `folder` is the folder
    that holds the set-up's own file (and its render data files).

    Thread contract: a plain value without shared state; hand copies between threads.
*/
struct PlaybackSystemDescription
{
    juce::int64 ID = 0;
    juce::String Name;
    juce::String ImageName;
    juce::String BinFileBaseName;
    juce::String folder;
};
