#pragma once

#include "content/BinauralProfileDescription.h"
#include "content/HeadphoneCompensationDescription.h"
#include "content/HeadphonesContentDescription.h"
#include "content/PlaybackSystemDescription.h"
#include "content/SpaceContentDescription.h"

#include <juce_core/juce_core.h>

/**
    Readers of the description files of installed items. Each returns 0 when it filled the
    record and -1 when the JSON file store cannot read the file (an empty path, no existing
    regular file: a folder, a device or a pipe counts as missing; a file too large or nested too
    deep) or the file holds no JSON value; on -1 the record is untouched. The record's `folder` always comes from the
    file's location, never from its content (a playback system's reader leaves it to its
    caller).

    A space also reads the playback-system files named in its "PlaybackSystemsJSONs": names are
    relative to the item folder ("/" or "\" between components) unless absolute. Each file that
    cannot be read leaves one line in the content log and no key; the others are keyed 1, 2, ...
    in list order, with `folder` set to the folder holding the file and `ImageName` prefixed
    with that folder's name.

    Thread contract: stateless; any thread except the audio thread (file I/O).
*/

int parseSpaceDescriptionFile (const juce::File& file, SpaceContentDescription& description);
int parseHeadphonesDescriptionFile (const juce::File& file, HeadphonesContentDescription& description);
int parseBinauralProfileDescriptionFile (const juce::File& file, BinauralProfileDescription& description);
int parseCompensationDescriptionFile (const juce::File& file, HeadphoneCompensationDescription& description);
int parsePlaybackSystemFile (const juce::File& file, PlaybackSystemDescription& description);
