#pragma once

#include <juce_core/juce_core.h>

/**
    Orders identifiers by their text, code point by code point: the key order of every map
    whose entries are written out (the non-parameter values, JSON objects).

    Thread contract: stateless.
*/
struct IdentifierTextOrder
{
    bool operator() (const juce::Identifier& a, const juce::Identifier& b) const
    {
        return a.toString().compare (b.toString()) < 0;
    }
};
