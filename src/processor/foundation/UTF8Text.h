#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>
#include <string>

/**
    Checks of text that comes from outside the program (service replies, archive entry names,
    description files) before it becomes a juce::String. The framework trusts its UTF-8 input:
    a stray lead byte makes it count a character that runs past the end of the bytes, so it
    reads and writes outside its buffers. Every such text goes through one of these first.

    Well-formed means RFC 3629: no overlong forms, no surrogates (U+D800 to U+DFFF), nothing
    above U+10FFFF, no stray continuation bytes, no sequence cut short. A NUL byte counts as
    ill-formed here: a juce::String ends at it, so the text would silently lose its tail.

    Two ways to take such a text:
    - checked: all or nothing, for names, links, paths, tokens and checksums, where a changed
      text would name something else;
    - replacingInvalid: for texts only shown to the user, each ill-formed part (its maximal
      subpart, as the Unicode standard recommends) becomes U+FFFD.

    Thread contract: stateless; any thread except the audio thread (they allocate).
*/
namespace UTF8Text
{
/** Whether the bytes are well-formed UTF-8 without NUL bytes. */
bool isValid (const char* data, size_t size) noexcept;
inline bool isValid (const std::string& text) noexcept { return isValid (text.data(), text.size()); }

/** The text, or nothing when the bytes are not well-formed. */
std::optional<juce::String> checked (const char* data, size_t size);
inline std::optional<juce::String> checked (const std::string& text) { return checked (text.data(), text.size()); }

/** The bytes with every ill-formed part and every NUL replaced by U+FFFD (EF BF BD). */
std::string repaired (const char* data, size_t size);

/** The text of repaired bytes. */
juce::String replacingInvalid (const char* data, size_t size);
inline juce::String replacingInvalid (const std::string& text) { return replacingInvalid (text.data(), text.size()); }
}
