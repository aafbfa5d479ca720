#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

/**
    A dotted software version ("1.0.1" or "1.0.1.7") packed into one unsigned 32-bit number,
    by which versions are compared. A text with other than three or four parts packs as 0,
    so it never counts as newer; parts above 255 keep their low 8 bits.

    Thread contract: a plain value; no shared state.
*/
class VersionNumber
{
public:
    VersionNumber() = default;
    explicit VersionNumber (const juce::String& text);

    /** Replaces the parts when the text has three or four dotted parts; always repacks. */
    void parse (const juce::String& text);

    bool operator<(const VersionNumber& other) const noexcept { return packed < other.packed; }
    bool operator== (const VersionNumber& other) const noexcept { return packed == other.packed; }
    bool operator!= (const VersionNumber& other) const noexcept { return packed != other.packed; }

    uint8_t major = 0;
    uint8_t minor = 0;
    uint8_t patch = 0;
    uint8_t build = 0;
    uint32_t packed = 0;
};
