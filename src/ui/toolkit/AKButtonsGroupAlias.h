#pragma once

#include "ui/toolkit/AKComboBox.h"
#include "ui/toolkit/AKOnOffButton.h"

#include <map>
#include <memory>

/**
    An invisible combo bound to a choice parameter that drives a group of switches as radio
    buttons: entry ids 1, 2, 3, ... are the parameter's choices, a click on a switch chooses its
    entry (the parameter follows through the attachment), a change of the parameter lights the
    switch of the new choice, and one switch is always lit (clicking the lit one keeps it lit).

    Thread contract: message thread only; parameter changes from other threads arrive through
    the attachment on the message thread.
*/
class AKButtonsGroupAlias : public AKComboBox, public juce::Button::Listener
{
public:
    /** The entries come from the parameter when it is a juce::AudioParameterChoice; the
        attachment is made in any case. */
    AKButtonsGroupAlias (juce::AudioProcessorValueTreeState& state, const juce::String& parameterID);
    /** Stops listening to the switches, which outlive the group in their owner. */
    ~AKButtonsGroupAlias() override;

    /** Listens to the switch and enters it under the entry id unless the id has one. */
    void addButton (std::shared_ptr<AKOnOffButton> button, int itemId);

    void paint (juce::Graphics& g) override;
    /** The combo's change notification, then the switches' toggle states. */
    void handleAsyncUpdate() override;
    void buttonClicked (juce::Button* button) override;

protected:
    std::map<int, std::shared_ptr<AKOnOffButton>> buttons;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AKButtonsGroupAlias)
};
