#pragma once

#include "ui/toolkit/AKButton.h"

/**
    An image-strip switch: each click toggles it. With 4 frames only the toggle state and the
    hover change the frame, and the caption stays the off caption.

    Thread contract: message thread only.
*/
class AKOnOffButton : public AKButton
{
public:
    /** Two frames. */
    AKOnOffButton (int tag, std::shared_ptr<AKImage> image);
    /** Two frames, bound to the parameter. */
    AKOnOffButton (juce::AudioProcessorValueTreeState& state, const juce::String& parameterID, int tag,
                   std::shared_ptr<AKImage> image);

    void paintButtonState (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

protected:
    /** Nothing: the click's work is the toggle, which the framework does before this. */
    void clicked() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AKOnOffButton)
};
