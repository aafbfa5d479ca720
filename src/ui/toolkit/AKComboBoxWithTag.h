#pragma once

#include "ui/toolkit/AKControlBase.h"

#include <juce_gui_basics/juce_gui_basics.h>

/**
    A combo box that reports its events to the editor's AKControlsListener under its tag.

    Thread contract: message thread only.
*/
class AKComboBoxWithTag : public juce::ComboBox, public AKControlBase
{
public:
    explicit AKComboBoxWithTag (int tagToUse = -1);
    ~AKComboBoxWithTag() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AKComboBoxWithTag)
};
