/*
 * Tests SVGReaderWork, which walks a parsed SVG tree and counts the work the framework's SVG
 * reader would do with it: dash pieces, stroke and shape segments, reference searches, style
 * lookups, gradient stops, embedded picture decodes and reference nesting. Every costly picture in
 * a table must be refused by SVGReaderWork::check and by ImageDecoder::decodeSvg with the same
 * reason. Pictures within the bounds must pass and draw pixel for pixel as the unchecked reader
 * draws them. Two more tests flatten the paths the framework actually builds and require
 * SVGReaderWork::measure's counts to be no lower than that, and within a fixed multiple of it.
 */
#include "ui/toolkit/SVGReaderWork.h"

#include "ui/toolkit/DrawingWorkCounter.h"
#include "ui/toolkit/ImageDecoder.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace
{
// Declares the xlink namespace so that use and image references written with xlink:href parse as
// the reader expects; every picture is 100 by 100 units.
const juce::String svgStart ("<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"100\" height=\"100\">");

juce::String picture (const juce::String& inside) { return svgStart + inside + "</svg>"; }

// An unparsable text records a non-fatal failure showing its first 200 characters and returns
// null, so each caller asserts on the result before using it.
std::unique_ptr<juce::XmlElement> parse (const juce::String& text)
{
    auto xml = juce::parseXML (text);
    EXPECT_NE (xml, nullptr) << text.substring (0, 200);
    return xml;
}

juce::String repeated (const juce::String& text, int times) { return juce::String::repeatedString (text, times); }

// A cleared 1 by 1 RGB image written as PNG into a base64 data URI, the form the embedded picture
// cases need.
juce::String onePixel()
{
    juce::Image image (juce::Image::RGB, 1, 1, true);
    juce::MemoryOutputStream bytes;
    juce::PNGImageFormat().writeImageToStream (image, bytes);
    return "data:image/png;base64," + juce::Base64::toBase64 (bytes.getData(), bytes.getDataSize());
}

/** Every path in its picture's final coordinates, with its stroke, as the framework's reader
    made them. */
void forEachPath (juce::Component& drawable, const std::function<void (const juce::DrawablePath&)>& visit)
{
    if (auto* path = dynamic_cast<juce::DrawablePath*> (&drawable))
        visit (*path);
    for (auto* child : drawable.getChildren())
        forEachPath (*child, visit);
}

/** A picture within the bounds: its counted work, and what the reader makes of it. */
struct Counted
{
    SVGReaderWork::Work work;
    std::unique_ptr<juce::Drawable> drawable;
};

// On unparsable XML it returns an empty Counted whose null drawable makes the caller's assertion
// stop the case. Otherwise it also expects the picture to be within every bound, since an empty
// refusal means it passes.
Counted countAndRead (const juce::String& svg)
{
    const auto xml = parse (svg);
    if (xml == nullptr)
    {
        ADD_FAILURE() << "not a picture the XML reader takes";
        return {};
    }
    // Both come from the one parsed tree, so the counts and the built drawable describe the same
    // input.
    Counted counted { SVGReaderWork::measure (*xml), juce::Drawable::createFromSVG (*xml) };
    EXPECT_EQ (counted.work.refusal, "");
    return counted;
}

// A 336 by 144 image drawn through a scale of 2, so the drawable fills a 168 by 72 logical tile at
// display scale 2. Both pictures under comparison go through this same call.
juce::Image drawnIntoATile (const juce::Drawable& drawable)
{
    juce::Image image (juce::Image::ARGB, 336, 144, true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (2.0f));
    drawable.drawWithin (g, { 0.0f, 0.0f, 168.0f, 72.0f }, juce::RectanglePlacement::stretchToFit, 1.0f);
    return image;
}
} // namespace

