#pragma once

#include "content/PlaybackSystemDescription.h"

#include <juce_core/juce_core.h>

#include <map>

/** Playback systems of a space by their 1-based position in the space's list. */
using PlaybackSystemMap = std::map<int, PlaybackSystemDescription>;

/**
    A measured space with its playback systems. `DescriptionType` 0 is an installed item with its
    data files on disk, 1 a preview of which only the description and pictures are stored.

    Thread contract: a plain value without shared state; the library validates a record before
    it publishes it and guards its maps itself.
*/
struct SpaceContentDescription
{
    juce::int64 ID = 0;
    juce::int64 Sort = 0;
    int Version = 0;
    int DescriptionType = 0;
    bool autoDownload = false;
    int Category = 0;
    juce::String Name;
    juce::String Tooltip;
    juce::int64 DefaultPlaybackSystem = 0;
    juce::String TileImage;
    float ReverbLength = 0.0f;
    juce::String PreviewDialogImage;
    juce::String PreviewDialogText;
    juce::String CapturedBy;
    juce::int64 selectedPlaybackSystem = 0;
    bool isFavourite = false;
    bool isNew = false;
    PlaybackSystemMap playbackSystems;
    juce::String folder;

    bool isPreview() const noexcept { return DescriptionType == 1; }

    /** "<ID>_<Name>" with every "." and " ", and every character that
        cannot stand in a file name, made "_" (ContentRecordOperations::itemFolderName). */
    juce::String getItemFolderName() const;

    /** Checks the pictures in `folder` and turns the picture file names (also those of the
        playback systems) into the keys under which the library's image container holds them.
        On failure the record is unchanged. Prefixes again when called twice: call it once. */
    bool validateAndPrefixImages();

    /** The keys of the pictures the validated space names, in the order its pictures are read
        (and share their budget): the tile, the preview picture, then each playback system's
        picture in the systems' order; each key once. */
    juce::StringArray pictureKeys() const;
};
