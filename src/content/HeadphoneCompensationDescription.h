#pragma once

#include <juce_core/juce_core.h>

/**
    A filter that corrects the listener's own headphones, either one entry of the compensation
    bundle or an item installed on its own (then `folder` and `BinFileBaseName` name its files).

    Thread contract: a plain value without shared state.
*/
struct HeadphoneCompensationDescription
{
    juce::int64 ID = 0;
    juce::int64 Version = 0;
    juce::String Name;
    juce::String Brand;
    juce::String BinFileBaseName;
    juce::String folder;
    juce::String zipFileLink;

    /** "<ID>_<Brand>_<Name>" with every "." and " ", and every character that
        cannot stand in a file name, made "_" (ContentRecordOperations::itemFolderName). */
    juce::String getItemFolderName() const;
};