// Each of these, a few bytes to a few hundred kilobytes, held the editor's thread for seconds
// to hours or took the host down in the framework's SVG reader. They are refused from the
// tree alone, before the reader runs.
TEST (SVGReaderWork, PicturesWhoseReadingWouldCostTooMuchAreRefusedBeforeTheReaderRuns)
{
    // Shared by every dash case, since all of them must give this exact refusal text.
    const auto dashes = "strokes whose dashes make more than 10000 pieces";
    // One cubic whose control points lie a million units out before it returns to the origin, so
    // flattening it takes many segments. The cases repeat it a thousand times.
    const auto curve = juce::String ("M0 0 C 1e6 1e6 -1e6 1e6 0 0 ");
    // 40 groups of 300 rects, 12,000 elements that a reference search must walk past before
    // finding nothing.
    const auto manyIds = repeated ("<g>" + repeated ("<rect/>", 300) + "</g>", 40);
    struct Case
    {
        const char* what;
        juce::String svg;
        juce::String reason;
    };
    // Each case pairs a picture with the exact refusal expected. Several sit just past a bound,
    // such as dashes one over it, so the limit itself is tested and not only far extremes.
    const Case cases[] = {
        { "a billion dashes (252 bytes, crashed the host)",
          "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\"><path d=\"M0,0 L100000,0\" stroke=\"black\" "
          "stroke-dasharray=\"0.0001\"/></svg>",
          dashes },
        { "ten million dashes", picture ("<path d=\"M0,0 L10000,0\" stroke=\"black\" stroke-dasharray=\"0.001\"/>"), dashes },
        { "dashes one over the bound", picture ("<path d=\"M0,0 L9999,0\" stroke=\"red\" stroke-dasharray=\"1 1\"/>"), dashes },
        { "dashes made long by a transform", picture ("<g transform=\"scale(10000)\"><path d=\"M0,0 L10,0\" stroke=\"black\" stroke-width=\"0.0001\" stroke-dasharray=\"0.1\"/></g>"), dashes },
        { "dashes from a class of a style sheet", picture ("<style>.d { stroke-dasharray: 0.001 }</style><path class=\"d\" d=\"M0,0 L1000,0\" stroke=\"black\"/>"), dashes },
        { "dashes from a style list, inherited", picture ("<g style=\"stroke:black;stroke-dasharray:0.01,0.01\"><line x2=\"1000\"/></g>"), dashes },
        { "dashes on what a use names", picture ("<defs><path id=\"p\" d=\"M0 0 H1000\"/></defs><use xlink:href=\"#p\" stroke=\"blue\" stroke-dasharray=\"0.05\"/>"), dashes },
        { "dashes of a clip path", picture ("<clipPath id=\"c\"><circle r=\"2000\" stroke=\"red\" stroke-dasharray=\"0.5\"/></clipPath><rect width=\"9\" height=\"9\" clip-path=\"url(#c)\"/>"), dashes },
        { "dashes of many strokes together", picture (repeated ("<line x2=\"100\" stroke=\"black\" stroke-dasharray=\"0.1\"/>", 11)), dashes },
        { "curves flattened into millions of segments", picture ("<path fill=\"none\" stroke=\"black\" d=\"" + repeated (curve, 1000) + "\"/>"),
          "shapes of more than 1048576 segments, counting every reference" },
        { "curves flattened into millions of segments by the stroker alone",
          picture ("<g transform=\"scale(0.001)\"><path fill=\"none\" stroke=\"black\" d=\"" + repeated (curve, 1000) + "\"/></g>"),
          "strokes whose outlines make more than 250000 segments" },
        { "a filled path of small arcs (12 s and a gigabyte)", picture ("<path d=\"M9 9" + repeated (" a1 1 0 1 0 .1 0", 10000) + "\"/>"),
          "shapes of more than 1048576 segments, counting every reference" },
        { "a stroked curve beyond the integers' range", picture ("<path d=\"M0 0 C 1e9 1e9 -1e9 1e9 0 0\" stroke=\"black\"/>"), "strokes reaching beyond 16777216 units" },
        { "a stroke wider than that", picture ("<path d=\"M0 0 H1\" stroke=\"black\" stroke-width=\"1e7\"/>"), "strokes reaching beyond 16777216 units" },
        { "searches for a name that is not there (took 56 s)", picture (manyIds + repeated ("<g>" + repeated ("<use xlink:href=\"#nope\"/>", 300) + "</g>", 2)),
          "references whose searches compare more than 67108864 bytes in all" },
        { "2,000 shapes searching past 2,000 others for a clip path that is not there (25 s with ids of 1.3 MB)",
          picture ("<g clip-path=\"url(#nope)\">" + repeated ("<g>" + repeated ("<rect id=\"r\" width=\"1\" height=\"1\"/>", 250) + "</g>", 8) + "</g>"),
          "references whose searches compare more than 67108864 bytes in all" },
        { "a long path read for every use (took 35 s and 2.3 GB)",
          picture ("<defs><path id=\"p\" d=\"M0 0" + repeated (" L1 1", 100000) + "\"/></defs>" + repeated ("<g>" + repeated ("<use xlink:href=\"#p\"/>", 100) + "</g>", 2)),
          "more than 4194304 bytes of shapes to read, counting every reference" },
        { "a long text laid out for every use (a minute to draw)", picture ("<defs><text id=\"t\">" + repeated ("A", 10000) + "</text></defs><use xlink:href=\"#t\"/><use xlink:href=\"#t\"/>"),
          "more than 16384 bytes of text to lay out, counting every reference" },
        { "a style sheet scanned for every classed shape (3.7 s for 1 MB)",
          picture ("<style>" + repeated ("x", 60000) + "</style><g>" + repeated ("<rect class=\"a\" width=\"1\" height=\"1\"/>", 100) + "</g>"),
          "style lookups that read more than 67108864 bytes in all" },
        { "a style list walked from its start for each mention of the property, inherited (44 s for 64 KB)",
          picture ("<g style=\"" + repeated ("xfill", 800) + "\">" + repeated ("<rect width=\"1\" height=\"1\"/>", 50) + "</g>"),
          "style lookups that read more than 67108864 bytes in all" },
        { "a class compared at every dot of a sheet",
          picture ("<style>" + repeated (".", 30000) + "</style><g>" + repeated ("<rect class=\"" + repeated (".", 250) + "\" width=\"1\" height=\"1\"/>", 20) + "</g>"),
          "style lookups that read more than 67108864 bytes in all" },
        { "a gradient's stops added for every shape that inherits it (2 s with 2,000 stops)",
          picture ("<defs><linearGradient id=\"g\">" + repeated ("<stop offset=\"0.5\"/>", 1000) + "</linearGradient></defs><g fill=\"url(#g)\">"
                   + repeated ("<g>" + repeated ("<rect width=\"1\" height=\"1\"/>", 100) + "</g>", 10) + "</g>"),
          "gradient stops that cost more than 67108864 steps in all" },
        { "a picture decoded afresh for each use of it",
          picture ("<defs><image id=\"i\" width=\"4\" height=\"4\" xlink:href=\"" + onePixel() + "\"/></defs>" + repeated ("<use xlink:href=\"#i\"/>", 300)),
          "embedded pictures decoded more than 256 times, counting every reference" },
        { "a clip path inherited inside itself (crashed the host)", picture ("<g clip-path=\"url(#c)\"><clipPath id=\"c\"><g><rect width=\"10\" height=\"10\"/></g></clipPath></g>"),
          "references nested too deeply" },
    };
    // Each case must be refused the same way twice: from the parsed tree by check, and from raw
    // bytes by decodeSvg, which gives no drawable and reports the same reason.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto xml = parse (c.svg);
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (SVGReaderWork::check (*xml), c.reason);
        juce::String whyNot;
        // decodeSvg parses the UTF-8 bytes itself, so this also shows that the refusal comes
        // before the framework's reader builds anything.
        EXPECT_EQ (ImageDecoder::decodeSvg (c.svg.toRawUTF8(), c.svg.getNumBytesAsUTF8(), &whyNot), nullptr);
        EXPECT_EQ (whyNot, c.reason);
    }
}

