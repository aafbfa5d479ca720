#pragma once

#include "ui/toolkit/AKComboBox.h"

/**
    The look-and-feel the browsers and the binaural-profile panel give their choosers: the
    combo look-and-feel with its menu palette set once more over the base's (the menu
    background nearly, not fully, opaque).

    Thread contract: message thread only.
*/
class VeldhallComboBoxLookAndFeel : public AKComboBox::AKComboBoxLookAndFeel
{
public:
    VeldhallComboBoxLookAndFeel();

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeldhallComboBoxLookAndFeel)
};
