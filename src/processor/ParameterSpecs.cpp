/*
 * Linear lookups over the ordered ID list; a miss gives -1 or an empty text.
 */
#include "processor/ParameterSpecs.h"

int ParameterSpecs::indexOf (const juce::String& id) const
{
    for (size_t i = 0; i < parameterIDs.size(); ++i)
        if (parameterIDs[i] == id)
            return (int) i;
    return -1;
}

juce::String ParameterSpecs::idAt (int index) const
{
    if (index < 0 || index >= size())
        return {};
    return parameterIDs[(size_t) index];
}
