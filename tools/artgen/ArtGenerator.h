#pragma once

#include "artgen/ArtText.h"
#include "artgen/Picture.h"

#include <juce_graphics/juce_graphics.h>

namespace artgen
{

/**
    Renders the picture table: bitmaps at display scales 1 and 2 (the same drawing under a
    scaling transform), vector pictures as SVG text, and a contact sheet of all of them. Output
    depends only on the drawing code and the typeface: no time stamps, fixed JPEG quality.

    Thread contract: const after construction; one generator may render from several threads.
*/
class ArtGenerator
{
public:
    explicit ArtGenerator (const ArtText& text);

    static constexpr float jpegQuality = 0.9f;

    /** A bitmap picture's whole strip at a display scale (1 or 2). Opaque pictures come back as
        RGB images, others as ARGB. */
    juce::Image renderBitmap (const Picture& picture, int scale) const;

    /** A vector picture's SVG document. */
    juce::String renderSvg (const Picture& picture) const;

    /** The bytes of a picture's file at a display scale: PNG, JPEG or the SVG's UTF-8 text. */
    juce::MemoryBlock encode (const Picture& picture, int scale) const;

    /** Writes every picture of the table into the folder (created when missing) and returns the
        file names written; throws std::runtime_error when a file cannot be written. */
    juce::StringArray writeAll (const juce::File& folder) const;

    /** One sheet of every picture with its resource name, size and frame count, each frame
        outlined; small pictures shown at scale 2 and the editor-sized ones at half size. */
    juce::Image contactSheet() const;

private:
    const ArtText& text;
};

}
