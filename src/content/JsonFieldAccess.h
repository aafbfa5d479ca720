#pragma once

#include <juce_core/juce_core.h>

/**
    The value conversions shared by every description reader.

    Thread contract: stateless free functions; any thread.
*/
namespace JsonFieldAccess
{
/** The property of an object, or the empty value when `value` is not an object. */
juce::var property (const juce::var& value, const juce::Identifier& key);

/** The value's integer form: a floating-point number is truncated toward zero, a text gives
        its leading decimal integer; a number beyond the type's range gives 0. */
int asInt32 (const juce::var& value);
juce::int64 asInt64 (const juce::var& value);
/** The value's number narrowed to a float; 0 beyond the float range (and for "nan"). */
float asFloat (const juce::var& value);
bool asFlag (const juce::var& value);
juce::String asText (const juce::var& value);
/** The text form parsed as a decimal 64-bit integer: both 12 and "12" give 12, text without
        leading digits gives 0. */
juce::int64 asIdFromText (const juce::var& value);
}
