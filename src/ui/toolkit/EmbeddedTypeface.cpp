/*
 * Builds a new in-memory typeface from the embedded Inter Regular font bytes on each call.
 */
#include "ui/toolkit/EmbeddedTypeface.h"

#include "ui/toolkit/MemoryFontTypeface.h"

#include <EmbeddedResources.h>

juce::Typeface::Ptr createEmbeddedTypeface()
{
    return new MemoryFontTypeface (EmbeddedResources::InterRegular_ttf, (size_t) EmbeddedResources::InterRegular_ttfSize);
}
