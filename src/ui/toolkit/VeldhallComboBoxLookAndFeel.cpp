/*
 * Builds the chooser look-and-feel by setting popup-menu, combo, and label colours and the default
 * sans-serif typeface once, in the constructor; nothing is drawn or overridden here.
 */
#include "ui/toolkit/VeldhallComboBoxLookAndFeel.h"

#include "processor/foundation/InterfaceColours.h"

VeldhallComboBoxLookAndFeel::VeldhallComboBoxLookAndFeel()
{
    // These calls run after the base constructor, so they replace whatever palette the base set.
    setColour (juce::PopupMenu::backgroundColourId, kPopupMenuBackgroundColour);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xff383838));
    setColour (juce::PopupMenu::textColourId, juce::Colour (0xffd9d9d9));
    setColour (juce::ComboBox::textColourId, juce::Colour (0xffd9d9d9));
    setDefaultSansSerifTypeface (getCustomTypeface());
    setColour (juce::Label::textColourId, juce::Colour (0xffd9d9d9));
}
