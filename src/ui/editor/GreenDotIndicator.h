#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    The green dot on the News tab while there is news not yet read: an ellipse in the accent
    green over the whole bounds.

    Thread contract: message thread only.
*/
class GreenDotIndicator : public juce::Component
{
public:
    GreenDotIndicator();

    void paint (juce::Graphics& g) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GreenDotIndicator)
};