// Dashes, strokes, references, styles and gradients as pictures use them pass, and are drawn
// as the framework's reader draws them unchecked.
TEST (SVGReaderWork, PicturesWithinTheBoundsPassAndAreDrawnAsBefore)
{
    // 20 horizontal lines, 5 units apart, each 100 units long and dashed 0.5 on and 0.5 off.
    juce::String grid;
    for (int i = 0; i < 20; ++i)
        grid << "<line x1=\"0\" y1=\"" << i * 5 << "\" x2=\"100\" y2=\"" << i * 5 << "\" stroke=\"#888\" stroke-width=\"0.3\" stroke-dasharray=\"0.5 0.5\"/>";
    const juce::String cases[] = {
        picture (grid), // 20 lines of 100 dashes
        picture ("<path d=\"M0,0 L9996,0\" stroke=\"red\" stroke-dasharray=\"1 1\"/>"), // 9,998 dashes: at the bound
        picture ("<style>.s { stroke: #123; stroke-width: 2; stroke-dasharray: 4 2 }</style><g transform=\"rotate(20 50 50) scale(0.8)\">"
                 "<circle class=\"s\" cx=\"50\" cy=\"50\" r=\"40\" fill=\"none\"/><path class=\"s\" d=\"M10 80 Q 50 0 90 80 T 170 80\" fill=\"none\"/></g>"),
        picture ("<defs><linearGradient id=\"g\"><stop offset=\"0\" stop-color=\"red\"/><stop offset=\"1\" stop-color=\"blue\"/></linearGradient>"
                 "<clipPath id=\"c\"><rect x=\"10\" y=\"10\" width=\"80\" height=\"80\" rx=\"10\"/></clipPath>"
                 "<path id=\"p\" d=\"M10 50 A 40 20 0 1 1 90 50\"/></defs>"
                 "<g clip-path=\"url(#c)\" fill=\"url(#g)\"><rect width=\"100\" height=\"100\"/><use xlink:href=\"#p\" stroke=\"white\" stroke-width=\"3\"/></g>"
                 "<text x=\"10\" y=\"95\" font-size=\"8\">Hall</text>"),
    };
    for (const auto& svg : cases)
    {
        SCOPED_TRACE (svg.substring (0, 120));
        const auto xml = parse (svg);
        ASSERT_NE (xml, nullptr);
        // An empty string means no bound is exceeded.
        EXPECT_EQ (SVGReaderWork::check (*xml), "");
        const auto checked = ImageDecoder::decodeSvg (svg.toRawUTF8(), svg.getNumBytesAsUTF8());
        const auto unchecked = juce::Drawable::createFromSVG (*xml);
        ASSERT_NE (checked, nullptr);
        ASSERT_NE (unchecked, nullptr);
        // Both are drawn through the same tile. Equal pixels show that passing the check leaves
        // the drawing as the unchecked reader makes it.
        const auto ours = drawnIntoATile (*checked), theirs = drawnIntoATile (*unchecked);
        // ASSERT_EQ stops at the first differing pixel and reports its coordinates, so a mismatch
        // does not flood the log.
        for (int y = 0; y < ours.getHeight(); ++y)
            for (int x = 0; x < ours.getWidth(); ++x)
                ASSERT_EQ (ours.getPixelAt (x, y), theirs.getPixelAt (x, y)) << x << ", " << y;
    }
}

