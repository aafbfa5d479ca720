#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    The top bar's label look: Inter, green label text and 12-pixel bold labels (the framework has
    no synthetic bold, so they are set in Regular).

    Thread contract: message thread only.
*/
class VeldhallLookAndFeelFont2 : public juce::LookAndFeel_V4
{
public:
    VeldhallLookAndFeelFont2();
    ~VeldhallLookAndFeelFont2() override;

    /** Made from the embedded bytes on first use, then kept. */
    juce::Typeface::Ptr getCustomTypeface();

    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override;
    juce::Font getLabelFont (juce::Label& label) override;

private:
    juce::Typeface::Ptr customTypeface;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeldhallLookAndFeelFont2)
};
