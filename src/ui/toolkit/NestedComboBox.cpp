/*
 * Opens the combo's nested menu with the path to the chosen entry ticked. showPopup first calls
 * prepareMenuTicks, which sets every entry's tick in the root menu in place and lets tickParents
 * mark the path, then shows the menu asynchronously and applies the chosen id when it closes.
 */
#include "ui/toolkit/NestedComboBox.h"

namespace
{
bool hasEntryOtherThanSeparator (juce::PopupMenu& menu)
{
    for (juce::PopupMenu::MenuItemIterator iterator (menu, false); iterator.next();)
        if (! iterator.getItem().isSeparator)
            return true;
    return false;
}
}

void NestedComboBox::prepareMenuTicks()
{
    auto& root = *getRootMenu();

    if (! hasEntryOtherThanSeparator (root))
    {
        root.addItem (1, getTextWhenNoChoicesAvailable(), false, false);
        return;
    }

    const auto selectedId = getSelectedId();
    // The recursive iterator reaches entries at every depth. Sub-menu entries are cleared first,
    // so a path ticked at an earlier opening does not linger, and an entry with an id is ticked
    // just when it is the selected one.
    for (juce::PopupMenu::MenuItemIterator iterator (root, true); iterator.next();)
    {
        auto& item = iterator.getItem();
        if (item.subMenu != nullptr)
            item.isTicked = false;
        if (item.itemID != 0)
            item.isTicked = item.itemID == selectedId;
    }
    tickParents (root);
}

bool NestedComboBox::tickParents (juce::PopupMenu& menu)
{
    if (! hasEntryOtherThanSeparator (menu))
        return false;

    bool anyTicked = false;
    for (juce::PopupMenu::MenuItemIterator iterator (menu, false); iterator.next();)
    {
        auto& item = iterator.getItem();
        // This works bottom-up: the short-circuit recurses only into sub-menus, and a sub-menu
        // entry is ticked when its sub-menu holds a ticked entry at any depth.
        if (item.subMenu != nullptr && tickParents (*item.subMenu))
            item.isTicked = true;
        anyTicked = anyTicked || item.isTicked;
    }
    return anyTicked;
}

void NestedComboBox::showPopup()
{
    prepareMenuTicks();

    auto& root = *getRootMenu();
    root.setLookAndFeel (&getLookAndFeel());

    const auto selectedId = getSelectedId();
    const auto options = juce::PopupMenu::Options()
                             .withTargetComponent (this)
                             .withItemThatMustBeVisible (selectedId)
                             .withInitiallySelectedItem (selectedId)
                             .withMinimumWidth (getWidth())
                             .withMaximumNumColumns (1);

    // The combo may be deleted while its menu is open, and a result of 0 means no entry was
    // chosen.
    root.showMenuAsync (options, [safeThis = juce::Component::SafePointer<NestedComboBox> (this)] (int result) {
        if (safeThis == nullptr)
            return;

        juce::PopupMenu::dismissAllActiveMenus();
        safeThis->repaint();
        // Clears the combo's open mark, dismisses and repaints once more.
        safeThis->hidePopup();

        if (result != 0)
            safeThis->setSelectedId (result, juce::sendNotificationAsync);
    });
}
