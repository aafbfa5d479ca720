/*
 * Checks the toolkit's look-and-feel classes by reading their settings and by rendering components
 * offscreen and measuring the pixels. The helpers in the anonymous namespace do the rendering and
 * measuring: renderLabel goes through the fixture's snapshot, renderScrollBar calls drawScrollbar
 * straight into an image, and countPixels and paintedArea reduce an image to a number or a box.
 * The tests cover each class's palette, the typeface every font request resolves to, the scroll
 * bar thumb's geometry and hover colour, and the shared default look-and-feel, whose lifetime
 * decides which default the framework uses.
 */
#include "ui/toolkit/AKDefaultLookAndFeel.h"
#include "ui/toolkit/EmbeddedTypeface.h"
#include "ui/toolkit/VeldhallLookAndFeel.h"
#include "ui/toolkit/VeldhallLookAndFeelFont2.h"
#include "ui/toolkit/VeldhallLookAndFeelLabelFont.h"

#include "ToolkitFixtures.h"

using namespace toolkitfixtures;

namespace
{

// White text at scale 1 in a fixed 320 x 32 box, so two fonts can be compared pixel for pixel with
// samePixels.
juce::Image renderLabel (const juce::Font& font)
{
    juce::Label label ({}, "Spaces & Headphones 0123");
    label.setFont (font);
    label.setColour (juce::Label::textColourId, juce::Colours::white);
    label.setSize (320, 32);
    return snapshot (label, 1.0f);
}

// Counts exact matches only, so antialiased edges of another shade are left out.
int countPixels (const juce::Image& image, juce::Colour colour)
{
    int n = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            n += image.getPixelAt (x, y) == colour ? 1 : 0;
    return n;
}

/** The bounding box of everything that is not black inside the groove (the thumb). */
juce::Rectangle<int> paintedArea (const juce::Image& bar)
{
    juce::Rectangle<int> area;
    // Rows 0 and height - 1 and ten columns at each end are never looked at; if no pixel qualifies
    // the empty rectangle is returned, which the three-pixel-high case relies on.
    for (int y = 1; y < bar.getHeight() - 1; ++y)
        for (int x = 10; x < bar.getWidth() - 10; ++x)
            if (bar.getPixelAt (x, y) != juce::Colours::black)
                area = area.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : area.getUnion ({ x, y, 1, 1 });
    return area;
}

juce::Image renderScrollBar (VeldhallLookAndFeel& lookAndFeel, int width, int height, int thumbStart, int thumbSize, bool mouseOver)
{
    // The bar is only the component argument drawScrollbar needs; the look-and-feel is detached
    // again before the bar is destroyed at the end of the function.
    juce::ScrollBar bar (false);
    bar.setLookAndFeel (&lookAndFeel);
    juce::Image image (juce::Image::ARGB, width, height, true);
    {
        // Scoped so the context is gone before the image is returned.
        juce::Graphics g (image);
        // Horizontal bar, with the thumb's start and size, the mouse-over flag, and the mouse
        // never down.
        lookAndFeel.drawScrollbar (g, bar, 0, 0, width, height, false, thumbStart, thumbSize, mouseOver, false);
    }
    bar.setLookAndFeel (nullptr);
    return image;
}

}

