#include "content/DescriptionFileReaders.h"

#include "content/ContentRecordOperations.h"
#include "content/DescriptionConversions.h"
#include "content/JsonFieldAccess.h"
#include "processor/ContentKeys.h"
#include "processor/LogList.h"

namespace
{
/** Whether arrays and objects nest deeper than `limit` anywhere in the JSON text (brackets
        inside strings do not count). */
bool nestsDeeperThan (const juce::String& text, int limit)
{
    int depth = 0;
    bool inString = false, escaped = false;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (inString)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        }
        else if (c == '"')
            inString = true;
        else if (c == '[' || c == '{')
        {
            if (++depth > limit)
                return true;
        }
        else if (c == ']' || c == '}')
            --depth;
    }
    return false;
}

/** The parsed JSON of an existing regular file, or void. */
juce::var parseJsonFile (const juce::File& file)
{
    if (! ContentRecordOperations::isRegularFile (file))
        return {};
    // The framework's parser descends once per nesting level, so a small file of brackets
    // would overflow the reading thread's stack; descriptions nest a few levels at most.
    constexpr int nestingLimit = 64;
    const auto text = file.loadFileAsString();
    if (nestsDeeperThan (text, nestingLimit))
        return {};
    return juce::JSON::parse (text);
}

template <typename Record, typename Conversion>
int readDescription (const juce::File& file, Record& record, Conversion convert, juce::var* parsed = nullptr)
{
    auto json = parseJsonFile (file);
    if (json.isVoid())
        return -1;
    record = convert (json);
    record.folder = file.getParentDirectory().getFullPathName();
    if (parsed != nullptr)
        *parsed = std::move (json);
    return 0;
}

/** The playback-system file a space names: separators of either system, relative to the
        item folder unless absolute. */
juce::File playbackSystemFile (const juce::File& itemFolder, const juce::String& name)
{
    const auto separator = juce::File::getSeparatorChar();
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

    const auto list = JsonFieldAccess::property (json, SpaceKeys::kPlaybackSystemsJSONs);
    if (const auto* entries = list.getArray())
    {
        const auto itemFolder = file.getParentDirectory();
        int key = 1;
        for (const auto& entry : *entries)
        {
            const auto systemFile = playbackSystemFile (itemFolder, JsonFieldAccess::asText (JsonFieldAccess::property (entry, PlaybackSystemKeys::kName)));
            PlaybackSystemDescription playbackSystem;
            if (parsePlaybackSystemFile (systemFile, playbackSystem) != 0)
            {
                addLogMessage ("Could not parse playback system json file: " + systemFile.getFullPathName());
                continue;
            }
            const auto systemFolder = systemFile.getParentDirectory();
            playbackSystem.folder = systemFolder.getFullPathName();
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
