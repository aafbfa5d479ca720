/*
 * Drives SVGSizeCheck::check, which returns an empty string for a parsed picture that passes and a
 * reason for one it refuses. The first test builds each bounded part at its bound and one unit
 * past it and compares the reasons returned. The second walks every embedded SVG resource and
 * holds each element's non-text children, attribute bytes and transform steps to a tenth of the
 * bounds.
 */
#include "ui/toolkit/SVGSizeCheck.h"

#include <EmbeddedResources.h>
#include <functional>
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

namespace
{
// Declares the xlink namespace that the link and embedded-picture cases use, at a fixed 100 by 100
// size.
juce::String picture (const juce::String& inside)
{
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"100\" height=\"100\">" + inside + "</svg>";
}

juce::String repeated (const juce::String& text, int times) { return juce::String::repeatedString (text, times); }

// Text that fails to parse gives "does not parse", which matches no expected result, so a
// malformed case fails instead of passing.
juce::String checked (const juce::String& svg)
{
    const auto xml = juce::parseXML (svg);
    return xml != nullptr ? SVGSizeCheck::check (*xml) : juce::String ("does not parse");
}
} // namespace

// Each bound holds at its size and refuses one byte, step or element more.
TEST (SVGSizeCheck, EachPartPassesAtItsBoundAndIsRefusedPastIt)
{
    const auto attribute = juce::String ("an attribute \"fill\" of more than 4096 bytes");
    // Builds the refusal for a name-length bound, e.g. name ("an id") gives "an id of more than
    // 256 bytes".
    const auto name = [] (const char* what) { return juce::String (what) + " of more than 256 bytes"; };
    const auto pixel = juce::String ("data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");
    struct Case
    {
        const char* what;
        std::function<juce::String (int)> make; // the picture with the part at the given size
        // The largest size that passes; make (bound + 1) must give exactly `refusal`.
        int bound;
        juce::String refusal;
    };
    // The upper-case URL( case expects the reference to be found regardless of case. The unclosed
    // url(# case expects the reference to run to the end of the value. The text between the rects
    // passing at 1024 shows that only elements are counted. Each embedded picture sits in its own
    // group, so the count of 256 spans the whole picture, not one parent.
    const Case cases[] = {
        { "an attribute", [] (int n) { return picture ("<rect fill=\"" + repeated ("r", n) + "\"/>"); }, 4096, attribute },
        { "a style list", [] (int n) { return picture ("<rect style=\"" + repeated ("x", n) + "\"/>"); }, 4096,
          "an attribute \"style\" of more than 4096 bytes" },
        { "an id", [] (int n) { return picture ("<rect id=\"" + repeated ("i", n) + "\"/>"); }, 256, name ("an id") },
        { "a class", [] (int n) { return picture ("<rect class=\"" + repeated ("c", n) + "\"/>"); }, 256, name ("a class") },
        { "a link", [] (int n) { return picture ("<use xlink:href=\"#" + repeated ("i", n) + "\"/>"); }, 256, name ("a reference") },
        { "a url in an attribute", [] (int n) { return picture ("<rect clip-path=\"url(#" + repeated ("i", n) + ")\"/>"); }, 256,
          name ("a reference") },
        { "a url in a style list", [] (int n) { return picture ("<rect style=\"fill: URL(#" + repeated ("i", n) + ")\"/>"); }, 256,
          name ("a reference") },
        { "a url to the end of its list", [] (int n) { return picture ("<rect fill=\"url(#" + repeated ("i", n) + "\"/>"); }, 256,
          name ("a reference") },
        { "a tag name", [] (int n) { return picture ("<" + repeated ("t", n) + "/>"); }, 256, name ("a tag name") },
        { "an attribute name", [] (int n) { return picture ("<rect " + repeated ("a", n) + "=\"1\"/>"); }, 256, name ("an attribute name") },
        { "a transform list", [] (int n) { return picture ("<g transform=\"" + repeated ("a()", n - 1) + "\"/>"); }, 64,
          "a transform list of more than 64 steps" },
        { "a gradient's transform list", [] (int n) { return picture ("<linearGradient gradientTransform=\"" + repeated ("scale(1)", n - 1) + "\"/>"); },
          64, "a transform list of more than 64 steps" },
        { "a style sheet", [] (int n) { return picture ("<style>" + repeated ("x", n) + "</style>"); }, 64 * 1024,
          "a style sheet of more than 65536 bytes" },
        { "elements inside one", [] (int n) { return picture ("<g>" + repeated ("<rect/>text", n) + "</g>"); }, 1024,
          "an element holding more than 1024 elements" },
        { "embedded pictures", [pixel] (int n) { return picture (repeated ("<g><image xlink:href=\"" + pixel + "\"/></g>", n)); }, 256,
          "more than 256 embedded pictures" },
    };
    // Every case is checked on both sides of its bound, so an off-by-one in either direction
    // fails.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (checked (c.make (c.bound)), "");
        EXPECT_EQ (checked (c.make (c.bound + 1)), c.refusal);
    }

    // What grows with the drawing is read once by the reader, in one pass: not bounded here.
    EXPECT_EQ (checked (picture ("<path d=\"M0 0" + repeated (" L1 1", 100000) + "\"/>")), "");
    // Point lists, like path data, have no length bound.
    EXPECT_EQ (checked (picture ("<polygon points=\"" + repeated ("1,1 ", 100000) + "\"/>")), "");
    // The padding takes this href far past the 4096-byte attribute bound, yet it passes: an
    // embedded picture's data is exempt from that bound.
    EXPECT_EQ (checked (picture ("<image xlink:href=\"" + pixel + repeated ("A", 10000) + "\"/>")), "");
}

