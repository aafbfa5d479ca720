#pragma once

#include "content/BinauralProfileDescription.h"

#include <juce_core/juce_core.h>

/**
    A binaural profile of the library with the whole contents of its two render data files.

    Thread contract: no locks; loaded before the library publishes it, then only read.
*/
struct BinauralProfileEntry
{
    BinauralProfileDescription description;
    juce::MemoryBlock renderData44100;
    juce::MemoryBlock renderData48000;

    /** Reads "<BinFileBaseName>_44100.bin" and "_48000.bin" from the item folder into the two
        blocks. True only when both are regular files (a link to a device counts as missing), are
        non-empty and pass the render data checksum; the blocks keep what was read either way. */
    bool loadRenderDataPair();
};
