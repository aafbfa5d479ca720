/*
 * Sets the editor's text, scroll bar, and link colours and its default sans-serif typeface in the
 * constructor. Every font request gets one embedded typeface, created once and kept. Text-button
 * captions are a fixed 15-pixel plain font, and scroll bars are painted as three layered rounded
 * rectangles.
 */
#include "ui/toolkit/VeldhallLookAndFeel.h"

#include "ui/toolkit/EmbeddedTypeface.h"

VeldhallLookAndFeel::VeldhallLookAndFeel()
{
    setDefaultSansSerifTypeface (getCustomTypeface());
    setColour (juce::TextButton::textColourOnId, juce::Colour (0xff96be0d));
    setColour (juce::TextButton::textColourOffId, juce::Colour (0xffd9d9d9));
    setColour (juce::ScrollBar::thumbColourId, juce::Colour (0xff999999));
    setColour (juce::Label::textColourId, juce::Colour (0xffd9d9d9));
    setColour (juce::HyperlinkButton::textColourId, juce::Colour (0xff96be0d));
}

VeldhallLookAndFeel::~VeldhallLookAndFeel()
{
    customTypeface = nullptr;
}

// The constructor's call creates the typeface, so later calls return the kept pointer. If creation
// yields null, the next call tries again.
juce::Typeface::Ptr VeldhallLookAndFeel::getCustomTypeface()
{
    if (customTypeface == nullptr)
        customTypeface = createEmbeddedTypeface();
    return customTypeface;
}

// The requested family and style are ignored, so bold or italic requests get the same typeface.
juce::Typeface::Ptr VeldhallLookAndFeel::getTypefaceForFont (const juce::Font&)
{
    return getCustomTypeface();
}

juce::Font VeldhallLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    return juce::Font (15.0f, juce::Font::plain);
}

// Paints from back to front: a translucent gradient frame, then a black groove inset one pixel,
// then the thumb inset two pixels. isMouseDown changes nothing.
void VeldhallLookAndFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar& scrollBar, int x, int y, int width, int height,
                                         bool isScrollbarVertical, int thumbStartPosition, int thumbSize, bool isMouseOver,
                                         bool /*isMouseDown*/)
{
    const juce::Colour light (0x40ffffff), dark (0x40707070);
    g.setGradientFill (isScrollbarVertical ? juce::ColourGradient (light, 0.0f, (float) y, dark, 0.0f, (float) height, false)
                                           : juce::ColourGradient (light, (float) x, 0.0f, dark, (float) width, 0.0f, false));
    g.fillRoundedRectangle ((float) x, (float) y, (float) width, (float) height, 3.0f);

    g.setColour (juce::Colour (0xff000000));
    // jmax keeps sizes from going negative when the bar is narrower than the insets; a bar 1 pixel
    // wide gets a groove 0 pixels wide.
    g.fillRoundedRectangle ((float) (x + 1), (float) (y + 1), (float) juce::jmax (width - 2, 0), (float) juce::jmax (height - 2, 0), 2.0f);

    auto thumb = scrollBar.findColour (juce::ScrollBar::thumbColourId);
    if (isMouseOver)
    {
        // 20 % of the way to white; alpha stays.
        const auto lighter = [] (juce::uint8 c) { return (juce::uint8) (int) (255.0 - (255.0 - c) * 0.8); };
        // For a channel value of 100: 255 - 155 * 0.8 = 131.
        thumb = juce::Colour (lighter (thumb.getRed()), lighter (thumb.getGreen()), lighter (thumb.getBlue()), thumb.getAlpha());
    }

    // The thumb is inset 2 pixels on each side of both axes. For a vertical bar 12 wide with a
    // 40-pixel thumb starting at 10, the area is x + 2, 12, 8 wide, 36 high.
    const auto area = isScrollbarVertical
        ? juce::Rectangle<int> (x + 2, thumbStartPosition + 2, juce::jmax (width - 4, 0), juce::jmax (thumbSize - 4, 0))
        : juce::Rectangle<int> (thumbStartPosition + 2, y + 2, juce::jmax (thumbSize - 4, 0), juce::jmax (height - 4, 0));
    g.setColour (thumb);
    g.fillRoundedRectangle (area.toFloat(), 2.0f);
}
