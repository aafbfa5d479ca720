/*
 * Reads the description files of installed items into their records: each file's JSON comes from
 * the JSON file store, is converted by the matching function of DescriptionConversions, and is
 * stamped with the folder that holds the file. A space goes further and reads each playback-system
 * file that its list names, keying the readable ones from 1 in list order. Every failure returns
 * -1 before the record is assigned.
 */
#include "content/DescriptionFileReaders.h"

#include "content/DescriptionConversions.h"
#include "content/JsonFieldAccess.h"
#include "processor/foundation/ContentKeys.h"
#include "processor/foundation/JSONFileStore.h"
#include "processor/foundation/LogList.h"

namespace
{
/** The parsed JSON of a description file, or void when it cannot be read or holds nothing. */
juce::var parseJsonFile (const juce::File& file)
{
    juce::var parsed;
    // A read failure gives void, the same as a file that holds nothing, so callers need test only
    // isVoid.
    if (readJSONFile (file, parsed).failed())
        return {};
    return parsed;
}

template <typename Record, typename Conversion>
int readDescription (const juce::File& file, Record& record, Conversion convert, juce::var* parsed = nullptr)
{
    auto json = parseJsonFile (file);
    if (json.isVoid())
        return -1;
    // The record is assigned only after the parse succeeded, which keeps it untouched on -1.
    record = convert (json);
    // Conversions give `folder` no value, since no key holds it, so the location is set here after
    // converting.
    record.folder = file.getParentDirectory().getFullPathName();
    // The parsed value is handed back only on request; the space reader needs its playback-system
    // list, which the conversion does not keep.
    if (parsed != nullptr)
        *parsed = std::move (json);
    return 0;
}

/** The playback-system file a space names: separators of either system, relative to the
        item folder unless absolute. */
juce::File playbackSystemFile (const juce::File& itemFolder, const juce::String& name)
{
    const auto separator = juce::File::getSeparatorChar();
    // Both kinds of separator become the native one, so "sys\a.json" on a system using "/"
    // resolves as "sys/a.json" under the item folder.
    const auto normalised = name.replaceCharacter ('\\', separator).replaceCharacter ('/', separator);
    if (juce::File::isAbsolutePath (normalised))
        return juce::File (normalised);
    return itemFolder.getChildFile (normalised);
}
}

int parsePlaybackSystemFile (const juce::File& file, PlaybackSystemDescription& description)
{
    const auto json = parseJsonFile (file);
    if (json.isVoid())
        return -1;
    description = playbackSystemDescriptionFromVar (json);
    return 0;
}

int parseSpaceDescriptionFile (const juce::File& file, SpaceContentDescription& description)
{
    juce::var json;
    if (readDescription (file, description, spaceDescriptionFromVar, &json) != 0)
        return -1;

    // A missing list, or one that is not an array, leaves `playbackSystems` as the conversion left
    // it, and the space still reads successfully.
    const auto list = JsonFieldAccess::property (json, SpaceKeys::kPlaybackSystemsJSONs);
    if (const auto* entries = list.getArray())
    {
        const auto itemFolder = file.getParentDirectory();
        // Keys count readable files only: with three entries of which the second fails, the others
        // get keys 1 and 2.
        int key = 1;
        for (const auto& entry : *entries)
        {
            // An entry without a name gives empty text, which names the item folder itself, and a
            // folder reads as a missing file.
            const auto systemFile = playbackSystemFile (itemFolder, JsonFieldAccess::asText (JsonFieldAccess::property (entry, PlaybackSystemKeys::kName)));
            PlaybackSystemDescription playbackSystem;
            if (parsePlaybackSystemFile (systemFile, playbackSystem) != 0)
            {
                addLogMessage ("Could not parse playback system json file: " + systemFile.getFullPathName());
                continue;
            }
            const auto systemFolder = systemFile.getParentDirectory();
            playbackSystem.folder = systemFolder.getFullPathName();
            // A file in folder "Stereo" that names "pic.png" ends up with ImageName
            // "Stereo_pic.png".
            playbackSystem.ImageName = systemFolder.getFileName() + "_" + playbackSystem.ImageName;
            description.playbackSystems[key++] = std::move (playbackSystem);
        }
    }
    return 0;
}

int parseHeadphonesDescriptionFile (const juce::File& file, HeadphonesContentDescription& description)
{
    return readDescription (file, description, headphonesDescriptionFromVar);
}

int parseBinauralProfileDescriptionFile (const juce::File& file, BinauralProfileDescription& description)
{
    return readDescription (file, description, binauralProfileDescriptionFromVar);
}

int parseCompensationDescriptionFile (const juce::File& file, HeadphoneCompensationDescription& description)
{
    return readDescription (file, description, compensationDescriptionFromVar);
}
