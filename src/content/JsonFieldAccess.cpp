#include "content/JsonFieldAccess.h"

#include "platform/PlatformServices.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace
{
template <typename Integer>
bool fits (juce::int64 number)
{
    return number >= std::numeric_limits<Integer>::min() && number <= std::numeric_limits<Integer>::max();
}

/** The leading decimal integer of a text as the framework reads it (white space, an optional
        "-", digits up to the first other character; none gives 0), or 0 beyond the type's
        range, where the framework's reading would wrap around. */
template <typename Integer>
Integer integerOfText (const juce::String& text)
{
    auto p = text.getCharPointer().findEndOfWhitespace();
    const bool negative = *p == '-';
    if (negative)
        ++p;

    // The magnitude of the type's most negative value is one more than that of its largest.
    const auto largest = (std::uint64_t) std::numeric_limits<Integer>::max() + (negative ? 1 : 0);
    std::uint64_t magnitude = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
    {
        const auto digit = (std::uint64_t) (*p - '0');
        if (magnitude > (largest - digit) / 10)
            return 0;
        magnitude = magnitude * 10 + digit;
    }
    return negative ? (Integer) (0 - magnitude) : (Integer) magnitude;
}

/** The integer form of a value, or 0 when the value's number lies beyond the type's range:
        juce::var would cast a double straight to the integer type, which is undefined for a
        number beyond the range (a file may hold 1e300), cut a 64-bit integer to 32 bits, and
        wrap a text's digits around. A double is truncated toward zero; both bounds, -2^(n-1)
        and 2^(n-1), are exact doubles, and the comparison is on the truncated number, since
        that is what has to fit. */
template <typename Integer>
Integer integerOf (const juce::var& value)
{
    if (value.isDouble())
    {
        const auto number = std::trunc (static_cast<double> (value));
        constexpr auto low = static_cast<double> (std::numeric_limits<Integer>::min());
        if (! (number >= low && number < -low)) // NaN fails too
            return 0;
        return static_cast<Integer> (number);
    }
    if (value.isString())
        return integerOfText<Integer> (value.toString());

    const auto number = static_cast<juce::int64> (value);
    return fits<Integer> (number) ? static_cast<Integer> (number) : 0;
}
}

namespace JsonFieldAccess
{
juce::var property (const juce::var& value, const juce::Identifier& key)
{
    if (auto* object = value.getDynamicObject())
        return object->getProperty (key);
    return {};
}

int asInt32 (const juce::var& value) { return integerOf<int> (value); }
juce::int64 asInt64 (const juce::var& value) { return integerOf<juce::int64> (value); }
float asFloat (const juce::var& value)
{
    // Narrowed, a number beyond the float range would be an infinity, which the writer stores
    // as null; a text may also hold "nan" or "inf".
    const auto number = static_cast<double> (value);
    if (! (std::abs (number) <= std::numeric_limits<float>::max()))
        return 0.0f;
    return static_cast<float> (number);
}
bool asFlag (const juce::var& value) { return static_cast<bool> (value); }
juce::String asText (const juce::var& value) { return value.toString(); }
juce::int64 asIdFromText (const juce::var& value) { return PlatformServices::leadingInteger64 (value.toString()); }
}
