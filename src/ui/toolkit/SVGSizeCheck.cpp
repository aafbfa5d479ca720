/*
 * Checks an SVG tree against the size bounds in SVGSizeCheck.h and returns the first bound it
 * finds broken. check walks every non-text element and hands each one to checkElement.
 * checkElement tests the tag name, each attribute (through checkAttribute), a style element's text
 * and the number of child elements. One count of embedded pictures is passed by reference through
 * the whole walk, so that bound holds for the document rather than for each element.
 */
#include "ui/toolkit/SVGSizeCheck.h"

#include <vector>

namespace sizecheck
{
int bytesOf (const juce::String& text) { return (int) text.getNumBytesAsUTF8(); }

bool isLink (const juce::String& name) { return name == "xlink:href" || name == "href"; }

/** Attributes whose size is what they draw: the reader reads them once, in one pass. */
bool growsWithTheDrawing (const juce::String& name, const juce::String& value)
{
    return name == "d" || name == "points" || (isLink (name) && value.startsWith ("data:"));
}

/** The longest id named by "url(" in the value: from the "#" after it to the next ")" (or the
    end, where the reader would read to). One pass. */
int longestUrlReference (const juce::String& value)
{
    const auto* text = value.toRawUTF8();
    const auto bytes = (int) value.getNumBytesAsUTF8();
    int longest = 0;
    // The loop condition stops where fewer than four bytes are left, so "url(" can never be read
    // past the end of the value.
    for (int at = 0; at + 4 <= bytes; ++at)
    {
        // OR-ing 0x20 lowercases ASCII letters, so "URL(" and "Url(" match too; the "(" itself is
        // compared exactly.
        const auto lower = [text, at] (int i) { return (char) (text[at + i] | 0x20); };
        if (lower (0) != 'u' || lower (1) != 'r' || lower (2) != 'l' || text[at + 3] != '(')
            continue;
        int id = at + 4;
        while (id < bytes && text[id] != '#' && text[id] != ')')
            ++id;
        // A ")" reached before any "#" means the url names no id, so it adds nothing to the
        // longest.
        if (id >= bytes || text[id] != '#')
            continue;
        auto end = id + 1;
        while (end < bytes && text[end] != ')')
            ++end;
        // For "fill:url(#grad)", the "#" is at 9 and the ")" at 14, giving 14 - 9 - 1 = 4 bytes.
        // The loop then resumes at the ")" so the id's bytes are not scanned again.
        longest = juce::jmax (longest, end - id - 1);
        at = end - 1;
    }
    return longest;
}

juce::String checkAttribute (const juce::String& name, const juce::String& value)
{
    using namespace SVGSizeCheck;
    if (bytesOf (name) > maximumNameBytes)
        return "an attribute name of more than " + juce::String (maximumNameBytes) + " bytes";
    const auto bytes = bytesOf (value);
    // The particular bounds first: they say what is wrong more plainly than the general one.
    if ((name == "id" || name == "class") && bytes > maximumNameBytes)
        return juce::String (name == "id" ? "an id" : "a class") + " of more than " + juce::String (maximumNameBytes) + " bytes";
    // The leading "#" is not part of the id, so it is left out of the count.
    if (isLink (name) && value.startsWithChar ('#') && bytes - 1 > maximumNameBytes)
        return "a reference of more than " + juce::String (maximumNameBytes) + " bytes";
    if (name.endsWithIgnoreCase ("transform") && transformSteps (value) > maximumTransformSteps)
        return "a transform list of more than " + juce::String (maximumTransformSteps) + " steps";
    if (bytes > maximumAttributeBytes && ! growsWithTheDrawing (name, value))
        return "an attribute \"" + name + "\" of more than " + juce::String (maximumAttributeBytes) + " bytes";
    // Only values within maximumAttributeBytes are scanned for url ids, which keeps the scan
    // bounded. Larger values reach here only when exempt, such as path data.
    if (bytes <= maximumAttributeBytes && longestUrlReference (value) > maximumNameBytes)
        return "a reference of more than " + juce::String (maximumNameBytes) + " bytes";
    return {};
}

juce::String checkElement (const juce::XmlElement& element, int& embeddedPictures)
{
    using namespace SVGSizeCheck;
    if (bytesOf (element.getTagName()) > maximumNameBytes)
        return "a tag name of more than " + juce::String (maximumNameBytes) + " bytes";
    for (int i = 0; i < element.getNumAttributes(); ++i)
    {
        const auto name = element.getAttributeName (i);
        const auto& value = element.getAttributeValue (i);
        if (const auto tooLarge = checkAttribute (name, value); tooLarge.isNotEmpty())
            return tooLarge;
        // The count grows only after the attribute has passed its own checks.
        if (isLink (name) && value.startsWith ("data:") && ++embeddedPictures > maximumEmbeddedPictures)
            return "more than " + juce::String (maximumEmbeddedPictures) + " embedded pictures";
    }
    if (element.getTagNameWithoutNamespace() == "style" && bytesOf (element.getAllSubText()) > maximumStyleSheetBytes)
        return "a style sheet of more than " + juce::String (maximumStyleSheetBytes) + " bytes";
    int children = 0;
    for (const auto* child : element.getChildIterator())
        if (! child->isTextElement() && ++children > maximumChildren)
            return "an element holding more than " + juce::String (maximumChildren) + " elements";
    return {};
}
} // namespace sizecheck

namespace SVGSizeCheck
{
int transformSteps (const juce::String& list)
{
    // Starting at one gives "translate(1,2) scale(3)" three steps. An empty list counts as one
    // step.
    int steps = 1;
    for (auto p = list.getCharPointer(); ! p.isEmpty();)
        if (p.getAndAdvance() == ')')
            ++steps;
    return steps;
}

juce::String check (const juce::XmlElement& svg)
{
    int embeddedPictures = 0;
    // An explicit stack keeps deep nesting from growing the call stack. Children are pushed in
    // order, so they are checked from last to first.
    std::vector<const juce::XmlElement*> pending { &svg };
    while (! pending.empty())
    {
        const auto* element = pending.back();
        pending.pop_back();
        if (const auto tooLarge = sizecheck::checkElement (*element, embeddedPictures); tooLarge.isNotEmpty())
            return tooLarge;
        for (const auto* child : element->getChildIterator())
            if (! child->isTextElement())
                pending.push_back (child);
    }
    return {};
}
}
