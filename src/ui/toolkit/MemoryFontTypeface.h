#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstddef>
#include <memory>

/**
    A typeface read by FreeType from the bytes of a font file in memory, without the framework's
    font list.

    The framework's own typeface from memory (juce::Typeface::createSystemTypefaceFor) asks its
    font list for FreeType, and that list, made once per process, reads the system's font
    configuration and opens every font file of the machine and the user: thousands on some
    desktops, on the message thread of the host's process, where a plug-in may not change the
    environment that would spare it. This one has FreeType of its own and takes the outlines,
    advances, ascent and kerning pairs as the framework's FreeType typeface does (the same load
    flags and outline conversion, normalised to a height of 1, the Unicode character map, each
    character's kerning against every other as its glyph is first loaded), through the same
    CustomTypeface, so text sets and draws the same, pixel for pixel. A character the font lacks
    goes to the framework's fallback typeface, as there.

    The bytes are not copied: they must outlive the typeface (the embedded resource table's do).

    Thread contract: made on any thread; then used by one thread at a time, as every framework
    typeface (glyphs load on first use).
*/
class MemoryFontTypeface : public juce::CustomTypeface
{
public:
    /** The font's first face; a typeface without glyphs where FreeType cannot read it. */
    MemoryFontTypeface (const void* fontFileData, size_t fontFileSize);
    ~MemoryFontTypeface() override;

protected:
    bool loadGlyphIfPossible (juce::juce_wchar character) override;

private:
    struct Face;
    std::unique_ptr<Face> face;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MemoryFontTypeface)
};
