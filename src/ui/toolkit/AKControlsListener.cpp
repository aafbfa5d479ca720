/*
 * Maps each framework listener callback to route with a fixed event code, so one controlChanged
 * handler sees the events of every tagged control.
 */
#include "ui/toolkit/AKControlsListener.h"

AKControlsListener::~AKControlsListener() = default;

// route's dynamic_cast gives null for a control without AKControlBase, so callbacks from untagged
// controls end here without a call.
void AKControlsListener::buttonClicked (juce::Button* button) { route (button, buttonClickedEvent); }
void AKControlsListener::buttonStateChanged (juce::Button* button) { route (button, buttonStateChangedEvent); }
void AKControlsListener::comboBoxChanged (juce::ComboBox* comboBox) { route (comboBox, comboBoxChangedEvent); }
void AKControlsListener::labelTextChanged (juce::Label* label) { route (label, labelTextChangedEvent); }
// The new range start is dropped; the handler reads the scroll bar's position from the control
// itself.
void AKControlsListener::scrollBarMoved (juce::ScrollBar* scrollBar, double) { route (scrollBar, scrollBarMovedEvent); }
void AKControlsListener::sliderValueChanged (juce::Slider* slider) { route (slider, sliderValueChangedEvent); }
void AKControlsListener::sliderDragStarted (juce::Slider* slider) { route (slider, sliderDragStartedEvent); }
void AKControlsListener::sliderDragEnded (juce::Slider* slider) { route (slider, sliderDragEndedEvent); }
// Text editor callbacks pass a reference, so its address is taken to use the same pointer-based
// route.
void AKControlsListener::textEditorTextChanged (juce::TextEditor& editor) { route (&editor, textEditorTextChangedEvent); }
void AKControlsListener::textEditorReturnKeyPressed (juce::TextEditor& editor) { route (&editor, textEditorReturnKeyPressedEvent); }
void AKControlsListener::textEditorEscapeKeyPressed (juce::TextEditor& editor) { route (&editor, textEditorEscapeKeyPressedEvent); }
void AKControlsListener::textEditorFocusLost (juce::TextEditor& editor) { route (&editor, textEditorFocusLostEvent); }
