/*
 * Loads a typeface from font bytes and turns text set in it into glyph outline paths. draw and
 * drawParagraph fill those same paths, so bitmap and vector pictures get identical letter shapes.
 */
#include "artgen/ArtText.h"

#include <stdexcept>

namespace artgen
{

ArtText::ArtText (const void* fontData, size_t fontSize)
    : typeface (juce::Typeface::createSystemTypefaceFor (fontData, fontSize))
{
    // A null or nameless typeface means the bytes were not read as a font.
    if (typeface == nullptr || typeface->getName().isEmpty())
        throw std::runtime_error ("the typeface bytes are not a font");
}

juce::Font ArtText::font (float height, float letterSpacing) const
{
    return juce::Font (typeface).withHeight (height).withExtraKerningFactor (letterSpacing);
}

juce::Path ArtText::outline (const juce::String& text, juce::Rectangle<float> area, float height,
                             juce::Justification justification, float letterSpacing) const
{
    juce::GlyphArrangement glyphs;
    // The text is laid out at the origin with a very wide limit so none of it is curtailed, then
    // moved into the area by justifyGlyphs.
    glyphs.addCurtailedLineOfText (font (height, letterSpacing), text, 0.0f, 0.0f, 1.0e6f, false);
    glyphs.justifyGlyphs (0, glyphs.getNumGlyphs(), area.getX(), area.getY(), area.getWidth(), area.getHeight(), justification);
    juce::Path path;
    glyphs.createPath (path);
    return path;
}

juce::Path ArtText::paragraph (const juce::String& text, juce::Rectangle<float> area, float height,
                               float lineSpacing, juce::Justification justification) const
{
    juce::GlyphArrangement glyphs;
    // The y given is the first baseline, so adding the ascent puts the top of the first line at
    // the area's top. Lines wrap at the area's width, and the area's height is not used.
    glyphs.addJustifiedText (font (height), text, area.getX(), area.getY() + font (height).getAscent(), area.getWidth(),
                             justification, lineSpacing);
    juce::Path path;
    glyphs.createPath (path);
    return path;
}

void ArtText::draw (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, float height,
                    juce::Colour colour, juce::Justification justification, float letterSpacing) const
{
    // Filling the path instead of drawing text keeps bitmap text identical to what outline ()
    // returns.
    g.setColour (colour);
    g.fillPath (outline (text, area, height, justification, letterSpacing));
}

void ArtText::drawParagraph (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, float height,
                             float lineSpacing, juce::Colour colour, juce::Justification justification) const
{
    g.setColour (colour);
    g.fillPath (paragraph (text, area, height, lineSpacing, justification));
}

}
