#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace artgen
{

/**
    A vector picture built from filled paths and written as an SVG document: a view box at 0, 0
    with width and height attributes equal to it (so the document's bounding box is its content
    area), one <path> per fill, strokes already turned into outlines. Only what the framework's
    SVG reader understands is written, and numbers have a fixed precision, so the same drawing
    always gives the same text.

    Thread contract: one owner, one thread.
*/
class VectorPicture
{
public:
    VectorPicture (int width, int height);

    int getWidth() const { return width; }
    int getHeight() const { return height; }

    void fill (const juce::Path& path, juce::Colour colour);
    void stroke (const juce::Path& path, float thickness, juce::Colour colour,
                 juce::PathStrokeType::JointStyle joint = juce::PathStrokeType::curved,
                 juce::PathStrokeType::EndCapStyle cap = juce::PathStrokeType::rounded);

    /** Later fills are moved by this offset (frames of a strip are drawn at their own origin). */
    void setOrigin (juce::Point<float> origin);

    juce::String toSvg() const;

    /** SVG path data of a path: M, L, Q, C and Z with three decimals at most. */
    static juce::String pathData (const juce::Path& path);

private:
    struct Fill
    {
        juce::Path path;
        juce::Colour colour;
    };

    int width, height;
    juce::Point<float> origin;
    std::vector<Fill> fills;
};

}
