#pragma once

#include "ui/toolkit/AKControlBase.h"

#include <juce_gui_basics/juce_gui_basics.h>

/**
    A slider that reports its events to the editor's AKControlsListener under its tag.

    Thread contract: message thread only.
*/
class AKSliderWithTag : public juce::Slider, public AKControlBase
{
public:
    explicit AKSliderWithTag (int tagToUse = -1);
    ~AKSliderWithTag() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AKSliderWithTag)
};
