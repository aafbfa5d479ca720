/*
 * Implements the combo look-and-feel. The constructor sets the colours and the embedded typeface
 * once. Popup menus get a rounded, outlined background. Menu entries are drawn with a rounded
 * highlight, chosen entries are coloured, and sub-menus get a drawn arrow. The combo itself is
 * drawn from its AKComboBox picture. The text box is a CustomComboBoxLabel that shares the combo's
 * label look-and-feel, and positionComboBoxText places it either at fixed bounds or one pixel
 * inside the box. Each override that needs combo data casts the box to AKComboBox and draws
 * nothing, or falls back, when the cast fails.
 */
#include "ui/toolkit/AKComboBox.h"

#include "ui/toolkit/EmbeddedTypeface.h"

#include <cmath>

AKComboBox::AKComboBoxLookAndFeel::AKComboBoxLookAndFeel()
{
    // Not fully opaque, so the menu window is made transparent and the rounded corners show.
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xfc161616));
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xff383838));
    setColour (juce::PopupMenu::textColourId, juce::Colour (0xffd9d9d9));
    setColour (juce::ComboBox::textColourId, juce::Colour (0xffd9d9d9));
    // This virtual call from the constructor reaches only this class's getCustomTypeface, never a
    // subclass override, so the typeface is created here.
    setDefaultSansSerifTypeface (getCustomTypeface());
    setColour (juce::Label::textColourId, juce::Colour (0xffd9d9d9));
    // A custom id rather than one of JUCE's; drawPopupMenuItem reads it back for chosen entries.
    setColour (tickedTextColourId, juce::Colour (0xff96be0d));
}

AKComboBox::AKComboBoxLookAndFeel::~AKComboBoxLookAndFeel()
{
    customTypeface = nullptr;
}

juce::Typeface::Ptr AKComboBox::AKComboBoxLookAndFeel::getCustomTypeface()
{
    // Made once on first use; later calls return the same typeface.
    if (customTypeface == nullptr)
        customTypeface = createEmbeddedTypeface();
    return customTypeface;
}

juce::Typeface::Ptr AKComboBox::AKComboBoxLookAndFeel::getTypefaceForFont (const juce::Font&)
{
    // Every font, whatever its name or style, resolves to the embedded typeface.
    return getCustomTypeface();
}

void AKComboBox::AKComboBoxLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.setColour (juce::Colour (0xff222222));
    // Corner radius 5. The outline is inset one pixel on every side so its one-pixel stroke stays
    // inside the window.
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 5.0f);
    g.setColour (juce::Colour (0xff7c7c7c));
    g.drawRoundedRectangle (1.0f, 1.0f, (float) (width - 2), (float) (height - 2), 5.0f, 1.0f);
}

void AKComboBox::AKComboBoxLookAndFeel::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator,
                                                                   int standardMenuItemHeight, int& idealWidth,
                                                                   int& idealHeight)
{
    if (isSeparator)
    {
        idealWidth = 50;
        // A fifth of the standard height, so 25 gives 5. Without a standard height the separator
        // is 10 pixels tall.
        idealHeight = standardMenuItemHeight > 0 ? standardMenuItemHeight / 5 : 10;
        return;
    }

    auto font = getPopupMenuFont();
    // The font is capped at the standard height divided by 1.3, so 26 gives 20. Only the width is
    // measured with it; the height is fixed at 20.
    if (standardMenuItemHeight > 0 && font.getHeight() > (float) standardMenuItemHeight / 1.3f)
        font.setHeight (juce::jlimit (0.1f, 10000.0f, (float) standardMenuItemHeight / 1.3f));

    idealHeight = 20;
    // The measured text width is rounded up and 20 pixels of padding are added.
    idealWidth = (int) std::ceil (font.getStringWidthFloat (text)) + 20;
}

