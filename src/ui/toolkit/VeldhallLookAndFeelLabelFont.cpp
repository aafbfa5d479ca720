/*
 * Sets light label text and the default sans-serif typeface in the constructor, and maps every
 * font to one embedded typeface that is kept once made.
 */
#include "ui/toolkit/VeldhallLookAndFeelLabelFont.h"

#include "ui/toolkit/EmbeddedTypeface.h"

VeldhallLookAndFeelLabelFont::VeldhallLookAndFeelLabelFont()
{
    setDefaultSansSerifTypeface (getCustomTypeface());
    setColour (juce::Label::textColourId, juce::Colour (0xffd9d9d9));
}

VeldhallLookAndFeelLabelFont::~VeldhallLookAndFeelLabelFont()
{
    customTypeface = nullptr;
}

juce::Typeface::Ptr VeldhallLookAndFeelLabelFont::getCustomTypeface()
{
    if (customTypeface == nullptr)
        customTypeface = createEmbeddedTypeface();
    return customTypeface;
}

juce::Typeface::Ptr VeldhallLookAndFeelLabelFont::getTypefaceForFont (const juce::Font&)
{
    return getCustomTypeface();
}

// Each label's own size and style are kept; only the typeface is swapped, by getTypefaceForFont.
juce::Font VeldhallLookAndFeelLabelFont::getLabelFont (juce::Label& label)
{
    return label.getFont();
}
