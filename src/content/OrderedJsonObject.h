#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <string>

/**
    Collects keyed values and builds a JSON object whose keys are added in ascending code-point
    order, so the written text lists them that way whatever order they were set in.

    Thread contract: used by one thread at a time; no shared state.
*/
class OrderedJsonObject
{
public:
    OrderedJsonObject& set (const juce::Identifier& key, const juce::var& value);
    juce::var build() const;

private:
    // UTF-8 byte order is code-point order.
    std::map<std::string, juce::var> fields;
};
