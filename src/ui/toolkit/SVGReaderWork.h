#pragma once

#include <juce_core/juce_core.h>

/**
    The work the framework's SVG reader would do to turn a picture's tree into a drawable, counted
    before it runs by walking the tree as that reader does: the same states (transforms, view
    boxes, style sheets), the same lookups of styles through an element's ancestors and its
    classes, the same searches for the elements that "use" elements, clip paths and gradients
    name, and the same geometry, built with the framework's own path operations. The reader keeps
    no bound of its own on any of it, and each of these, from a small file, held the editor's
    thread for seconds to hours or took it down:

    - dashes: the reader makes a stroke's dashes over the whole length of its path at once, so a
      252-byte path of 100,000 units dashed every 0.0001 asks for a billion pieces (and past
      some thousand units a float position no longer moves by such a dash: the loop never ends).
      A picture passes only when all its strokes together make at most maximumDashes dashes.
    - outlines: a stroke is flattened into line segments of 0.15 units at most from the curve,
      however large the curve is after its transforms; 1,000 curves of a million units took 0.44
      s and 195 MB. At most maximumOutlineSegments segments, dashes included, in all.
    - searches: each reference is looked for from the top of the document, element by element,
      and a name that is not there costs a visit to every element: 30,000 references to a
      missing name among 60,000 elements took 56 s. At most maximumSearchSteps visits in all.
    - shapes and text read again for every reference to them: a 1 MB path used 1,000 times took
      35 s and 2.3 GB, a 1 MB text used 100 times a minute to draw. At most maximumShapeBytes of
      shape data (what a file at the size bound holds, some 0.3 s of the reader's parsing) and
      maximumTextBytes of text (some 20 ms to lay out), counting every time one is read.
    - class styles: every lookup of a style on an element with a class scans the whole style
      sheet, some 12 lookups a shape for each classed element around it: 1,000 shapes under a 1
      MB sheet took 3.7 s. At most maximumStyleScanBytes scanned in all.
    - gradients: the reader adds a gradient's stops one by one into a sorted list, for every
      shape that fills or strokes with it, also when the shape only inherits its fill: a
      group's 2,000-stop fill over 1,000 shapes took 2 s. At most maximumGradientSteps
      (stops squared, per use) in all.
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

    The bounds lie far above any picture of ours: the built-in pictures have no strokes, no
    references and no styles, and a hand-made tile with a dashed grid of 20 lines of 100 dashes
    uses a fifth of maximumDashes. Where the walk cannot tell what the reader would do (whether
    an embedded picture decodes), it counts the costlier case. The tree must already have passed
    SVGPictureCheck (no cycles of plain references, a bounded depth).

    Thread contract: stateless; any thread except the audio thread.
*/
namespace SVGReaderWork
{
inline constexpr juce::int64 maximumDashes = 10000;
inline constexpr juce::int64 maximumOutlineSegments = 250000;
inline constexpr juce::int64 maximumSearchSteps = 4 * 1024 * 1024;
inline constexpr juce::int64 maximumShapeBytes = 4 * 1024 * 1024;
inline constexpr juce::int64 maximumTextBytes = 16 * 1024;
inline constexpr juce::int64 maximumStyleScanBytes = 256 * 1024 * 1024;
inline constexpr juce::int64 maximumGradientSteps = 64 * 1024 * 1024;
inline constexpr juce::int64 maximumCoordinate = 1 << 24;

/** What the reader would do, as far as the walk got: it stops at the first bound passed. */
struct Work
{
    juce::int64 elements = 0;
    juce::int64 searchSteps = 0;
    juce::int64 shapeBytes = 0;
    juce::int64 textBytes = 0;
    juce::int64 styleScanBytes = 0;
    juce::int64 gradientSteps = 0;
    double dashes = 0;
    double outlineSegments = 0;
    /** Empty when every bound holds; otherwise what is wrong. */
    juce::String refusal;
};

Work measure (const juce::XmlElement& svg);

/** Empty when the picture's work stays within the bounds; otherwise what is wrong with it. */
juce::String check (const juce::XmlElement& svg);
}
