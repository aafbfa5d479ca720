/*
 * Keeps a hidden combo and a map of switches in step with a choice parameter. The constructor
 * fills the entries from the parameter's choices and selects the current one. A click on a switch
 * selects that switch's entry. handleAsyncUpdate runs after each selection change and relights the
 * switches to match the selection.
 */
#include "ui/toolkit/AKButtonsGroupAlias.h"

AKButtonsGroupAlias::AKButtonsGroupAlias (juce::AudioProcessorValueTreeState& state, const juce::String& parameterID)
{
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (state.getParameter (parameterID)))
    {
        // Ids start at 1 because a combo box reserves id 0 for no selection.
        addItemList (choice->choices, 1);
        const auto current = choice->getCurrentValueAsText();
        const auto index = choice->choices.indexOf (current);
        if (index >= 0)
            setSelectedId (index + 1, juce::sendNotificationAsync);
    }

    attachment = std::make_shared<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (state, parameterID, *this);
}

AKButtonsGroupAlias::~AKButtonsGroupAlias()
{
    for (auto& entry : buttons)
        entry.second->removeListener (this);
    buttons.clear();
}

void AKButtonsGroupAlias::addButton (std::shared_ptr<AKOnOffButton> button, int itemId)
{
    if (button == nullptr)
        return;
    button->addListener (this);
    buttons.emplace (itemId, std::move (button));
}

void AKButtonsGroupAlias::paint (juce::Graphics&)
{
}

void AKButtonsGroupAlias::handleAsyncUpdate()
{
    // Listeners of the base class's change notification may delete this combo. The safe pointer
    // detects that before the map is touched.
    juce::Component::SafePointer<AKButtonsGroupAlias> safeThis (this);
    juce::ComboBox::handleAsyncUpdate();
    if (safeThis == nullptr)
        return;

    const int selected = getSelectedItemIndex() + 1;
    for (auto& [itemId, button] : buttons)
        button->setToggleState (itemId == selected, juce::dontSendNotification);
}

void AKButtonsGroupAlias::buttonClicked (juce::Button* button)
{
    if (! button->getToggleState())
    {
        // The lit switch was clicked: it stays lit.
        button->setToggleState (true, juce::dontSendNotification);
        return;
    }

    int index = 0;
    for (const auto& [itemId, entry] : buttons)
        if (entry.get() == button)
            index = itemId - 1;
    // Index itemId - 1 maps back through getItemId to the switch's own entry. A button not found
    // in the map falls back to index 0.
    setSelectedId (getItemId (index), juce::sendNotificationAsync);
}
