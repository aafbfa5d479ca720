#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    The process's default look-and-feel while any editor is open, so that every text is set in
    the embedded Inter.

    The framework resolves the typeface of every juce::Font through the default look-and-feel
    and a process-wide typeface cache, never through the look-and-feel of the component that
    draws it; without this, text would fall back to whatever fonts the system has, or draw
    nothing on a system without any, and the framework's font list, which opens every font file
    of the machine and the user, would be built to find them. Hold it through
    juce::SharedResourcePointer: the first holder makes it the default, the last one hands the
    default back to the framework. Both clear the typeface cache, so no font keeps a typeface
    found under the other default.

    Thread contract: message thread only.
*/
class AKDefaultLookAndFeel : public juce::LookAndFeel_V4
{
public:
    AKDefaultLookAndFeel();
    ~AKDefaultLookAndFeel() override;

    /** The embedded Inter, whatever typeface name, style or weight the font asks for (the
        framework has no synthetic bold, so bold text is set in Regular). */
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override;

    juce::Typeface::Ptr getTypeface() const { return typeface; }

private:
    juce::Typeface::Ptr typeface;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AKDefaultLookAndFeel)
};