// The walk counts what the reader then makes: never less, and not so much more that pictures of
// ordinary strokes come near the bounds.
TEST (SVGReaderWork, CountsTheSegmentsAndDashesTheReaderMakesOnTheCostlySide)
{
    // Ordinary stroked shapes: lines, a circle, cubic and quadratic curves under transforms, arcs
    // with an uneven dash pattern, and a scaled rounded rectangle with fine dashes.
    const juce::String cases[] = {
        picture ("<path d=\"M0 0 L80 10 L20 70 Z\" stroke=\"black\"/>"),
        picture ("<circle cx=\"50\" cy=\"50\" r=\"45\" stroke=\"black\" fill=\"none\"/>"),
        picture ("<path d=\"M5 50 C 5 -40 95 140 95 50 S 20 20 50 90\" stroke=\"black\" fill=\"none\"/>"),
        picture ("<g transform=\"scale(40) rotate(30)\"><path d=\"M0 0 Q 1 2 2 0 T 4 0\" stroke=\"black\" stroke-width=\"0.02\" fill=\"none\"/></g>"),
        picture ("<path d=\"M10 50 A 40 40 0 1 1 90 50 A 40 40 0 0 1 10 50\" stroke=\"black\" stroke-dasharray=\"3 1 0.5 1\" fill=\"none\"/>"),
        picture ("<g transform=\"scale(3)\"><rect x=\"2\" y=\"2\" width=\"25\" height=\"25\" rx=\"5\" stroke=\"black\" stroke-dasharray=\"0.2\"/></g>"),
    };
    for (const auto& svg : cases)
    {
        SCOPED_TRACE (svg);
        const auto [work, drawable] = countAndRead (svg);
        ASSERT_NE (drawable, nullptr);
        double segments = 0, dashes = 0;
        forEachPath (*drawable, [&] (const juce::DrawablePath& shape) {
            // Only stroked shapes reach the stroker, so shapes of zero thickness add nothing here.
            if (shape.getStrokeType().getStrokeThickness() <= 0)
                return;
            // The stroker's own flattening of the path, and a piece for each dash it starts.
            for (juce::PathFlatteningIterator i (shape.getPath(), {}, juce::Path::defaultToleranceForMeasurement / 4.0f); i.next();)
                ++segments;
            // Dashes are counted only for shapes that have a dash pattern; for each one the dashed
            // outline is built and its subpaths counted.
            if (! shape.getDashLengths().isEmpty())
            {
                // Each subpath of the dashed outline starts one dash, counted as 2 for the dash
                // and its gap, matching how the walk counts pieces.
                juce::Path outline = shape.getOutlineAsPath();
                for (juce::Path::Iterator i (outline); i.next();)
                    dashes += i.elementType == juce::Path::Iterator::startNewSubPath ? 2 : 0; // a dash and its gap
            }
        });
        // Guards the comparison: a case whose paths produced no stroke segments would pass the
        // bounds below without testing them.
        ASSERT_GT (segments, 0);
        // outlineSegments includes the dash pieces, so they are taken out first. With 10 flattened
        // segments, the count must lie between 10 and 4 * 10 + 8 = 48.
        EXPECT_GE (work.outlineSegments - work.dashes, segments);
        EXPECT_LE (work.outlineSegments - work.dashes, 4 * segments + 8);
        // The dash estimate may not fall below the dashes built. It may exceed them only up to
        // double plus 8, for example between 20 and 48 for 20.
        EXPECT_GE (work.dashes, dashes);
        EXPECT_LE (work.dashes, 2 * dashes + 8);
    }
}

