#pragma once

#include <juce_core/juce_core.h>

/**
    Whether the framework's SVG reader may turn a picture's tree into a drawable. The XML has
    already passed the guarded reader (size, depth, no entities), and its embedded pictures go
    through our own decoder (ImageDecoder::makeEmbeddedPicturesSafe); what is left are the
    picture's references, which that reader follows without any limit of its own: "use"
    elements ("xlink:href" or "href" to "#id") and "url(#id)" values (clip paths, fills,
    strokes, masks) make it parse the element they name; a reference to an ancestor recurses
    until the stack is gone, and references to references multiply the work. A picture passes
    when its references form no cycle, chain at most maximumReferenceDepth deep, and expand to
    at most maximumExpandedElements elements in all (every element with that id counts, so
    duplicate ids cannot hide one).

    The reader also measures a group afresh for each child it adds, so a group of n children
    costs some n * n steps (60,000 rectangles side by side took 23 s): a picture passes only
    when the elements it expands to cost at most maximumLayoutSteps so counted.

    Each time the reader draws an embedded picture, through a reference or not, it decodes the
    picture afresh (and may scale it), after makeEmbeddedPicturesSafe has decoded and written it
    once: given what one element costs in pixels, a picture also passes only when the elements
    it expands to cost at most maximumExpandedPixels in all, so a small picture drawn a thousand
    times is refused as surely as one large picture. That bound is far below a bitmap's: an
    embedded picture costs three decodes and an encode on the editor's thread (3 s for 16
    Mpixel, 0.7 s for 4), and 4 Mpixel still hold a picture of the whole editor window at
    display scale 2.

    The reader reads each number with an exponent it adds up in an int without a bound, so a
    picture passes only when no number in its attributes or text has an exponent of more than
    maximumExponentDigits digits (leading zeros aside); no picture needs a power of ten beyond
    a double's range, let alone one of ten digits.

    Thread contract: stateless; any thread except the audio thread.
*/
namespace SVGPictureCheck
{
inline constexpr int maximumReferenceDepth = 8;
inline constexpr juce::int64 maximumExpandedElements = 50000;
inline constexpr juce::int64 maximumLayoutSteps = 16 * 1024 * 1024;
inline constexpr juce::int64 maximumExpandedPixels = 4 * 1024 * 1024;
inline constexpr int maximumExponentDigits = 9;

/** The pixels one element costs each time it is drawn (ImageDecoder::embeddedPicturePixels). */
using PixelCost = juce::int64 (*) (const juce::XmlElement& element);

/** Empty when the picture passes; otherwise what is wrong with it. Without a cost, pixels are
    not counted. For a picture that passes, expandedPixels (when given) receives the pixels it
    costs in all, at most maximumExpandedPixels. */
juce::String check (const juce::XmlElement& svg, PixelCost pixelCost = nullptr, juce::int64* expandedPixels = nullptr);
}
