#pragma once

// How large a tree the framework's XML parser built: what the guarded XML reader's element and
// attribute bounds are measured against.
#include <juce_core/juce_core.h>

#include <cstddef>

namespace testsupport
{
struct XmlTreeSize
{
    size_t elements = 0; ///< the framework's text elements among them
    size_t attributes = 0;
};

/** The element with everything below it. The trees measured passed the guarded reader, which
    bounds their depth, so the recursion stays shallow. */
inline XmlTreeSize sizeOf (const juce::XmlElement& element)
{
    XmlTreeSize size { 1, (size_t) element.getNumAttributes() };
    for (const auto* child : element.getChildIterator())
    {
        const auto inner = sizeOf (*child);
        size.elements += inner.elements;
        size.attributes += inner.attributes;
    }
    return size;
}
} // namespace testsupport
