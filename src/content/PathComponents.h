#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>

/**
    Names that come from outside (archive entries, the last part of a download address, item
    folder names made from service records) and become files below a folder of ours. The
    framework reads more into a name than its characters: juce::File::getChildFile takes a name
    that begins with "~" as a path from a home folder ("~" from the user's, "~name" from that
    user's) and one that begins with "/" as absolute, and resolves ".." upwards. So every
    component is checked on its own, and targets are built from checked components only.

    A safe component is UTF-8 text of 1 to maximumComponentBytes bytes that is not "." or
    "..", does not begin with "~", and holds no "/", "\" and no control character. An archive
    entry's name must not begin with a drive ("C:") either.

    Thread contract: stateless; any thread except the audio thread.
*/
namespace PathComponents
{
inline constexpr size_t maximumComponentBytes = 255;
inline constexpr size_t maximumPathBytes = 1024;
inline constexpr int maximumDepth = 32;

bool isSafe (const juce::String& component);

/** An archive entry's path, split into safe components. */
struct EntryPath
{
    juce::StringArray components;
    /** The name ended with "/": the entry is a folder. */
    bool isFolder = false;
};

/** The components of an archive entry's name as the archive stores it (raw bytes, "/" or
        "\" between components, a trailing "/" for a folder); nothing when the name is not
        UTF-8, is absolute, holds an empty or unsafe component, or is longer or deeper than the
        limits above. */
std::optional<EntryPath> splitEntryName (const char* bytes, size_t size);

/** The folder's descendant named by safe components, built one component at a time. */
juce::File childOf (const juce::File& folder, const juce::StringArray& components);
}
