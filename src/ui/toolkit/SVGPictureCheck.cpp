/*
 * Checks an SVG tree before the framework's reader makes a drawable of it, by walking every
 * reference the way that reader follows them. ReferenceWalk's constructor indexes each element by
 * id and rejects overlong exponents. walk then goes depth-first from the root, adding up elements,
 * layout steps and pixels through both children and references. The first bound it breaks throws
 * Refused, which check turns into the reason it returns. Each element's cost is cached after its
 * first visit, and a set of the elements on the current path catches cycles.
 */
#include "ui/toolkit/SVGPictureCheck.h"

#include <map>
#include <set>
#include <unordered_map>
#include <vector>

namespace
{
// Thrown from any depth of the constructor or the walk and caught only in check, so the first
// bound broken ends the whole check.
struct Refused
{
    juce::String why;
};

/** The ids an element refers to: its link and every "url(#id)" in its attributes (style
        included), read as the framework's reader reads them. */
juce::StringArray referencesOf (const juce::XmlElement& element)
{
    juce::StringArray ids;
    for (int i = 0; i < element.getNumAttributes(); ++i)
    {
        const auto name = element.getAttributeName (i);
        const auto value = element.getAttributeValue (i);
        if ((name == "xlink:href" || name == "href") && value.startsWithChar ('#'))
            ids.add (value.substring (1));

        // Each pass starts 4 characters past the last "url(" so it never finds the same one twice.
        // For "fill:url( #a )" the text inside is " #a ", which gives the id "a".
        for (auto at = value.indexOfIgnoreCase ("url("); at >= 0; at = value.indexOfIgnoreCase (at + 4, "url("))
        {
            const auto inside = value.substring (at + 4).upToFirstOccurrenceOf (")", false, false);
            if (inside.containsChar ('#'))
                ids.add (inside.fromFirstOccurrenceOf ("#", false, false).trim());
        }
    }
    // A bare "#" link or an empty "url(#)" leaves an empty string, which names nothing.
    ids.removeEmptyStrings();
    return ids;
}

/** True when the text holds a number whose exponent has more than maximumExponentDigits
    digits after its leading zeros. The framework reads every number of an SVG document with a
    reader that adds up an exponent's digits in an int without a bound, which overflows at ten
    digits. */
bool holdsAnOverlongExponent (const juce::String& text)
{
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        // Only a digit or '.' followed directly by e/E starts an exponent, so an 'e' inside a word
        // such as "scale" is never counted.
        if (! (juce::CharacterFunctions::isDigit (c) || c == '.') || (*p != 'e' && *p != 'E'))
            continue;
        auto exponent = p + 1;
        if (*exponent == '+' || *exponent == '-')
            ++exponent;
        while (*exponent == '0')
            ++exponent;
        int digits = 0;
        // The count stops at maximumExponentDigits + 1, so a long run of digits is not walked to
        // its end. "2E+000123" skips its zeros, counts 3 digits and passes.
        while (exponent.isDigit() && digits <= SVGPictureCheck::maximumExponentDigits)
        {
            ++exponent;
            ++digits;
        }
        if (digits > SVGPictureCheck::maximumExponentDigits)
            return true;
    }
    return false;
}

// Checks only the element's own text or attributes. The constructor calls it once for every
// element and every text child.
void checkNumbers (const juce::XmlElement& element)
{
    if (element.isTextElement())
    {
        if (holdsAnOverlongExponent (element.getText()))
            throw Refused { "a number whose exponent is too long to read" };
        return;
    }
    for (int i = 0; i < element.getNumAttributes(); ++i)
        if (holdsAnOverlongExponent (element.getAttributeValue (i)))
            throw Refused { "a number whose exponent is too long to read" };
}

class ReferenceWalk
{
public:
    ReferenceWalk (const juce::XmlElement& root, SVGPictureCheck::PixelCost costOfPixels) : pixelCost (costOfPixels)
    {
        // Pre-order, without recursion: every element with an id, whatever its place.
        std::vector<const juce::XmlElement*> pending { &root };
        while (! pending.empty())
        {
            const auto* element = pending.back();
            pending.pop_back();
            checkNumbers (*element);
            if (element->hasAttribute ("id"))
                byId[element->getStringAttribute ("id")].push_back (element);
            for (const auto* child : element->getChildIterator())
            {
                if (child->isTextElement())
                    checkNumbers (*child);
                else
                    pending.push_back (child);
            }
        }
    }

