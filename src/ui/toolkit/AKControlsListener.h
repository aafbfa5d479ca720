#pragma once

#include "ui/toolkit/AKControlBase.h"

#include <juce_gui_basics/juce_gui_basics.h>

/**
    One listener for every tagged control of an editor: each framework callback arrives at
    controlChanged with the control and an event code, and the handler tells the controls apart
    by their tag. Only what happened travels; the handler reads values and texts from the
    control itself.

    Controls that are not tagged (no AKControlBase) produce no call. The listener never removes
    itself from the controls it was added to: the controls die with the editor that owns both.

    Thread contract: message thread only.
*/
class AKControlsListener : public juce::Button::Listener,
                           public juce::ComboBox::Listener,
                           public juce::Label::Listener,
                           public juce::ScrollBar::Listener,
                           public juce::Slider::Listener,
                           public juce::TextEditor::Listener
{
public:
    /** The event codes controlChanged receives. */
    enum EventCode
    {
        buttonClickedEvent = 0,
        buttonStateChangedEvent = 1,
        comboBoxChangedEvent = 2,
        /** An AKComboBox item carrying an UntickableItemCustomCallback was chosen. */
        untickableItemChosenEvent = 3,
        labelTextChangedEvent = 4,
        scrollBarMovedEvent = 5,
        sliderValueChangedEvent = 6,
        sliderDragStartedEvent = 7,
        sliderDragEndedEvent = 8,
        textEditorTextChangedEvent = 9,
        textEditorReturnKeyPressedEvent = 10,
        textEditorEscapeKeyPressedEvent = 11,
        textEditorFocusLostEvent = 12
    };

    ~AKControlsListener() override;

    void buttonClicked (juce::Button* button) override;
    void buttonStateChanged (juce::Button* button) override;

    /** `control` is never null. */
    virtual void controlChanged (AKControlBase* control, int eventCode) = 0;

    void comboBoxChanged (juce::ComboBox* comboBox) override;
    void labelTextChanged (juce::Label* label) override;
    void scrollBarMoved (juce::ScrollBar* scrollBar, double newRangeStart) override;
    void sliderValueChanged (juce::Slider* slider) override;
    void sliderDragStarted (juce::Slider* slider) override;
    void sliderDragEnded (juce::Slider* slider) override;
    void textEditorTextChanged (juce::TextEditor& editor) override;
    void textEditorReturnKeyPressed (juce::TextEditor& editor) override;
    void textEditorEscapeKeyPressed (juce::TextEditor& editor) override;
    void textEditorFocusLost (juce::TextEditor& editor) override;

protected:
    /** Calls controlChanged when the source is a tagged control. */
    template <typename Source>
    void route (Source* source, int eventCode)
    {
        if (auto* control = dynamic_cast<AKControlBase*> (source))
            controlChanged (control, eventCode);
    }
};
