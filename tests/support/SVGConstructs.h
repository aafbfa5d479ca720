/*
 * Builds SVG documents as plain strings from the sizes asked for; nothing is parsed or checked
 * here. svgConstructs() returns a table built once, whose entries each hold a lambda that composes
 * the svgconstructs helpers (repeated, grouped, shapes, figures) into one growing part and wraps
 * the result with picture(). A caller picks an entry and calls make with rising n, so each call
 * returns a whole new document. For zero or negative n the helpers add nothing and make returns
 * the bare picture.
 */
#pragma once

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

/**
    SVG pictures that grow with one number n, one or more for each construct the framework's SVG
    reader reads: each makes the construct n times larger along the way that costs the reader
    most (a longer list, more shapes inheriting it, more stops, more references searching further,
    more segments), with everything else held still, so that the picture's bytes grow in
    proportion to n. Shared by the test that holds the cost of the checks before the framework's
    reader to the pictures' size, the bench of that reader, and the picture decoder's fuzzer seeds.

    Thread contract: stateless; any thread.
*/
namespace testsupport
{
// One row of the table; the two strings point at literals, so an entry can be copied and kept for
// as long as the program runs.
struct SVGConstruct
{
    /** The construct, as the reader knows it ("transform lists", "style lists", ...). */
    const char* construct;
    /** What grows with n. */
    const char* grows;
    // Returns the whole document for one n; the table's lambdas capture nothing, so the same n
    // always gives the same bytes.
    std::function<std::string (int n)> make;
};

namespace svgconstructs
{
// The text joined to itself `times` times, or the empty string when `times` is zero or negative.
inline std::string repeated (const std::string& text, int times)
{
    std::string result;
    // Negative counts are clamped to zero before the size_t cast, so the reserve can never wrap to
    // a huge request; times -3 reserves 0 and the loop below never runs.
    result.reserve (text.size() * (size_t) (times > 0 ? times : 0));
    for (int i = 0; i < times; ++i)
        result += text;
    return result;
}

inline std::string picture (const std::string& inside)
{
    // Every picture shares this fixed header and background rect, so only `inside` adds bytes as n
    // grows; the xlink namespace is declared here because the use and image entries reference with
    // xlink:href.
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"168\" "
           "height=\"72\" viewBox=\"0 0 168 72\"><rect width=\"168\" height=\"72\" fill=\"#203040\"/>"
        + inside + "</svg>";
}

/** n copies of an element, 256 to a group: no group of a picture holds thousands. */
inline std::string grouped (const std::string& element, int n)
{
    std::string result;
    // Chunks of at most 256; n = 600 gives groups of 256, 256 and 88, and n of zero or less gives
    // no group at all.
    for (int i = 0; i < n; i += 256)
        result += "<g>" + repeated (element, std::min (256, n - i)) + "</g>";
    return result;
}

/** n small squares in rows across the picture, 256 to a group. */
inline std::string shapes (int n, const std::string& attributes = {})
{
    std::string result;
    for (int i = 0; i < n; ++i)
    {
        // A group opens at shapes 0, 256, 512, ... and closes at each 255th or at the last shape,
        // so n = 300 gives <g> with 256 rects, then <g> with 44.
        if (i % 256 == 0)
            result += "<g>";
        // x is i mod 160 and y is (i / 160) mod 64, so shape 170 sits at (10, 1) and positions
        // repeat after 10,240 shapes, keeping each rect's text about the same length.
        result += "<rect x=\"" + std::to_string (i % 160) + "\" y=\"" + std::to_string ((i / 160) % 64) + "\" width=\"4\" height=\"4\"" + attributes + "/>";
        if (i % 256 == 255 || i == n - 1)
            result += "</g>";
    }
    return result;
}

/** Small closed figures in rows across the picture, each drawn by `figure` from its corner. */
inline std::string figures (int n, const std::string& figure)
{
    // One path-data string: every figure starts with an absolute M at its corner, so the figure's
    // relative commands are drawn from there; "l3 0l0 3z" makes a small triangle.
    std::string result;
    for (int i = 0; i < n; ++i)
        result += "M" + std::to_string (i % 160) + " " + std::to_string ((i / 160) % 64) + figure;
    return result;
}

/** A one-pixel PNG, as drawing programs embed small pictures. */
inline const std::string onePixelPng = "data:image/png;base64,"
                                       "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";
} // namespace svgconstructs

// Built on the first call; a function-local static is initialised once even when threads race to
// that call, and the reference returned stays valid until the program ends.
inline const std::vector<SVGConstruct>& svgConstructs()
{
    using namespace svgconstructs;
    // In most entries only one argument follows n, while the other counts (300, 50, 200, 2000,
    // 500, 20, 100, 64) stay fixed, so the cost can be set against n alone.
    static const std::vector<SVGConstruct> all {
        { "transform lists", "empty steps in one list",
          [] (int n) { return picture ("<g transform=\"" + repeated ("a()", n) + "\"><rect width=\"9\" height=\"9\"/></g>"); } },
        { "transform lists", "shapes under a long list",
          [] (int n) { return picture ("<g transform=\"" + repeated ("translate(0)", 300) + "\">" + shapes (n, " transform=\"scale(1)\"") + "</g>"); } },
        { "style lists", "a list naming its property inside other words, on one shape",
          [] (int n) { return picture ("<rect width=\"9\" height=\"9\" style=\"" + repeated ("xfill", n) + "\"/>"); } },
        { "style lists", "such a list on a group, inherited by 50 shapes",
          [] (int n) { return picture ("<g style=\"" + repeated ("xfill", n) + "\">" + shapes (50) + "</g>"); } },
        { "style lists", "shapes inheriting such a list",
          [] (int n) { return picture ("<g style=\"" + repeated ("xfill", 800) + "\">" + shapes (n) + "</g>"); } },
        { "style lists", "shapes each with a list of their own",
          [] (int n) { return picture (shapes (n, " style=\"fill:#ff8000;fill-opacity:0.5;stroke:none;stroke-width:1\"")); } },
        { "class style sheets", "blocks of a sheet that 50 shapes look their class up in",
          [] (int n) {
              // n blocks c0 … c(n-1); the 50 shapes all name c0, the first block.
              std::string sheet;
              for (int i = 0; i < n; ++i)
                  sheet += ".c" + std::to_string (i) + "{fill:#ff8000}";
              return picture ("<style>" + sheet + "</style>" + shapes (50, " class=\"c0\""));
          } },
        { "class style sheets", "shapes of a class under a sheet of 200 blocks",
          [] (int n) {
              // A fixed sheet of 200 blocks; the group names c1 and each shape names c7, so both a
              // group lookup and a shape lookup hit the sheet.
              std::string sheet;
              for (int i = 0; i < 200; ++i)
                  sheet += ".c" + std::to_string (i) + "{fill:#ff8000}";
              return picture ("<style>" + sheet + "</style><g class=\"c1\">" + shapes (n, " class=\"c7\"") + "</g>");
          } },
        { "class style sheets", "dots in a sheet compared with a long class of dots",
          [] (int n) { return picture ("<style>" + repeated (".", n) + "</style>" + shapes (50, " class=\"" + repeated (".", 250) + "\"")); } },
        { "class style sheets", "sheets in a clip path read again for every shape",
          [] (int n) {
              // The style sheet sits inside the clip path, and each of the n shapes under the
              // clipped group carries class k.
              return picture ("<clipPath id=\"c\"><style>.k{fill:red}</style><rect width=\"9\" height=\"9\"/></clipPath><g clip-path=\"url(#c)\">"
                              + shapes (n, " class=\"k\"") + "</g>");
          } },
        { "ids and references", "ids sharing a prefix with a missing clip path that 2,000 shapes inherit",
          [] (int n) {
              // Both ids and the clip reference share n leading i's and differ only in the last
              // letter, so no element has the id the group refers to.
              const auto prefix = repeated ("i", n);
              return picture ("<g id=\"" + prefix + "a\"/><g id=\"" + prefix + "b\"/><g clip-path=\"url(#" + prefix + "c)\">" + shapes (2000)
                              + "</g>");
          } },
        { "ids and references", "shapes each searching past all the others for a missing clip path",
          [] (int n) { return picture (shapes (n, " id=\"s\" clip-path=\"url(#missing)\"")); } },
        { "use", "uses of a shape that lies after them",
          [] (int n) { return picture (grouped ("<use xlink:href=\"#p\"/>", n) + "<path id=\"p\" d=\"M0 0 L9 9 L0 9 Z\"/>"); } },
        { "use", "uses of one long path",
          [] (int n) {
              return picture ("<defs><path id=\"p\" d=\"" + figures (500, "l3 0l0 3z") + "\"/></defs>" + grouped ("<use xlink:href=\"#p\"/>", n));
          } },
        { "clip paths", "shapes of a clip path that 50 shapes inherit",
          [] (int n) { return picture ("<clipPath id=\"c\">" + shapes (n) + "</clipPath><g clip-path=\"url(#c)\">" + shapes (50) + "</g>"); } },
        { "clip paths", "shapes inheriting a clip path of 20 shapes",
          [] (int n) { return picture ("<clipPath id=\"c\">" + shapes (20) + "</clipPath><g clip-path=\"url(#c)\">" + shapes (n) + "</g>"); } },
        { "gradients", "stops of one gradient",
          [] (int n) {
              // Offsets run downward and wrap at 100; n = 3 gives 3%, 2%, 1%, and n = 150 gives
              // 50% … 1%, then 0%, 99% … 1%.
              std::string stops;
              for (int i = 0; i < n; ++i)
                  stops += "<stop offset=\"" + std::to_string ((n - i) % 100) + "%\" stop-color=\"#ff8000\"/>";
              return picture ("<linearGradient id=\"g\">" + stops + "</linearGradient><rect width=\"99\" height=\"50\" fill=\"url(#g)\"/>");
          } },
        { "gradients", "shapes inheriting a gradient of 100 stops",
          [] (int n) {
              // Exactly 100 stops at 0% to 99% in rising order, shared by every shape under the
              // group through its fill.
              std::string stops;
              for (int i = 0; i < 100; ++i)
                  stops += "<stop offset=\"" + std::to_string (i) + "%\" stop-color=\"#ff8000\"/>";
              return picture ("<linearGradient id=\"g\">" + stops + "</linearGradient><g fill=\"url(#g)\">" + shapes (n) + "</g>");
          } },
        { "paths", "lines of a filled path",
          [] (int n) { return picture ("<path d=\"" + figures (n, "l3 0l0 3z") + "\"/>"); } },
        { "paths", "curves of a filled path",
          [] (int n) { return picture ("<path d=\"" + figures (n, "c2 0 3 1 3 3z") + "\"/>"); } },
        { "paths", "small arcs of a filled path",
          [] (int n) { return picture ("<path d=\"M9 9" + repeated (" a1 1 0 1 0 .1 0", n) + "\"/>"); } },
        { "paths", "small arcs of a stroked path",
          [] (int n) { return picture ("<path fill=\"none\" stroke=\"black\" d=\"M9 9" + repeated (" a1 1 0 1 0 .1 0", n) + "\"/>"); } },
        { "paths", "curves of a stroked path",
          [] (int n) { return picture ("<path fill=\"none\" stroke=\"black\" d=\"" + figures (n, "c2 0 3 1 3 3") + "\"/>"); } },
        { "paths", "lines of a dashed path",
          [] (int n) {
              return picture ("<path fill=\"none\" stroke=\"black\" stroke-dasharray=\"1 1\" d=\"" + figures (n, "l3 0l0 3") + "\"/>");
          } },
        { "paths", "points of a polygon",
          [] (int n) {
              // y steps by 7 mod 64 while x steps by 1 mod 160, so neighbouring points zig-zag
              // rather than lie on one line.
              std::string points;
              for (int i = 0; i < n; ++i)
                  points += std::to_string (i % 160) + "," + std::to_string ((i * 7) % 64) + " ";
              return picture ("<polygon points=\"" + points + "\"/>");
          } },
        { "text", "text elements",
          [] (int n) { return picture (grouped ("<text x=\"1\" y=\"20\" font-size=\"9\">Room</text>", n)); } },
        { "text", "texts of 64 tspans",
          [] (int n) { return picture (repeated ("<text x=\"1\" y=\"20\" font-size=\"9\">" + repeated ("<tspan>ab</tspan>", 64) + "</text>", n)); } },
        { "text", "text elements each in a font of its own",
          [] (int n) {
              // Each text names a font family of its own, Family0, Family1, …, so no two texts
              // share a family; the grouping by 256 follows the same open and close rule as
              // shapes.
              std::string texts;
              for (int i = 0; i < n; ++i)
                  texts += (i % 256 == 0 ? "<g>" : "") + ("<text y=\"20\" font-family=\"Family" + std::to_string (i) + "\">R</text>")
                      + (i % 256 == 255 || i == n - 1 ? "</g>" : "");
              return picture (texts);
          } },
        { "nested groups", "groups around groups",
          [] (int n) { return picture (repeated ("<g transform=\"translate(0.1)\">", n) + shapes (5) + repeated ("</g>", n)); } },
        { "nested groups", "shapes side by side in one group",
          [] (int n) { return picture ("<g>" + repeated ("<rect width=\"4\" height=\"4\"/>", n) + "</g>"); } },
        { "nested groups", "groups side by side, each with 20 shapes",
          [] (int n) { return picture (grouped ("<g>" + repeated ("<rect width=\"4\" height=\"4\"/>", 20) + "</g>", n)); } },
        { "embedded pictures", "uses of one embedded picture",
          [] (int n) {
              // One image in defs holding the embedded PNG, referenced n times, so the data URI
              // appears once however large n is.
              return picture ("<defs><image id=\"i\" width=\"4\" height=\"4\" xlink:href=\"" + onePixelPng + "\"/></defs>"
                              + grouped ("<use xlink:href=\"#i\"/>", n));
          } },
        { "embedded pictures", "embedded pictures",
          [] (int n) { return picture (grouped ("<image width=\"4\" height=\"4\" xlink:href=\"" + onePixelPng + "\"/>", n)); } },
    };
    // Every call returns the same vector; callers index into it or iterate it and never copy the
    // table.
    return all;
}
} // namespace testsupport