    /** Fails with the reason when the picture's references do not pass; otherwise the pixels
        its embedded pictures cost, each counted as often as the picture expands to it. */
    juce::int64 walk (const juce::XmlElement& root) { return visit (root, 0).pixels; }

private:
    struct Cost
    {
        juce::int64 elements = 0;
        juce::int64 pixels = 0;
        juce::int64 layoutSteps = 0;
        int referenceDepth = 0;
    };

    // hops counts reference hops only; child elements are visited at the same hops.
    Cost visit (const juce::XmlElement& element, int hops)
    {
        if (hops > SVGPictureCheck::maximumReferenceDepth)
            throw Refused { "references nested too deeply" };
        if (const auto known = costs.find (&element); known != costs.end())
        {
            // A cached cost skips recursion, so its stored depth is added here. A cached depth of
            // 3 reached at hops 6 gives 9, which is more than 8 and is refused.
            if (hops + known->second.referenceDepth > SVGPictureCheck::maximumReferenceDepth)
                throw Refused { "references nested too deeply" };
            return known->second;
        }
        // visiting holds the elements on the current path, so meeting one again means a cycle.
        if (! visiting.insert (&element).second)
            throw Refused { "a reference to itself or to an element around it" };

        Cost cost;
        cost.elements = 1;
        // The pixel cost is clamped to one past the bound, so a single huge value still trips
        // checkSize. Because checkSize runs after every sum, the totals stay small enough not to
        // overflow.
        cost.pixels = pixelCost != nullptr ? juce::jlimit<juce::int64> (0, SVGPictureCheck::maximumExpandedPixels + 1, pixelCost (element)) : 0;
        juce::int64 children = 0;
        for (const auto* child : element.getChildIterator())
            children += child->isTextElement() ? 0 : 1;
        // 3,000 element children cost 9,000,000 steps and pass; 5,000 cost 25,000,000 and are
        // refused.
        cost.layoutSteps = children * children;
        checkSize (cost);
        for (const auto& id : referencesOf (element))
        {
            const auto targets = byId.find (id);
            if (targets == byId.end())
                continue;
            // Every element sharing the id is visited, so a duplicate id cannot hide a costly
            // target.
            for (const auto* target : targets->second)
            {
                const auto referenced = visit (*target, hops + 1);
                cost.elements += referenced.elements;
                cost.pixels += referenced.pixels;
                cost.layoutSteps += referenced.layoutSteps;
                // A reference adds one level of depth; a child, at 256, does not.
                cost.referenceDepth = juce::jmax (cost.referenceDepth, referenced.referenceDepth + 1);
                checkSize (cost);
            }
        }
        for (const auto* child : element.getChildIterator())
        {
            if (child->isTextElement())
                continue;
            const auto inner = visit (*child, hops);
            cost.elements += inner.elements;
            cost.pixels += inner.pixels;
            cost.layoutSteps += inner.layoutSteps;
            cost.referenceDepth = juce::jmax (cost.referenceDepth, inner.referenceDepth);
            checkSize (cost);
        }

        visiting.erase (&element);
        // The cost is cached after the element leaves the path, so a shared target is walked once
        // but counted each time it is reached.
        costs.emplace (&element, cost);
        return cost;
    }

    static void checkSize (const Cost& cost)
    {
        if (cost.elements > SVGPictureCheck::maximumExpandedElements)
            throw Refused { "references that expand to too many elements" };
        if (cost.layoutSteps > SVGPictureCheck::maximumLayoutSteps)
            throw Refused { "groups of too many elements side by side" };
        if (cost.pixels > SVGPictureCheck::maximumExpandedPixels)
            throw Refused { "embedded pictures of more than " + juce::String (SVGPictureCheck::maximumExpandedPixels) + " pixels in all" };
    }

    std::map<juce::String, std::vector<const juce::XmlElement*>> byId;
    std::unordered_map<const juce::XmlElement*, Cost> costs;
    std::set<const juce::XmlElement*> visiting;
    const SVGPictureCheck::PixelCost pixelCost;
};
}

namespace SVGPictureCheck
{
// The walk's constructor may throw as well, so it stays inside the try. expandedPixels is written
// only when the picture passes.
juce::String check (const juce::XmlElement& svg, PixelCost pixelCost, juce::int64* expandedPixels)
{
    try
    {
        ReferenceWalk walk (svg, pixelCost);
        const auto pixels = walk.walk (svg);
        if (expandedPixels != nullptr)
            *expandedPixels = pixels;
    }
    catch (const Refused& refused)
    {
        return refused.why;
    }
    return {};
}
}