void AKComboBox::AKComboBoxLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                           bool isSeparator, bool isActive, bool isHighlighted,
                                                           bool isTicked, bool hasSubMenu, const juce::String& text,
                                                           const juce::String& shortcutKeyText, const juce::Drawable* icon,
                                                           const juce::Colour* textColourToUse)
{
    if (isSeparator)
    {
        g.setColour (findColour (juce::PopupMenu::textColourId).withAlpha ((juce::uint8) 0x4c));
        // A one-pixel line across the middle, with 10 pixels left free at each end. jmax stops a
        // narrow area from giving a negative width.
        g.fillRect (area.getX() + 10, area.getY() + juce::jmax (0, area.getHeight()) / 2, juce::jmax (0, area.getWidth() - 20), 1);
        return;
    }

    // A colour given for the entry wins over the menu's text colour.
    const auto textColour = textColourToUse != nullptr ? *textColourToUse : findColour (juce::PopupMenu::textColourId);
    auto r = area.reduced (1);

    if (isHighlighted && isActive)
    {
        g.setColour (findColour (juce::PopupMenu::highlightedBackgroundColourId));
        // The highlight is inset a further 4 pixels on each side of the already-reduced area, with
        // corner radius 4.
        g.fillRoundedRectangle (juce::Rectangle<int> (r.getX() + 4, r.getY(), juce::jmax (0, r.getWidth() - 8), r.getHeight()).toFloat(), 4.0f);
        // A chosen entry replaces this highlight text colour further down, so it stays coloured
        // while highlighted.
        g.setColour (findColour (juce::PopupMenu::highlightedTextColourId));
    }
    else
    {
        // Disabled entries are drawn at half alpha.
        g.setColour (textColour.withMultipliedAlpha (isActive ? 1.0f : 0.5f));
    }

    // Horizontal padding of 5 pixels, less in areas narrower than 100 pixels; for example, 60
    // pixels wide gives 3.
    r.reduce (juce::jmin (5, area.getWidth() / 20), 0);

    auto font = getPopupMenuFont();
    // Uses the same 1.3 ratio as getIdealPopupMenuItemSize. For example, a 20-pixel item reduced
    // to 18 caps the font at about 13.8.
    const auto maxFontHeight = (float) r.getHeight() / 1.3f;
    if (font.getHeight() > maxFontHeight)
        font.setHeight (juce::jlimit (0.1f, 10000.0f, maxFontHeight));
    g.setFont (font);

    if (icon != nullptr)
    {
        // The icon box is as wide as the font cap, but never wider than the row.
        const auto iconWidth = juce::jmin (r.getWidth(), juce::roundToInt (maxFontHeight));
        icon->drawWithin (g, juce::Rectangle<int> (r.getX(), r.getY(), iconWidth, r.getHeight()).toFloat(),
                          juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, 1.0f);
        r.removeFromLeft (iconWidth);
    }
    // A gap of half the font cap comes before the text, whether or not an icon was drawn.
    r.removeFromLeft (juce::jmin (r.getWidth(), juce::roundToInt (maxFontHeight * 0.5f)));

    // A chosen entry shows by its colour alone; no tick mark is drawn.
    if (isTicked)
        g.setColour (findColour (tickedTextColourId));

    // The arrow is stroked in the colour in force, so the tick colour also tints the arrow of a
    // sub-menu leading to the chosen entry.
    if (hasSubMenu)
    {
        // The arrow's size comes from the uncapped menu font's ascent, and it is drawn 2 pixels
        // from the right edge.
        const auto arrowHeight = 0.6f * getPopupMenuFont().getAscent();
        const auto arrowWidth = juce::jmin (r.getWidth(), (int) arrowHeight);
        const auto x = (float) (r.getX() + r.getWidth() - arrowWidth - 2);
        const auto centreY = (float) (r.getY() + r.getHeight() / 2);

        juce::Path path;
        path.startNewSubPath (x, centreY - arrowHeight * 0.5f);
        path.lineTo (x + arrowHeight * 0.5f, centreY);
        path.lineTo (x, centreY + arrowHeight * 0.5f);
        g.strokePath (path, juce::PathStrokeType (2.0f));

        // Taking the arrow's width off the right keeps the text from running under it.
        r.removeFromRight (arrowWidth);
    }

    r.removeFromRight (juce::jmin (r.getWidth(), 3));
    // The text is drawn left-aligned on a single line in what remains of the row.
    g.drawFittedText (text, r, juce::Justification::centredLeft, 1, 0.0f);

    if (shortcutKeyText.isNotEmpty())
    {
        auto shortcutFont = font;
        // The shortcut is drawn at three quarters of the entry font's height, slightly narrowed,
        // and right-aligned in the same area as the entry text.
        shortcutFont.setHeight (juce::jlimit (0.1f, 10000.0f, shortcutFont.getHeight() * 0.75f));
        shortcutFont.setHorizontalScale (0.95f);
        g.setFont (shortcutFont);
        g.drawText (shortcutKeyText, r, juce::Justification::centredRight, true);
    }
}

void AKComboBox::AKComboBoxLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown,
                                                      int, int, int, int, juce::ComboBox& box)
{
    auto* combo = dynamic_cast<AKComboBox*> (&box);
    if (combo == nullptr || combo->getImage() == nullptr)
        return;

    // Only a two-frame strip switches to its second frame, and only while the menu is open or the
    // box is held down.
    const auto frame = combo->getStripLayout() == 1 && (box.isPopupActive() || isButtonDown) ? 1 : 0;
    const auto& picture = *combo->getImage();

    if (picture.isVector() != 0)
    {
        if (auto drawable = picture.getDrawable())
            drawable->draw (g, 1.0f, juce::AffineTransform::translation (0.0f, (float) (-frame * height)));
        return;
    }
    // For example, frame 1 of a box 20 pixels tall reads the bitmap from y 20.
    AKImage::drawBitmapRegion (g, picture.getBitmaps(), { 0, 0, width, height }, { 0, frame * height, width, height });
}

juce::Font AKComboBox::AKComboBoxLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    // A fixed 15-point plain font, the same for every combo.
    return juce::Font (15.0f, juce::Font::plain);
}

juce::Label* AKComboBox::AKComboBoxLookAndFeel::createComboBoxTextBox (juce::ComboBox& box)
{
    std::shared_ptr<CustomComboBoxLabel::CustomComboBoxLabelLookAndFeel> labelLookAndFeel;
    if (auto* combo = dynamic_cast<AKComboBox*> (&box))
        labelLookAndFeel = combo->getLabelLookAndFeel();
    // A combo that is not an AKComboBox gets a label with no look-and-feel. The combo box keeps
    // and deletes the returned label.
    return new CustomComboBoxLabel ({}, {}, std::move (labelLookAndFeel));
}

void AKComboBox::AKComboBoxLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // Fixed bounds apply to every combo sharing this look-and-feel; otherwise the label sits one
    // pixel inside the box.
    label.setBounds (fixedTextBox ? fixedTextBoxBounds : box.getLocalBounds().reduced (1));
    // The font is applied again each time the text is positioned.
    label.setFont (getComboBoxFont (box));
}