// Every shape, filled or stroked, is counted before the reader builds it: never fewer segments
// than the lines the reader makes (an arc as its lines) and the pieces the renderer flattens its
// curves into at the picture's own size, and not so many more that ordinary shapes come near the
// bound.
TEST (SVGReaderWork, CountsTheGeometryOfEveryShapeBeforeTheReaderBuildsIt)
{
    // All filled and unstroked: repeated small arcs, arcs mixed with straight commands, cubic and
    // quadratic curves, a scaled circle and rounded rectangle, and a polygon, ellipse and line.
    const juce::String cases[] = {
        picture ("<path d=\"M9 9" + repeated (" a1 1 0 1 0 .1 0", 40) + "\"/>"),
        picture ("<path d=\"M10 50 A 40 40 0 0 1 90 50 h-10 v10 H10 V50 z\"/>"),
        picture ("<path d=\"M5 50 C 5 -40 95 140 95 50 S 20 20 50 90 Q 1 2 2 0 T 4 0\"/>"),
        picture ("<g transform=\"scale(3)\"><circle cx=\"20\" cy=\"20\" r=\"15\"/><rect x=\"2\" y=\"2\" width=\"25\" height=\"25\" rx=\"5\"/></g>"),
        picture ("<polygon points=\"0,0 90,10 50,90 10,40\"/><ellipse cx=\"50\" cy=\"50\" rx=\"40\" ry=\"10\"/><line x2=\"90\" y2=\"9\"/>"),
    };
    for (const auto& svg : cases)
    {
        SCOPED_TRACE (svg);
        const auto [work, drawable] = countAndRead (svg);
        ASSERT_NE (drawable, nullptr);
        double made = 0;
        // Every path counts here, filled or stroked, because the renderer flattens fills as well.
        forEachPath (*drawable, [&] (const juce::DrawablePath& shape) {
            // The renderer's flattening at display scale 2, as the editor draws at its own size.
            for (juce::PathFlatteningIterator i (shape.getPath(), juce::AffineTransform::scale (2.0f)); i.next();)
                ++made;
        });
        ASSERT_GT (made, 0);
        // The path estimate must cover the renderer's flattening, and may exceed it only up to
        // four times plus 16; for 50 pieces made, between 50 and 216.
        EXPECT_GE (work.pathSegments, made);
        EXPECT_LE (work.pathSegments, 4 * made + 16);
    }
}
