#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <limits>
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
    - at most `maximumElements` elements, each run of text that the framework keeps as an
      element of its own counted as one (a CDATA section, and text between two tags that is
      not all white space; comments do not split a run), and at most `maximumAttributes`
      attributes in all. Linear is still too slow where a host waits: 4 MiB hold a million
      elements or 600,000 attributes, which the framework turns into a tree, and the state
      writer into value trees that the framework's parameter state searches, for half a second
      to a second and a half. The counting errs on the side of more (a run of references to
      white space counts), never fewer;
    - no processing instructions and no other declarations inside the document;
    - references only to the five predefined entities and to characters (decimal or "x"
      hexadecimal, terminated by ";", naming U+0001 to U+10FFFF but no surrogate).
    What the framework's own writer produces always passes.

    Thread contract: stateless; any thread except the audio thread (it allocates, and
    readFile does I/O).
*/
namespace GuardedXMLReader
{
inline constexpr size_t unbounded = std::numeric_limits<size_t>::max();

struct Limits
{
    size_t maximumBytes;
    int maximumDepth;
    bool allowDocumentType;
    size_t maximumNames = 4096;
    size_t maximumElements = unbounded;
    size_t maximumAttributes = unbounded;
};

/** Favourites files: two levels, a line per favourite with an "ID" and a "Name" (each
    favourite's element has a name of its own, so the name bound already holds a file the
    plug-in writes to some 4,090 favourites; the element and attribute bounds let no more
    through when the names repeat). */
inline constexpr Limits favourites { 1024 * 1024, 8, false, 4096, 4096, 2 * 4096 };

/** The plug-in's state and preset files: a handful of levels, a few kilobytes, a few dozen
    names (the parameters' identifiers are attribute values, not names), a dozen elements and
    some thirty attributes whatever the library holds (a selection, not the library, is
    stored); the bounds lie thousands of times above that. */
inline constexpr Limits pluginState { 4 * 1024 * 1024, 16, false, 256, 65536, 65536 };

/** SVG pictures: drawing programs nest groups and write a document type line. What a
    picture's elements cost to draw is the picture check's to bound (SVGPictureCheck), which
    counts them as the renderer expands them. */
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
