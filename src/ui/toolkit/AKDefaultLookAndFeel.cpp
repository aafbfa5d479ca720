/*
 * Builds the embedded typeface once, installs itself as the process default look-and-feel for its
 * lifetime, and answers every font lookup with that single typeface.
 */
#include "ui/toolkit/AKDefaultLookAndFeel.h"

#include "ui/toolkit/EmbeddedTypeface.h"

AKDefaultLookAndFeel::AKDefaultLookAndFeel()
    : typeface (createEmbeddedTypeface())
{
    juce::LookAndFeel::setDefaultLookAndFeel (this);
    juce::Typeface::clearTypefaceCache();
}

AKDefaultLookAndFeel::~AKDefaultLookAndFeel()
{
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    juce::Typeface::clearTypefaceCache();
}

juce::Typeface::Ptr AKDefaultLookAndFeel::getTypefaceForFont (const juce::Font&)
{
    return typeface;
}
