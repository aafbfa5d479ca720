#pragma once

#include <juce_core/juce_core.h>

/**
    A listener's binaural profile; its two render data files are "<BinFileBaseName>_44100.bin"
    and "_48000.bin" in `folder`.

    Thread contract: a plain value without shared state.
*/
struct BinauralProfileDescription
{
    juce::int64 ID = 0;
    juce::int64 binauralId = 0;
    juce::int64 Version = 0;
    juce::String Name;
    juce::String BinFileBaseName;
    juce::String zipFileLink;
    bool isDefaultProfile = false;
    bool isUserProfile = false;
    juce::String folder;
    /** The checksum the service gives for the archive at `zipFileLink`; kept in memory for the
        download only, no description file holds it. */
    juce::String zipFileMD5;

    /** "<ID>_<Name>" with every "." and " ", and every character that
        cannot stand in a file name, made "_" (ContentRecordOperations::itemFolderName). */
    juce::String getItemFolderName() const;
};
