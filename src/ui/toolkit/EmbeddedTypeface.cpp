#include "ui/toolkit/EmbeddedTypeface.h"

#include <EmbeddedResources.h>

juce::Typeface::Ptr createEmbeddedTypeface()
{
    return juce::Typeface::createSystemTypefaceFor (EmbeddedResources::InterRegular_ttf,
                                                    (size_t) EmbeddedResources::InterRegular_ttfSize);
}
