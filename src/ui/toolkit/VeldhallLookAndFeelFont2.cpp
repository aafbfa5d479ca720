/*
 * Sets the label colour and the default sans-serif typeface in the constructor. Every font maps to
 * one embedded typeface, kept once made, and every label gets a 12-pixel bold font.
 */
#include "ui/toolkit/VeldhallLookAndFeelFont2.h"

#include "ui/toolkit/EmbeddedTypeface.h"

VeldhallLookAndFeelFont2::VeldhallLookAndFeelFont2()
{
    setDefaultSansSerifTypeface (getCustomTypeface());
    setColour (juce::Label::textColourId, juce::Colour (0xff96be0d));
}

VeldhallLookAndFeelFont2::~VeldhallLookAndFeelFont2()
{
    customTypeface = nullptr;
}

// The constructor's call creates it; a null result is retried on the next call.
juce::Typeface::Ptr VeldhallLookAndFeelFont2::getCustomTypeface()
{
    if (customTypeface == nullptr)
        customTypeface = createEmbeddedTypeface();
    return customTypeface;
}

juce::Typeface::Ptr VeldhallLookAndFeelFont2::getTypefaceForFont (const juce::Font&)
{
    return getCustomTypeface();
}

juce::Font VeldhallLookAndFeelFont2::getLabelFont (juce::Label&)
{
    return juce::Font (12.0f, juce::Font::bold);
}
