#pragma once

#include "artgen/ArtText.h"
#include "artgen/VectorPicture.h"

#include <juce_graphics/juce_graphics.h>

#include <functional>

namespace artgen
{

/**
    One picture of the user interface: its file name stem, format, the size of one frame at
    display scale 1, the number of frames stacked vertically, and the code that draws it. A
    bitmap's drawing works in logical pixels and is run once per display scale under a scaling
    transform; a vector picture's drawing fills a VectorPicture.

    Thread contract: immutable once the table is built; any thread.
*/
struct Picture
{
    enum class Format
    {
        png,
        jpeg,
        svg,
    };

    juce::String stem; ///< "Image 1": the file "Image 1.png" and its twin "Image 1@2x.png"
    Format format = Format::png;
    int width = 0; ///< one frame, display scale 1
    int height = 0;
    int frames = 1;
    std::function<void (juce::Graphics&, const ArtText&)> drawBitmap;
    std::function<void (VectorPicture&, const ArtText&)> drawVector;

    bool isVector() const { return format == Format::svg; }
    int stripHeight() const { return height * frames; }

    /** The file name at a display scale: "<stem>.png", "<stem>@2x.png"; vector pictures exist
        at scale 1 only. */
    juce::String fileName (int scale) const;

    /** The name the resource table gives that file: "@" and "-" dropped, "." and " " to "_". */
    juce::String resourceName (int scale) const;

    static juce::String resourceNameForFile (const juce::String& fileName);
};

}
