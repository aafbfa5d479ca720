#include "ui/toolkit/MemoryFontTypeface.h"

#include <ft2build.h>
#include FT_FREETYPE_H

/** FreeType of the typeface's own, and the font's face in it. An FT_Library is used by one
    thread at a time; one per typeface keeps typefaces on different threads apart. */
struct MemoryFontTypeface::Face
{
    FT_Library library = nullptr;
    FT_Face face = nullptr;

    Face (const void* data, size_t size)
    {
        if (FT_Init_FreeType (&library) != 0)
        {
            library = nullptr;
            return;
        }
        if (FT_New_Memory_Face (library, static_cast<const FT_Byte*> (data), (FT_Long) size, 0, &face) != 0)
        {
            face = nullptr;
            return;
        }
        // The framework's choice of character map: Unicode, else the font's first.
        if (FT_Select_Charmap (face, FT_ENCODING_UNICODE) != 0 && face->num_charmaps > 0)
            FT_Set_Charmap (face, face->charmaps[0]);
    }

    ~Face()
    {
        if (face != nullptr)
            FT_Done_Face (face);
        if (library != nullptr)
            FT_Done_FreeType (library);
    }

    JUCE_DECLARE_NON_COPYABLE (Face)
};

namespace
{
/** The glyph's outline as a path at the typeface's scale, y upwards turned downwards, converted
    point by point as the framework's FreeType typeface converts it (the same arithmetic in the
    same order, so that every coordinate comes out the same). False for an outline it refuses
    too: a cubic segment that does not end on an on-curve point. */
bool outlineAsPath (const FT_Outline& outline, float scaleX, juce::Path& destShape)
{
    const auto scaleY = -scaleX;
    const auto* contours = outline.contours;
    const auto* tags = outline.tags;
    const auto* points = outline.points;

    for (int c = 0; c < outline.n_contours; ++c)
    {
        const int startPoint = (c == 0) ? 0 : contours[c - 1] + 1;
        const int endPoint = contours[c];

        for (int p = startPoint; p <= endPoint; ++p)
        {
            const auto x = scaleX * (float) points[p].x;
            const auto y = scaleY * (float) points[p].y;

            if (p == startPoint)
            {
                if (FT_CURVE_TAG (tags[p]) == FT_CURVE_TAG_CONIC)
                {
                    auto x2 = scaleX * (float) points[endPoint].x;
                    auto y2 = scaleY * (float) points[endPoint].y;

                    if (FT_CURVE_TAG (tags[endPoint]) != FT_CURVE_TAG_ON)
                    {
                        x2 = (x + x2) * 0.5f;
                        y2 = (y + y2) * 0.5f;
                    }

                    destShape.startNewSubPath (x2, y2);
                }
                else
                {
                    destShape.startNewSubPath (x, y);
                }
            }

            if (FT_CURVE_TAG (tags[p]) == FT_CURVE_TAG_ON)
            {
                if (p != startPoint)
                    destShape.lineTo (x, y);
            }
            else if (FT_CURVE_TAG (tags[p]) == FT_CURVE_TAG_CONIC)
            {
                const int nextIndex = (p == endPoint) ? startPoint : p + 1;
                auto x2 = scaleX * (float) points[nextIndex].x;
                auto y2 = scaleY * (float) points[nextIndex].y;

                if (FT_CURVE_TAG (tags[nextIndex]) == FT_CURVE_TAG_CONIC)
                {
                    x2 = (x + x2) * 0.5f;
                    y2 = (y + y2) * 0.5f;
                }
                else
                {
                    ++p;
                }

                destShape.quadraticTo (x, y, x2, y2);
            }
            else if (FT_CURVE_TAG (tags[p]) == FT_CURVE_TAG_CUBIC)
            {
                const int next1 = p + 1;
                const int next2 = (p == (endPoint - 1)) ? startPoint : (p + 2);

                if (p >= endPoint || FT_CURVE_TAG (tags[next1]) != FT_CURVE_TAG_CUBIC || FT_CURVE_TAG (tags[next2]) != FT_CURVE_TAG_ON)
                    return false;

                const auto x2 = scaleX * (float) points[next1].x;
                const auto y2 = scaleY * (float) points[next1].y;
                const auto x3 = scaleX * (float) points[next2].x;
                const auto y3 = scaleY * (float) points[next2].y;

                destShape.cubicTo (x, y, x2, y2, x3, y3);
                p += 2;
            }
        }

        destShape.closeSubPath();
    }

    return true;
}
} // namespace

MemoryFontTypeface::MemoryFontTypeface (const void* fontFileData, size_t fontFileSize)
    : face (std::make_unique<Face> (fontFileData, fontFileSize))
{
    if (const auto* f = face->face)
        setCharacteristics (f->family_name, f->style_name, f->ascender / (float) (f->ascender - f->descender), L' ');
}

MemoryFontTypeface::~MemoryFontTypeface() = default;

bool MemoryFontTypeface::loadGlyphIfPossible (juce::juce_wchar character)
{
    auto* f = face->face;
    if (f == nullptr)
        return false;

    // Unscaled and unhinted: the outline in font units, scaled here to a height of 1.
    const auto glyphIndex = FT_Get_Char_Index (f, (FT_ULong) character);
    if (FT_Load_Glyph (f, glyphIndex, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP | FT_LOAD_IGNORE_TRANSFORM | FT_LOAD_NO_HINTING) != 0
        || f->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
        return false;

    const auto scale = 1.0f / (float) (f->ascender - f->descender);
    juce::Path shape;
    if (! outlineAsPath (f->glyph->outline, scale, shape))
        return false;

    addGlyph (character, shape, (float) f->glyph->metrics.horiAdvance * scale);

    // The pairs this character begins, against every character the font maps.
    if (FT_HAS_KERNING (f))
    {
        const auto height = (float) (f->ascender - f->descender);
        FT_UInt rightGlyphIndex = 0;
        auto rightCharCode = FT_Get_First_Char (f, &rightGlyphIndex);
        while (rightGlyphIndex != 0)
        {
            FT_Vector kerning;
            if (FT_Get_Kerning (f, glyphIndex, rightGlyphIndex, FT_KERNING_UNSCALED, &kerning) == 0 && kerning.x != 0)
                addKerningPair (character, (juce::juce_wchar) rightCharCode, (float) kerning.x / height);
            rightCharCode = FT_Get_Next_Char (f, rightCharCode, &rightGlyphIndex);
        }
    }

    return true;
}
