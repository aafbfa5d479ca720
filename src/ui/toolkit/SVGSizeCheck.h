#pragma once

#include <juce_core/juce_core.h>

/**
    The sizes an SVG picture's parts may have before anything else reads it. The framework's SVG
    reader reads several parts at a cost that grows faster than their size: it copies the rest
    of a transform list at every step, walks a style list from its start for every mention of
    the property it looks for, compares ids byte by byte in every search, measures a group afresh
    for each child it adds. Bounding each such part by its size leaves no construct whose one
    element costs more than a fixed amount, and is cheap enough for the host to run on every
    vector picture before it starts the picture reader program: a picture over one of these
    bounds is refused without a process. What multiplies that amount (references, inheritance,
    searches, geometry) is not counted; SVGPictureCheck bounds the references, and the reader's
    limits end whatever else a picture costs.

    In one pass over the tree, a picture passes when:
    - every attribute holds at most maximumAttributeBytes, except path data ("d"), point lists
      ("points") and an embedded picture's "data:" address, which grow with what they draw;
    - every tag and attribute name, every id and class, and every reference (a link "#id" or
      the id in "url(#id)") holds at most maximumNameBytes;
    - every transform list has at most maximumTransformSteps steps;
    - every style sheet holds at most maximumStyleSheetBytes;
    - no element has more than maximumChildren elements inside it;
    - the document embeds at most maximumEmbeddedPictures pictures.
    No picture of ours comes near any of them: the built-in and factory pictures use attributes
    of some hundred bytes at most, ids of a dozen, single-step transforms and no style sheets.

    Thread contract: stateless; any thread except the audio thread.
*/
namespace SVGSizeCheck
{
inline constexpr int maximumAttributeBytes = 4096;
inline constexpr int maximumNameBytes = 256;
inline constexpr int maximumTransformSteps = 64;
inline constexpr int maximumStyleSheetBytes = 64 * 1024;
inline constexpr int maximumChildren = 1024;
inline constexpr int maximumEmbeddedPictures = 256;

/** Empty when every part of the picture is within its size; otherwise what is too large. */
juce::String check (const juce::XmlElement& svg);

/** The steps of a transform list as the reader counts them: one per ")" and one after the last. */
int transformSteps (const juce::String& list);
}
