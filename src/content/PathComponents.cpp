/*
 * Checks single name components and splits archive entry names into them, refusing any name that
 * could lead out of the target folder. splitEntryName first tests the raw bytes for length and
 * UTF-8, turns "\" into "/", and then tests each component with isSafe. childOf joins only
 * components that have already passed isSafe.
 */
#include "content/PathComponents.h"

#include "processor/foundation/UTF8Text.h"

#include <string>

namespace PathComponents
{
bool isSafe (const juce::String& component)
{
    const auto bytes = component.getNumBytesAsUTF8();
    if (bytes == 0 || bytes > maximumComponentBytes || component == "." || component == ".." || component.startsWithChar ('~'))
        return false;
    for (auto p = component.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f)
            return false;
    }
    return true;
}

std::optional<EntryPath> splitEntryName (const char* bytes, size_t size)
{
    if (bytes == nullptr || size == 0 || size > maximumPathBytes || ! UTF8Text::isValid (bytes, size))
        return std::nullopt;

    // Archives written on Windows may separate with "\"; it is never part of a name.
    std::string name (bytes, size);
    for (auto& c : name)
        if (c == '\\')
            c = '/';

    EntryPath path;
    // Size is at least 1 here, so back() is valid: "a/b/" gives the folder components a and b. A
    // lone "/" leaves an empty name, whose single empty component fails isSafe.
    if (name.back() == '/')
    {
        path.isFolder = true;
        name.pop_back();
    }

    size_t from = 0;
    for (;;)
    {
        const auto slash = name.find ('/', from);
        // An empty component fails isSafe, so "a//b" and any name with a leading "/" are refused.
        const auto component = juce::String::fromUTF8 (name.data() + from, (int) ((slash == std::string::npos ? name.size() : slash) - from));
        // Depth is tested before the add, so the 33rd component is refused.
        if (! isSafe (component) || path.components.size() >= maximumDepth)
            return std::nullopt;
        // A drive ("C:") before the first separator makes the name absolute where it was written.
        if (path.components.isEmpty() && component.length() >= 2 && component[1] == ':' && juce::CharacterFunctions::isLetter (component[0]))
            return std::nullopt;
        path.components.add (component);
        if (slash == std::string::npos)
            break;
        from = slash + 1;
    }
    return path;
}

juce::File childOf (const juce::File& folder, const juce::StringArray& components)
{
    auto file = folder;
    for (const auto& component : components)
    {
        jassert (isSafe (component));
        // The assertion only catches callers in debug builds; release builds join whatever they
        // are given.
        file = file.getChildFile (component);
    }
    return file;
}
}
