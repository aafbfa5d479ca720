/*
 * Implements the picture-drawn combo. Construction installs the combo's own look-and-feel and
 * creates the shared label look-and-feel that its text box picks up. Wheel stepping calls
 * selectNextSelectableItem, which walks entry indices through selectItemIfSelectable; that in turn
 * finds each entry with getItemForIndex across the whole menu tree. Untickable entries are
 * reported to the controls listener instead of being selected.
 */
#include "ui/toolkit/AKComboBox.h"

#include "ui/toolkit/UntickableItemCustomCallback.h"

AKComboBox::AKComboBox (int tagToUse, AKControlsListener* listener, std::shared_ptr<AKImage> imageToUse)
    : AKComboBoxWithTag (tagToUse),
      numStates (2),
      image (std::move (imageToUse)),
      controlsListener (listener)
{
    if (controlsListener != nullptr)
        addListener (controlsListener);

    // Must exist before the look-and-feel below is installed, because the text box made at that
    // point takes it from the combo.
    labelLookAndFeel = std::make_shared<CustomComboBoxLabel::CustomComboBoxLabelLookAndFeel> (true);
    // Installing it makes the framework ask it for the text box.
    if (&getLookAndFeel() != &comboLookAndFeel)
        setLookAndFeel (&comboLookAndFeel);

    if (image != nullptr)
        setBounds (0, 0, (int) image->getWidth(), (int) (image->getHeight() / (float) numStates));
}

AKComboBox::AKComboBox()
    : AKComboBoxWithTag (-1)
{
    labelLookAndFeel = std::make_shared<CustomComboBoxLabel::CustomComboBoxLabelLookAndFeel> (true);
    setLookAndFeel (&comboLookAndFeel);
}

AKComboBox::~AKComboBox()
{
    // The text box is rebuilt by the framework's default look-and-feel here, so the label that
    // drew with labelLookAndFeel goes before it does.
    resetLookAndFeel();
    attachment = nullptr;
}

void AKComboBox::setImage (std::shared_ptr<AKImage> newImage)
{
    image = std::move (newImage);
    // With a single frame, drawComboBox keeps frame 0 even while the menu is open.
    numStates = 1;
    stripLayout = 0;
    repaint();
}

void AKComboBox::resetLookAndFeel()
{
    // The root menu holds a look-and-feel of its own, which is cleared along with the component's.
    getRootMenu()->setLookAndFeel (nullptr);
    setLookAndFeel (nullptr);
}

bool AKComboBox::selectNextSelectableItem (int step)
{
    // Starts one step away from the current entry. With no selection the index is -1, so a step of
    // +1 begins at entry 0 and a step of -1 stops at once.
    for (int i = getSelectedItemIndex() + step;; i += step)
    {
        // Negative indices read as large unsigned ones: the walk stops at either end.
        if ((unsigned int) i >= (unsigned int) getNumItems())
            return false;
        if (selectItemIfSelectable (i))
            return true;
    }
}

bool AKComboBox::selectItemIfSelectable (int index)
{
    auto* item = getItemForIndex (index);
    if (item == nullptr || ! item->isEnabled)
        return false;
    // Entries whose callback is an UntickableItemCustomCallback are never made the selection.
    if (dynamic_cast<UntickableItemCustomCallback*> (item->customCallback.get()) != nullptr)
        return false;

    setSelectedId (item->itemID, juce::sendNotificationAsync);
    return true;
}

juce::PopupMenu::Item* AKComboBox::getItemForIndex (int index)
{
    int n = 0;
    // The true makes the iterator descend into sub-menus. Headers and separators have id 0, so
    // they are not counted.
    for (juce::PopupMenu::MenuItemIterator iterator (*getRootMenu(), true); iterator.next();)
    {
        auto& item = iterator.getItem();
        // The && short-circuits, so n advances only for entries with an id.
        if (item.itemID != 0 && n++ == index)
            return &item;
    }
    return nullptr;
}

void AKComboBox::untickableItemChosen (int itemId)
{
    // Kept so the listener can read the chosen entry through getLastUntickableItemId.
    lastUntickableItemId = itemId;
    if (controlsListener != nullptr)
        controlsListener->controlChanged (this, AKControlsListener::untickableItemChosenEvent);
}

void AKComboBox::mouseEnter (const juce::MouseEvent&)
{
    repaint();
}

void AKComboBox::mouseExit (const juce::MouseEvent&)
{
    repaint();
}

void AKComboBox::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // An open menu, stepping switched off, events bubbling up from a child, and purely horizontal
    // scrolls are all left to the default handling.
    if (isPopupActive() || ! wheelEnabled || e.eventComponent != this || juce::approximatelyEqual (wheel.deltaY, 0.0f))
    {
        juce::Component::mouseWheelMove (e, wheel);
        return;
    }

    // A notched wheel reports deltas of any size per notch: one notch is one entry.
    if (! wheel.isSmooth)
    {
        // A positive delta (wheel up) moves to the previous entry.
        selectNextSelectableItem (wheel.deltaY > 0.0f ? -1 : 1);
        return;
    }

    // Smooth deltas are scaled by 5, and one entry is stepped for each whole unit gathered. For
    // example, deltas of 0.08 add 0.4 each: the third passes 1, steps once and leaves 0.2. A total
    // of exactly 1 does not step.
    wheelAccumulator += wheel.deltaY * 5.0f;
    while (wheelAccumulator > 1.0f)
    {
        wheelAccumulator -= 1.0f;
        selectNextSelectableItem (-1);
    }
    while (wheelAccumulator < -1.0f)
    {
        wheelAccumulator += 1.0f;
        selectNextSelectableItem (1);
    }
}
