/*
 * Stores the fields in a std::map keyed by their UTF-8 bytes, so build() adds them to a fresh
 * DynamicObject in code-point order; setting a key twice keeps the last value.
 */
#include "content/OrderedJsonObject.h"

OrderedJsonObject& OrderedJsonObject::set (const juce::Identifier& key, const juce::var& value)
{
    fields[key.toString().toStdString()] = value;
    return *this;
}

juce::var OrderedJsonObject::build() const
{
    auto object = juce::DynamicObject::Ptr (new juce::DynamicObject());
    for (const auto& [key, value] : fields)
        object->setProperty (juce::Identifier (juce::String::fromUTF8 (key.c_str())), value);
    return juce::var (object.get());
}
