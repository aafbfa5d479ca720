#pragma once

#include <juce_core/juce_core.h>

/**
    A headphone emulation. `DescriptionType` 0 is an installed item, 1 a preview; a preview may
    lack its big picture.

    Thread contract: a plain value without shared state.
*/
struct HeadphonesContentDescription
{
    juce::int64 ID = 0;
    int Version = 0;
    int DescriptionType = 0;
    juce::int64 Sort = 0;
    bool autoDownload = false;
    int Category = 0;
    juce::String Name;
    juce::String Tooltip;
    juce::String TileImage;
    juce::String BigImage;
    juce::String CapturedBy;
    juce::String PreviewDialogImage;
    juce::String PreviewDialogText;
    juce::String BinFileBaseName;
    bool isFavourite = false;
    bool isNew = false;
    juce::String folder;

    bool isPreview() const noexcept { return DescriptionType == 1; }

    /** "<ID>_<Name>" with every "." and " ", and every character that
        cannot stand in a file name, made "_" (ContentRecordOperations::itemFolderName). */
    juce::String getItemFolderName() const;

    /** Checks the pictures in `folder` and turns their file names into image keys; a preview's
        `BigImage` is neither required nor prefixed. On failure the record is unchanged. */
    bool validateAndPrefixImages();

    /** The keys of the pictures the validated emulation names, in the order its pictures are
        read (and share their budget): the tile, the preview picture, then the big picture of
        an installed emulation; each key once. */
    juce::StringArray pictureKeys() const;
};
