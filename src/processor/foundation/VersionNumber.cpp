/*
 * Splits dotted text into four bytes and packs them into one integer, which all comparisons use.
 */
#include "processor/foundation/VersionNumber.h"

#include "platform/PlatformServices.h"

namespace
{
uint8_t lowByteOfLeadingInteger (const juce::String& token)
{
    // Only the low 8 bits are kept: a part of 300 becomes 44.
    return (uint8_t) ((uint32_t) PlatformServices::leadingInteger32 (token) & 0xffu);
}
}

VersionNumber::VersionNumber (const juce::String& text)
{
    parse (text);
}

void VersionNumber::parse (const juce::String& text)
{
    juce::StringArray parts;
    parts.addTokens (text, ".", "\"");

    if (parts.size() == 3 || parts.size() == 4)
    {
        major = lowByteOfLeadingInteger (parts[0]);
        minor = lowByteOfLeadingInteger (parts[1]);
        patch = lowByteOfLeadingInteger (parts[2]);
        build = parts.size() == 4 ? lowByteOfLeadingInteger (parts[3]) : (uint8_t) 0;
    }

    // This repacks even when parsing is skipped. "1.2.3" gives 16909056, while a two-part text
    // keeps the earlier parts.
    packed = (((uint32_t) major * 256u + minor) * 256u + patch) * 256u + build;
}
