#include "JsonFieldAccess.h"

#include "PlatformServices.h"

namespace JsonFieldAccess
{
    juce::var property (const juce::var& value, const juce::Identifier& key)
    {
        if (auto* object = value.getDynamicObject())
            return object->getProperty (key);
        return {};
    }

    int asInt32 (const juce::var& value) { return static_cast<int> (value); }
    juce::int64 asInt64 (const juce::var& value) { return static_cast<juce::int64> (value); }
    float asFloat (const juce::var& value) { return static_cast<float> (static_cast<double> (value)); }
    bool asFlag (const juce::var& value) { return static_cast<bool> (value); }
    juce::String asText (const juce::var& value) { return value.toString(); }
    juce::int64 asIdFromText (const juce::var& value) { return PlatformServices::leadingInteger64 (value.toString()); }
}
