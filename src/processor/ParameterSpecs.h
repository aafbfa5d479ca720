#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/**
    The ordered parameter IDs of one parameter tree: parameters are addressed by their
    position in this list.

    Thread contract: filled once during construction, read-only afterwards; any thread may read.
*/
class ParameterSpecs
{
public:
    ParameterSpecs() = default;

    template <typename Container>
    explicit ParameterSpecs (const Container& ids) : parameterIDs (std::begin (ids), std::end (ids))
    {
    }

    /** Position of the first entry equal to id (case-sensitive), or -1. */
    int indexOf (const juce::String& id) const;

    /** The ID at index, or an empty text when the index is outside the list. */
    juce::String idAt (int index) const;

    int size() const { return (int) parameterIDs.size(); }

    const std::vector<juce::String>& ids() const { return parameterIDs; }

private:
    std::vector<juce::String> parameterIDs;
};
