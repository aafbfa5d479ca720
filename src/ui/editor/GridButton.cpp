/*
 * The name is passed straight to juce::TextButton, and nothing else is added.
 */
#include "ui/editor/GridButton.h"

GridButton::GridButton (const juce::String& buttonName)
    : juce::TextButton (buttonName)
{
}

GridButton::~GridButton() = default;
