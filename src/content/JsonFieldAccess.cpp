#include "content/JsonFieldAccess.h"

#include "platform/PlatformServices.h"

#include <cmath>
#include <limits>

namespace
{
/** The integer form of a value. juce::var casts a double straight to the integer type, which
        is undefined for a number beyond the type's range (a file may hold 1e300): such a number
        reads as 0. Both bounds, -2^(n-1) and 2^(n-1), are exact doubles; the comparison is on
        the truncated number, since that is what has to fit. */
template <typename Integer>
Integer integerOf (const juce::var& value)
{
    if (! value.isDouble())
        return static_cast<Integer> (value);
    const auto number = std::trunc (static_cast<double> (value));
    constexpr auto low = static_cast<double> (std::numeric_limits<Integer>::min());
    if (! (number >= low && number < -low)) // NaN fails too
        return 0;
    return static_cast<Integer> (number);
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
float asFloat (const juce::var& value) { return static_cast<float> (static_cast<double> (value)); }
bool asFlag (const juce::var& value) { return static_cast<bool> (value); }
juce::String asText (const juce::var& value) { return value.toString(); }
juce::int64 asIdFromText (const juce::var& value) { return PlatformServices::leadingInteger64 (value.toString()); }
}
