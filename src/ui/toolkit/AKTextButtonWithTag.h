#pragma once

#include "ui/toolkit/AKControlBase.h"

#include <juce_gui_basics/juce_gui_basics.h>

/**
    A text button that reports its events to the editor's AKControlsListener under its tag.

    Thread contract: message thread only.
*/
class AKTextButtonWithTag : public juce::TextButton, public AKControlBase
{
public:
    explicit AKTextButtonWithTag (int tagToUse = -1);
    ~AKTextButtonWithTag() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AKTextButtonWithTag)
};
