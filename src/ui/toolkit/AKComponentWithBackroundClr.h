#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    A panel filled with one colour once a colour is set; before that it paints nothing, so what
    lies behind it shows.

    Thread contract: message thread only.
*/
class AKComponentWithBackroundClr : public juce::Component, public juce::SettableTooltipClient
{
public:
    AKComponentWithBackroundClr() = default;

    void setBackgroundColour (juce::Colour colour);
    juce::Colour getBackgroundColour() const { return backgroundColour; }

    void paint (juce::Graphics& g) override;

protected:
    juce::Colour backgroundColour { 0x00000000 };
    bool colourSet = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AKComponentWithBackroundClr)
};
