#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    The side panels' label look: Inter, light grey label text, each label in its own font.

    Thread contract: message thread only.
*/
class VeldhallLookAndFeelLabelFont : public juce::LookAndFeel_V4
{
public:
    VeldhallLookAndFeelLabelFont();
    ~VeldhallLookAndFeelLabelFont() override;

    /** Made from the embedded bytes on first use, then kept. */
    juce::Typeface::Ptr getCustomTypeface();

    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override;
    juce::Font getLabelFont (juce::Label& label) override;

private:
    juce::Typeface::Ptr customTypeface;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeldhallLookAndFeelLabelFont)
};
