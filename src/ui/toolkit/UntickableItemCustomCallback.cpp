/*
 * Passes a triggered menu entry's id to its listener, if one was given, and returns false so
 * nothing is selected.
 */
#include "ui/toolkit/UntickableItemCustomCallback.h"

UntickableItemCustomCallback::UntickableItemCustomCallback (int itemIdToReport, UntickableItem::Listener* listenerToCall)
    : itemId (itemIdToReport), listener (listenerToCall)
{
}

bool UntickableItemCustomCallback::menuItemTriggered()
{
    if (listener != nullptr)
        listener->untickableItemChosen (itemId);
    return false;
}
