#pragma once

#include <juce_core/juce_core.h>

/**
    The work the framework's SVG reader would do to turn a picture's tree into a drawable, counted
    before it runs by walking the tree as that reader does: the same states (transforms, view
    boxes, style sheets), the same lookups of styles through an element's ancestors and its
    classes, the same searches for the elements that "use" elements, clip paths and gradients
    name, and the same geometry. The tree has passed SVGSizeCheck, so no one part costs more than
    a fixed amount each time it is read; what this walk counts is how often each is read, and
    what the reader makes of the geometry. The reader keeps no bound of its own on any of it, and
    each of these, from a small file, held the editor's thread for seconds to hours or took it
    down:

    - lookups: the reader looks a style up on the element, then on each element around it, and
      at each one reads its attributes, walks its style list from the start for every mention of
      the property (a 64 KB list on a group inherited by 50 shapes took 44 s), and for a class
      scans the style sheets read so far, comparing the class at every dot. Each element costs
      its attributes, its style list's bytes times the mentions of a property in it, and for a
      class the sheets' bytes, their dots times the class's length and the style lists of their
      blocks; each element the reader makes costs, for each of its lookups, that of every element
      around it. Transform lists cost their bytes times their steps (the reader copies the rest
      of the list at each step), style sheets the bytes they copy. At most maximumLookupBytes in
      all, counting every reference.
    - searches: each reference is looked for from the top of the document, element by element,
      comparing ids byte by byte, and a name that is not there costs every element: 30,000
      references to a missing name among 60,000 elements took 56 s. At most maximumSearchBytes
      compared in all.
    - geometry: the reader turns each arc into up to 130 lines (a 4 MiB path of small arcs took
      12 s and a gigabyte before its drawing could be counted), and the renderer flattens each
      curve into pieces. Every shape, filled or stroked, is counted before the reader builds it,
      as the lines the reader makes and the pieces the renderer makes of its curves at the
      picture's own size: at most maximumPathSegments in all, counting every reference.
    - dashes: the reader makes a stroke's dashes over the whole length of its path at once, so a
      252-byte path of 100,000 units dashed every 0.0001 asks for a billion pieces (and past
      some thousand units a float position no longer moves by such a dash: the loop never ends).
      A picture passes only when all its strokes together make at most maximumDashes dashes.
    - outlines: a stroke is flattened into line segments of 0.15 units at most from the curve,
      however large the curve is after its transforms; 1,000 curves of a million units took 0.44
      s and 195 MB. At most maximumOutlineSegments segments, dashes included, in all.
    - shapes and text read again for every reference to them: a 1 MB path used 1,000 times took
      35 s and 2.3 GB, a 1 MB text used 100 times a minute to draw. At most maximumShapeBytes of
      shape data and maximumTextBytes of text (some 20 ms to lay out), counting every time one
      is read.
    - gradients: the reader adds a gradient's stops one by one into a sorted list, for every
      shape that fills or strokes with it, also when the shape only inherits its fill: a
      group's 2,000-stop fill over 1,000 shapes took 2 s. At most maximumGradientSteps
      (stops squared, per use) in all.
    - embedded pictures: the reader decodes one afresh each time it draws it, through a
      reference or not. At most maximumPictureReads decodes in all.
    - clip paths: an element's clip path is read again for each element that inherits it, also
      for elements inside the clip path itself, which then recurse until the stack is gone (a
      150-byte file crashed the host). References chain at most
      SVGPictureCheck::maximumReferenceDepth deep, and the reader's elements, counting every
      reference, number at most SVGPictureCheck::maximumExpandedElements.
    - coordinates: the stroker works in the picture's units however far a stroke reaches after
      its transforms, and the reader gives the outline integer bounds, which overflow past an
      int's range. A stroke reaches at most maximumCoordinate units from the origin (where a
      float no longer holds a unit), its width included. (Filled shapes are only measured once
      made: see DrawingWorkCounter.)

    Each count is taken before the work it stands for, so a picture over a bound is refused
    without that work being done, here or by the reader. The bounds lie far above any picture of
    ours: the built-in pictures have no strokes, no references and no styles, and a hand-made
    tile with a dashed grid of 20 lines of 100 dashes uses a fifth of maximumDashes. Where the
    walk cannot tell what the reader would do (whether an embedded picture decodes, which blocks
    of a sheet a class matches), it counts the costlier case. The tree must already have passed
    SVGSizeCheck and SVGPictureCheck (no cycles of plain references, a bounded depth).

    Thread contract: stateless; any thread except the audio thread.
*/
namespace SVGReaderWork
{
inline constexpr juce::int64 maximumDashes = 10000;
inline constexpr juce::int64 maximumOutlineSegments = 250000;
inline constexpr juce::int64 maximumPathSegments = 1024 * 1024;
inline constexpr juce::int64 maximumSearchBytes = 64 * 1024 * 1024;
inline constexpr juce::int64 maximumShapeBytes = 4 * 1024 * 1024;
inline constexpr juce::int64 maximumTextBytes = 16 * 1024;
inline constexpr juce::int64 maximumLookupBytes = 64 * 1024 * 1024;
inline constexpr juce::int64 maximumGradientSteps = 64 * 1024 * 1024;
inline constexpr juce::int64 maximumPictureReads = 256;
inline constexpr juce::int64 maximumCoordinate = 1 << 24;

/** What the reader would do, as far as the walk got: it stops at the first bound passed. */
struct Work
{
    juce::int64 elements = 0;
    juce::int64 searchBytes = 0;
    juce::int64 shapeBytes = 0;
    juce::int64 textBytes = 0;
    juce::int64 lookupBytes = 0;
    juce::int64 gradientSteps = 0;
    juce::int64 pictureReads = 0;
    double pathSegments = 0;
    double dashes = 0;
    double outlineSegments = 0;
    /** Empty when every bound holds; otherwise what is wrong. */
    juce::String refusal;
};

Work measure (const juce::XmlElement& svg);

/** Empty when the picture's work stays within the bounds; otherwise what is wrong with it. */
juce::String check (const juce::XmlElement& svg);
}
