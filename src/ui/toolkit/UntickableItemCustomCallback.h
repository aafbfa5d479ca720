#pragma once

#include "ui/toolkit/UntickableItem.h"

#include <juce_gui_basics/juce_gui_basics.h>

/**
    Marks a menu entry as an action entry: triggering it tells the listener the entry's id and
    answers false, so the menu closes without selecting anything. AKComboBox never selects such
    an entry from the mouse wheel either.

    Thread contract: message thread only. The listener must outlive the menu holding the entry.
*/
class UntickableItemCustomCallback : public juce::PopupMenu::CustomCallback
{
public:
    UntickableItemCustomCallback (int itemIdToReport, UntickableItem::Listener* listenerToCall);

    bool menuItemTriggered() override;

    const int itemId;
    UntickableItem::Listener* const listener;
};
