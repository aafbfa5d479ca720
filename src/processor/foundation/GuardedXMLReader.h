#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

/**
    The one way the program reads XML that comes from outside: favourites files, the plug-in
    state a host hands back, preset files and the SVG pictures of content items. The
    framework's parser trusts its input: it descends once per element level (a few hundred
    thousand nested tags exhaust any thread's stack), it loops for ever on a processing
    instruction followed by text inside an element, and it reads past the end of the text on
    an unterminated character reference. So the text is first checked, in one pass that
    counts its own depth and uses no recursion, and only a text that passes goes to the
    framework's tree.

    A text passes when it is, in the limits given:
    - at most `maximumBytes` long, UTF-8 (a byte-order mark is skipped) without NUL bytes or
      control characters other than tab, line feed and carriage return;
    - an optional XML declaration at the very start (encoding UTF-8 or US-ASCII when named),
      comments and white space, a document type only where `allowDocumentType` says so and
      then without declarations of its own (no internal subset, so no entities to expand),
      exactly one root element, and after it only comments and white space;
    - elements nested at most `maximumDepth` deep, with ASCII names, end tags that match their
      start tags, quoted attribute values separated by white space and free of "<", no
      attribute named twice in one element;
    - at most `maximumNames` different element and attribute names. The framework keeps every
      name in one process-wide sorted pool, and each new name moves the names after it: a text
      of a few hundred thousand different names would take seconds to read, growing with the
      square of its size. Bounded, the reading stays linear in the text's size;
    - no processing instructions and no other declarations inside the document;
    - references only to the five predefined entities and to characters (decimal or "x"
      hexadecimal, terminated by ";", naming U+0001 to U+10FFFF but no surrogate).
    What the framework's own writer produces always passes.

    Thread contract: stateless; any thread except the audio thread (it allocates, and
    readFile does I/O).
*/
namespace GuardedXMLReader
{
struct Limits
{
    size_t maximumBytes;
    int maximumDepth;
    bool allowDocumentType;
    size_t maximumNames = 4096;
};

/** Favourites files: two levels, a line per favourite (each favourite's element has a name of
    its own). */
inline constexpr Limits favourites { 1024 * 1024, 8, false, 4096 };

/** The plug-in's state and preset files: a handful of levels, a few kilobytes, a few dozen
    names (the parameters' identifiers are attribute values, not names). */
inline constexpr Limits pluginState { 4 * 1024 * 1024, 16, false, 256 };

/** SVG pictures: drawing programs nest groups and write a document type line. */
inline constexpr Limits picture { 4 * 1024 * 1024, 48, true, 4096 };

/** Empty when the text passes; otherwise what is wrong with it and where. */
juce::String check (const char* data, size_t size, const Limits& limits);

/** The framework's tree of a text that passes, or null (with the reason in `error`, when
        given). */
std::unique_ptr<juce::XmlElement> parse (const char* data, size_t size, const Limits& limits, juce::String* error = nullptr);

/** The same for a file, read as JSONFileReader reads one: a regular file, read through its
        opened descriptor, of at most the JSON files' size. */
std::unique_ptr<juce::XmlElement> readFile (const juce::File& file, const Limits& limits, juce::String* error = nullptr);
}
