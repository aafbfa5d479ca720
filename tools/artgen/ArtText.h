#pragma once

#include <juce_graphics/juce_graphics.h>

namespace artgen
{

/**
    The typeface every picture sets its text in, and the two ways text enters a picture: drawn
    into a bitmap, or turned into outline paths for a vector picture (so an SVG never depends
    on the fonts of the machine that shows it).

    Thread contract: built once per generator run; its const members may be called from any
    thread once built.
*/
class ArtText
{
public:
    /** The typeface from the bytes of a font file. Throws std::runtime_error when they are not a
        font. */
    ArtText (const void* fontData, size_t fontSize);

    /** The typeface at a height (ascent plus descent, in logical pixels), with extra space
        between letters as a fraction of the height. */
    juce::Font font (float height, float letterSpacing = 0.0f) const;

    /** One line of text placed in the area by the justification, as drawn by draw (). */
    juce::Path outline (const juce::String& text, juce::Rectangle<float> area, float height,
                        juce::Justification justification, float letterSpacing = 0.0f) const;

    /** Word-wrapped text from the top of the area, lines justified horizontally. */
    juce::Path paragraph (const juce::String& text, juce::Rectangle<float> area, float height,
                          float lineSpacing, juce::Justification justification) const;

    void draw (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, float height,
               juce::Colour colour, juce::Justification justification, float letterSpacing = 0.0f) const;

    void drawParagraph (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, float height,
                        float lineSpacing, juce::Colour colour, juce::Justification justification) const;

private:
    juce::Typeface::Ptr typeface;
};

}
