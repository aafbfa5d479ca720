#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <string>

/**
    The value conversions shared by every description reader, and the writer's object builder
    that adds keys in ascending code-point order.

    Thread contract: free functions are stateless; a builder is used by one thread.
*/
namespace JsonFieldAccess
{
    /** The property of an object, or the empty value when `value` is not an object. */
    juce::var property (const juce::var& value, const juce::Identifier& key);

    int asInt32 (const juce::var& value);
    juce::int64 asInt64 (const juce::var& value);
    float asFloat (const juce::var& value);
    bool asFlag (const juce::var& value);
    juce::String asText (const juce::var& value);
    /** The text form parsed as a decimal 64-bit integer: both 12 and "12" give 12, text without
        leading digits gives 0. */
    juce::int64 asIdFromText (const juce::var& value);
}

/** Collects keyed values and builds an object with its keys in ascending code-point order. */
class OrderedJsonObject
{
public:
    OrderedJsonObject& set (const juce::Identifier& key, const juce::var& value);
    juce::var build() const;

private:
    // UTF-8 byte order is code-point order.
    std::map<std::string, juce::var> fields;
};
