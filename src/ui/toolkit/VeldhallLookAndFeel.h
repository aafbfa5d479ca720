#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    The editor's main look-and-feel: Inter for every font, the palette of text buttons, scroll
    bars, labels and links, 15-pixel button captions and the scroll bar of a dark groove with a
    grey thumb that lightens under the mouse.

    Text is resolved through the default look-and-feel (see AKDefaultLookAndFeel); the
    overrides here apply where this object is itself asked.

    Thread contract: message thread only.
*/
class VeldhallLookAndFeel : public juce::LookAndFeel_V4
{
public:
    VeldhallLookAndFeel();
    ~VeldhallLookAndFeel() override;

    /** Made from the embedded bytes on first use, then kept. */
    juce::Typeface::Ptr getCustomTypeface();

    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override;
    juce::Font getTextButtonFont (juce::TextButton& button, int buttonHeight) override;
    void drawScrollbar (juce::Graphics& g, juce::ScrollBar& scrollBar, int x, int y, int width, int height,
                        bool isScrollbarVertical, int thumbStartPosition, int thumbSize, bool isMouseOver,
                        bool isMouseDown) override;

private:
    juce::Typeface::Ptr customTypeface;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeldhallLookAndFeel)
};
