#include "processor/foundation/UTF8Text.h"

#include <climits>

namespace
{
/** The length of the well-formed sequence at `p` (1 to 4), or the length of its maximal
        ill-formed subpart as a negative number (-1 to -3). Never reads at or past `end`. */
int sequenceAt (const unsigned char* p, const unsigned char* end) noexcept
{
    const auto lead = *p;
    if (lead == 0)
        return -1;
    if (lead < 0x80)
        return 1;

    int continuations = 0;
    unsigned char lower = 0x80, upper = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf)
        continuations = 1;
    else if (lead == 0xe0)
    {
        continuations = 2;
        lower = 0xa0; // below would be overlong
    }
    else if ((lead >= 0xe1 && lead <= 0xec) || lead == 0xee || lead == 0xef)
        continuations = 2;
    else if (lead == 0xed)
    {
        continuations = 2;
        upper = 0x9f; // above would be a surrogate
    }
    else if (lead == 0xf0)
    {
        continuations = 3;
        lower = 0x90; // below would be overlong
    }
    else if (lead >= 0xf1 && lead <= 0xf3)
        continuations = 3;
    else if (lead == 0xf4)
    {
        continuations = 3;
        upper = 0x8f; // above would exceed U+10FFFF
    }
    else
        return -1; // a continuation byte, an overlong lead (C0, C1) or F5 to FF

    int length = 1;
    for (int i = 0; i < continuations; ++i)
    {
        if (p + length >= end || p[length] < lower || p[length] > upper)
            return -length;
        lower = 0x80;
        upper = 0xbf;
        ++length;
    }
    return length;
}

juce::String stringOfValid (const char* data, size_t size)
{
    return size == 0 ? juce::String() : juce::String::fromUTF8 (data, (int) size);
}
}

namespace UTF8Text
{
bool isValid (const char* data, size_t size) noexcept
{
    if (size > 0 && data == nullptr)
        return false;
    const auto* p = reinterpret_cast<const unsigned char*> (data);
    const auto* end = p + size;
    while (p < end)
    {
        const auto length = sequenceAt (p, end);
        if (length < 0)
            return false;
        p += length;
    }
    return true;
}

std::optional<juce::String> checked (const char* data, size_t size)
{
    // The framework counts text lengths in int.
    if (size > (size_t) INT_MAX || ! isValid (data, size))
        return std::nullopt;
    return stringOfValid (data, size);
}

std::string repaired (const char* data, size_t size)
{
    static const char replacement[] = "\xef\xbf\xbd";
    std::string text;
    if (data == nullptr)
        return text;
    text.reserve (size);
    const auto* p = reinterpret_cast<const unsigned char*> (data);
    const auto* end = p + size;
    while (p < end)
    {
        const auto length = sequenceAt (p, end);
        if (length > 0)
            text.append (reinterpret_cast<const char*> (p), (size_t) length);
        else
            text.append (replacement, 3);
        p += length > 0 ? length : -length;
    }
    return text;
}

juce::String replacingInvalid (const char* data, size_t size)
{
    const auto text = repaired (data, size);
    if (text.size() > (size_t) INT_MAX)
        return {};
    return stringOfValid (text.data(), text.size());
}
}
