/*
 * Collects filled paths and writes them as SVG. Each fill is shifted by the origin current when it
 * is added, so setOrigin must come before the fills it should move; earlier fills keep their old
 * offset. stroke turns an outline into a fill, and toSvg writes one path element per fill in the
 * order they were added. pathData turns a Path's elements into SVG commands, and number formats
 * every coordinate.
 */
#include "artgen/VectorPicture.h"

#include <cmath>
#include <cstdio>

namespace artgen
{

namespace
{

// Prints three decimals, then trims trailing zeros and a bare dot: 1.5 gives "1.500" and then
// "1.5"; 2 gives "2". A tiny negative such as -0.0004 gives "-0.000", which trims to "-0" and is
// written as "0". The dot check keeps "10" from losing its zero.
juce::String number (float value)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%.3f", (double) value);
    juce::String result (text);
    if (result.containsChar ('.'))
        result = result.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    return result == "-0" ? juce::String ("0") : result;
}

// Writes only the 24 RGB bits, padded so that green comes out as "#00ff00"; alpha is written
// separately as fill-opacity.
juce::String hexColour (juce::Colour colour)
{
    return "#" + juce::String::toHexString ((int) (colour.getARGB() & 0xffffffu)).paddedLeft ('0', 6);
}

}

VectorPicture::VectorPicture (int w, int h)
    : width (w), height (h)
{
}

void VectorPicture::setOrigin (juce::Point<float> newOrigin)
{
    origin = newOrigin;
}

void VectorPicture::fill (const juce::Path& path, juce::Colour colour)
{
    // The fill works on a copy, so the caller's path stays unmoved.
    auto moved = path;
    moved.applyTransform (juce::AffineTransform::translation (origin));
    fills.push_back ({ std::move (moved), colour });
}

void VectorPicture::stroke (const juce::Path& path, float thickness, juce::Colour colour,
                            juce::PathStrokeType::JointStyle joint, juce::PathStrokeType::EndCapStyle cap)
{
    juce::Path outline;
    juce::PathStrokeType (thickness, joint, cap).createStrokedPath (outline, path);
    fill (outline, colour);
}

juce::String VectorPicture::pathData (const juce::Path& path)
{
    juce::String data;
    auto add = [&data] (const char* command, std::initializer_list<float> values) {
        data << command;
        bool first = true;
        for (float value : values)
        {
            if (! first)
                data << ' ';
            data << number (value);
            first = false;
        }
    };

    for (juce::Path::Iterator it (path); it.next();)
    {
        switch (it.elementType)
        {
            case juce::Path::Iterator::startNewSubPath: add ("M", { it.x1, it.y1 }); break;
            case juce::Path::Iterator::lineTo: add ("L", { it.x1, it.y1 }); break;
            case juce::Path::Iterator::quadraticTo: add ("Q", { it.x1, it.y1, it.x2, it.y2 }); break;
            case juce::Path::Iterator::cubicTo: add ("C", { it.x1, it.y1, it.x2, it.y2, it.x3, it.y3 }); break;
            case juce::Path::Iterator::closePath: data << "Z"; break;
            default: break;
        }
    }
    return data;
}

juce::String VectorPicture::toSvg() const
{
    const auto w = juce::String (width), h = juce::String (height);
    juce::String svg;
    svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << w << "\" height=\"" << h
        << "\" viewBox=\"0 0 " << w << " " << h << "\">\n";
    for (const auto& f : fills)
    {
        svg << "<path d=\"" << pathData (f.path) << "\" fill=\"" << hexColour (f.colour) << "\"";
        // Opaque fills omit fill-opacity, since 1 is the SVG default.
        if (f.colour.getAlpha() != 0xff)
            svg << " fill-opacity=\"" << number (f.colour.getFloatAlpha()) << "\"";
        // Non-zero winding is SVG's default rule; even-odd paths, such as a rectangle with a
        // rounded hole cut out of it, need the attribute or the hole would be filled.
        if (! f.path.isUsingNonZeroWinding())
            svg << " fill-rule=\"evenodd\"";
        svg << "/>\n";
    }
    svg << "</svg>\n";
    return svg;
}

}