// The pictures the plug-in carries pass every bound of their size with a wide margin: a tenth of
// each at most.
TEST (SVGSizeCheck, TheBuiltInPicturesLieFarWithinEveryBound)
{
    // Counts the pictures actually parsed, so the final expectation fails if no SVG resource was
    // found.
    int pictures = 0;
    for (int i = 0; i < EmbeddedResources::namedResourceListSize; ++i)
    {
        const juce::String resource (EmbeddedResources::namedResourceList[i]);
        // Only resources whose names end in "_svg" are pictures.
        if (! resource.endsWith ("_svg"))
            continue;
        SCOPED_TRACE (resource);
        int size = 0;
        const auto* data = EmbeddedResources::getNamedResource (resource.toRawUTF8(), size);
        const auto xml = juce::parseXML (juce::String::fromUTF8 (data, size));
        ASSERT_NE (xml, nullptr);
        ++pictures;
        EXPECT_EQ (SVGSizeCheck::check (*xml), "");

        // Each part against a tenth of its bound.
        std::vector<const juce::XmlElement*> pending { xml.get() };
        // Depth-first walk with an explicit stack, so deeply nested groups cannot exhaust the call
        // stack.
        while (! pending.empty())
        {
            const auto* element = pending.back();
            pending.pop_back();
            // Text nodes are left out, matching how the check counts children.
            int children = 0;
            for (const auto* child : element->getChildIterator())
                if (! child->isTextElement())
                {
                    pending.push_back (child);
                    ++children;
                }
            // Integer division: a bound of 1024 allows 102 children here.
            EXPECT_LE (children, SVGSizeCheck::maximumChildren / 10);
            for (int a = 0; a < element->getNumAttributes(); ++a)
            {
                const auto attributeName = element->getAttributeName (a);
                const auto& value = element->getAttributeValue (a);
                // "d" and "points" are skipped, since the first test shows the check leaves them
                // unbounded.
                if (attributeName != "d" && attributeName != "points")
                {
                    EXPECT_LE (value.getNumBytesAsUTF8(), (size_t) SVGSizeCheck::maximumAttributeBytes / 10) << attributeName;
                }
                // A case-insensitive suffix match covers "transform" as well as
                // "gradientTransform".
                if (attributeName.endsWithIgnoreCase ("transform"))
                {
                    EXPECT_LE (SVGSizeCheck::transformSteps (value), SVGSizeCheck::maximumTransformSteps / 10);
                }
            }
        }
    }
    EXPECT_GT (pictures, 0);
}
