#pragma once

#include "ui/toolkit/AKComboBox.h"

/**
    A combo whose menu holds sub-menus: when the menu opens, the chosen entry and every sub-menu
    entry on the way to it are ticked, so the look-and-feel draws the whole path in the ticked
    colour. A menu without any entry but separators shows one disabled entry (id 1) with the
    no-choices text, which stays in the menu.

    Thread contract: message thread only.
*/
class NestedComboBox : public AKComboBox
{
public:
    using AKComboBox::AKComboBox;

    /** Prepares the ticks and opens the menu under the combo, at least as wide as the combo. */
    void showPopup() override;

    /** The ticks of the root menu as showPopup leaves them (changed in place; they stay until
        the next opening), or the no-choices entry. */
    void prepareMenuTicks();

    /** Ticks every sub-menu entry that leads to a ticked entry; true when the menu holds a
        ticked entry at any depth. */
    static bool tickParents (juce::PopupMenu& menu);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NestedComboBox)
};
