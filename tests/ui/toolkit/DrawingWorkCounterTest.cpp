#include "ui/toolkit/DrawingWorkCounter.h"

#include "ui/toolkit/ImageDecoder.h"

#include "ToolkitFixtures.h"

#include <gtest/gtest.h>

#include <random>

using namespace toolkitfixtures;

namespace
{
juce::String picture (const juce::String& inside, const char* size = "width=\"100\" height=\"100\"")
{
    return juce::String ("<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" ") + size + ">" + inside + "</svg>";
}

juce::String repeated (const juce::String& text, int times) { return juce::String::repeatedString (text, times); }

/** An illustration as large as the big picture view shows one: 300 stroked shapes of curves over
    gradients, a dashed grid and a caption. */
juce::String richIllustration()
{
    std::mt19937 random (3);
    const auto uniform = [&random] (double from, double to) { return std::uniform_real_distribution<double> (from, to) (random); };
    juce::String svg ("<defs><linearGradient id=\"sky\" x1=\"0\" y1=\"0\" x2=\"0\" y2=\"1\"><stop offset=\"0\" stop-color=\"#234\"/>"
                      "<stop offset=\"1\" stop-color=\"#89a\"/></linearGradient><radialGradient id=\"sun\"><stop offset=\"0\" stop-color=\"#ff0\"/>"
                      "<stop offset=\"1\" stop-color=\"#f80\" stop-opacity=\"0\"/></radialGradient></defs>"
                      "<rect width=\"1096\" height=\"360\" fill=\"url(#sky)\"/><circle cx=\"900\" cy=\"80\" r=\"60\" fill=\"url(#sun)\"/>");
    for (int i = 0; i < 300; ++i)
    {
        const auto x = uniform (0, 1096), y = uniform (0, 360), r = uniform (10, 120);
        juce::String d ("M" + juce::String (x, 1) + " " + juce::String (y, 1));
        for (int k = 0; k < 6; ++k)
        {
            d << " C";
            for (int p = 0; p < 3; ++p)
                d << " " << juce::String (x + uniform (-r, r), 1) << " " << juce::String (y + uniform (-r, r), 1);
        }
        svg << "<path d=\"" << d << "Z\" fill=\"#" << juce::String::toHexString ((int) (random() & 0xffffff)).paddedLeft ('0', 6)
            << "\" fill-opacity=\"0.6\" stroke=\"#222\" stroke-width=\"1.5\"/>";
    }
    for (int i = 0; i < 20; ++i)
        svg << "<line x1=\"0\" y1=\"" << i * 18 << "\" x2=\"1096\" y2=\"" << i * 18 << "\" stroke=\"#fff\" stroke-width=\"0.5\" stroke-dasharray=\"5 5.96\"/>";
    svg << "<text x=\"20\" y=\"340\" font-size=\"24\" fill=\"#fff\">Concert Hall, 38 x 24 x 15 m</text>";
    return picture (svg, "width=\"1096\" height=\"360\" viewBox=\"0 0 1096 360\"");
}
} // namespace

// Each of these passes every bound of the reader's work and drew for 0.15 s to a minute, or took
// the host down, each time the editor showed it. They are refused once made, before they are
// ever drawn.
TEST (DrawingWorkCounter, PicturesWhoseDrawingWouldCostTooMuchAreRefusedBeforeTheyAreDrawn)
{
    const auto points = juce::String ("a drawing of more than 8388608 edge points");
    const auto pixels = juce::String ("a drawing of more than 134217728 pixels");
    const auto onePixel = [] {
        const auto png = encodePng (makeImage (1, 1));
        return "data:image/png;base64," + juce::Base64::toBase64 (png.getData(), png.getSize());
    }();
    juce::String wideLines ("M0 0 V100 H1 Z M0 0");
    for (int i = 0; i < 500; ++i)
        wideLines << " L1e6 50 L0 0";
    struct Case
    {
        const char* what;
        juce::String svg;
        juce::String reason;
    };
    const Case cases[] = {
        { "1,000 lines a million units wide (0.7 s and 365 MB)", picture ("<path d=\"" + wideLines + "\"/>"), points },
        { "20,000 stroked lines side by side over the picture",
          picture ("<path stroke=\"black\" d=\"" + [] {
              // Written to a stream: a string appended to 20,000 times is copied each time.
              juce::MemoryOutputStream d;
              for (int i = 0; i < 20000; ++i)
                  d << "M" << (i % 100) << " 0V100";
              return d.toString();
          }() + "\"/>"),
          points },
        // Counted with the reader's work, as the pieces the renderer would make of them, before
        // the reader builds anything.
        { "curves of a million units (0.15 s)", picture ("<path d=\"" + repeated ("M0 0 C 1e6 1e6 -1e6 1e6 0 0", 1000) + "\"/>"),
          "shapes of more than 1048576 segments, counting every reference" },
        { "100 letters of a font 100,000 units high", picture ("<text x=\"0\" y=\"50\" font-size=\"1e5\">" + repeated ("ABCDEFGHIJ", 10) + "</text>"), points },
        { "a one-pixel picture a thousand times as large, used 100 times",
          picture ("<image id=\"i\" xlink:href=\"" + onePixel + "\" transform=\"scale(1000)\"/>" + repeated ("<use xlink:href=\"#i\"/>", 100)), pixels },
        { "3,000 shapes over the whole picture", picture (repeated ("<g>" + repeated ("<rect width=\"100\" height=\"100\" fill=\"#123456\"/>", 250) + "</g>", 12)), pixels },
        { "curves reaching past what integer bounds hold", picture ("<path d=\"M0 0 C 1e9 1e9 -1e9 1e9 0 0\"/>"),
          "parts beyond 268435456 pixels, past the framework's integer bounds" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::String whyNot;
        EXPECT_EQ (ImageDecoder::decodeSvg (c.svg.toRawUTF8(), c.svg.getNumBytesAsUTF8(), &whyNot), nullptr);
        EXPECT_EQ (whyNot, c.reason);
    }
}

// The built-in pictures load as before (MRImagesContainerBuiltIn); a picture far richer than
// any of ours still passes.
TEST (DrawingWorkCounter, ARichIllustrationOfTheBigPictureViewsSizePasses)
{
    const auto rich = richIllustration();
    juce::String whyNot;
    EXPECT_NE (ImageDecoder::decodeSvg (rich.toRawUTF8(), rich.getNumBytesAsUTF8(), &whyNot), nullptr) << whyNot;
}