// Each case pairs a look-and-feel with a colour ID and the exact ARGB it must report; on failure
// the ID is printed in hex.
TEST (LookAndFeel, PaletteOfEachClass)
{
    VeldhallLookAndFeel main;
    VeldhallLookAndFeelFont2 font2;
    VeldhallLookAndFeelLabelFont labelFont;
    struct Case
    {
        juce::LookAndFeel* lookAndFeel;
        int colourId;
        juce::uint32 colour;
    };
    const Case cases[] = {
        { &main, juce::TextButton::textColourOnId, 0xff96be0d },
        { &main, juce::TextButton::textColourOffId, 0xffd9d9d9 },
        { &main, juce::ScrollBar::thumbColourId, 0xff999999 },
        { &main, juce::Label::textColourId, 0xffd9d9d9 },
        { &main, juce::HyperlinkButton::textColourId, 0xff96be0d },
        { &font2, juce::Label::textColourId, 0xff96be0d },
        { &labelFont, juce::Label::textColourId, 0xffd9d9d9 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.lookAndFeel->findColour (c.colourId).getARGB(), c.colour) << std::hex << c.colourId;
}

TEST (LookAndFeel, EveryFontAskedOfTheClassesIsInterAndTheirFontsAreTheirOwn)
{
    VeldhallLookAndFeel main;
    VeldhallLookAndFeelFont2 font2;
    VeldhallLookAndFeelLabelFont labelFont;
    // A face that does not exist, a bold font given only a size, and the default font must all
    // resolve to Inter in every class.
    for (const auto& font : { juce::Font ("No Such Face", 20.0f, juce::Font::plain), juce::Font (12.0f, juce::Font::bold), juce::Font() })
    {
        EXPECT_EQ (main.getTypefaceForFont (font)->getName(), "Inter");
        EXPECT_EQ (font2.getTypefaceForFont (font)->getName(), "Inter");
        EXPECT_EQ (labelFont.getTypefaceForFont (font)->getName(), "Inter");
    }
    EXPECT_EQ (main.getTypefaceForFont ({}), main.getCustomTypeface()); // made once, kept

    juce::TextButton button;
    // The button height of 40 passed in does not change the 15-point plain font.
    EXPECT_EQ (main.getTextButtonFont (button, 40), juce::Font (15.0f, juce::Font::plain));
    juce::Label label;
    label.setFont (juce::Font (17.0f, juce::Font::italic));
    // font2 ignores the label's own 17-point italic, while labelFont hands it back unchanged.
    EXPECT_EQ (font2.getLabelFont (label), juce::Font (12.0f, juce::Font::bold));
    EXPECT_EQ (labelFont.getLabelFont (label), label.getFont());
}

TEST (LookAndFeel, ScrollBarThumbSitsInsideTheGrooveAndLightensUnderTheMouse)
{
    VeldhallLookAndFeel lookAndFeel;
    const juce::Colour grey (0xff999999), lighter (0xffadadad); // 153 -> 173

    // A 200 x 10 bar with its thumb at 50, 40 long: the thumb is (52, 2) 36 x 6 (its corners
    // rounded), in a black groove.
    const auto bar = renderScrollBar (lookAndFeel, 200, 10, 50, 40, false);
    EXPECT_EQ (paintedArea (bar), juce::Rectangle<int> (52, 2, 36, 6));
    for (const auto& inside : { juce::Point<int> (53, 3), juce::Point<int> (86, 6), juce::Point<int> (70, 4) })
        EXPECT_EQ (bar.getPixelAt (inside.x, inside.y), grey) << inside.toString();
    // 36 x 6 = 216 pixels, less three per rounded corner: 216 - 12 = 204 exactly grey.
    EXPECT_EQ (countPixels (bar, grey), 36 * 6 - 4 * 3);

    const auto hovered = renderScrollBar (lookAndFeel, 200, 10, 50, 40, true);
    EXPECT_EQ (hovered.getPixelAt (70, 4), lighter);
    // Full opacity, so the lighter grey is drawn solid, not blended over the groove.
    EXPECT_EQ (hovered.getPixelAt (70, 4).getAlpha(), 255);

    // Three pixels high: the thumb has no height at all.
    const auto thin = renderScrollBar (lookAndFeel, 200, 3, 50, 40, false);
    EXPECT_EQ (countPixels (thin, grey), 0);
    EXPECT_TRUE (paintedArea (thin).isEmpty());
    EXPECT_EQ (thin.getPixelAt (70, 1), juce::Colours::black);
}

// Two SharedResourcePointers share one instance, which is the framework's default only while some
// pointer holds it.
TEST (AKDefaultLookAndFeel, EveryTextIsSetInInterWhileHeldAndTheFrameworkDefaultReturnsAfter)
{
    const auto inter = createEmbeddedTypeface();
    ASSERT_NE (inter, nullptr);
    auto* frameworkDefault = &juce::LookAndFeel::getDefaultLookAndFeel();
    {
        juce::SharedResourcePointer<AKDefaultLookAndFeel> first;
        juce::SharedResourcePointer<AKDefaultLookAndFeel> second;
        EXPECT_EQ (&first.get(), &second.get());
        EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &first.get());

        const auto unknownFace = renderLabel (juce::Font ("No Such Face", 20.0f, juce::Font::plain));
        const auto direct = renderLabel (juce::Font (inter).withHeight (20.0f));
        EXPECT_GT (countPixels (direct, juce::Colours::transparentBlack), 0);
        // Some pixels transparent and some not: text was drawn, but it did not fill the whole
        // image.
        EXPECT_LT (countPixels (direct, juce::Colours::transparentBlack), direct.getWidth() * direct.getHeight()) << "no text drawn";
        // An unknown face draws exactly as the embedded typeface does.
        EXPECT_TRUE (samePixels (unknownFace, direct));
        // Bold is asked for, Regular is drawn: the framework has no synthetic bold.
        EXPECT_TRUE (samePixels (renderLabel (juce::Font ("No Such Face", 20.0f, juce::Font::bold)), direct));
    }
    // Once the last pointer is gone, the framework's own default is back, not a leftover instance.
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), frameworkDefault);
    EXPECT_EQ (dynamic_cast<AKDefaultLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);

    // A later editor makes a new one the default again.
    juce::SharedResourcePointer<AKDefaultLookAndFeel> later;
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &later.get());
}
