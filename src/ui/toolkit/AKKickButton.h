#pragma once

#include "ui/toolkit/AKButton.h"

/**
    A momentary image-strip button: pressing shows the lit frames. With 6 frames a pressed
    button shows frame 4 or 5, never frame 2.

    Thread contract: message thread only.
*/
class AKKickButton : public AKButton
{
public:
    AKKickButton (int tag, std::shared_ptr<AKImage> image, int numStates);

    void paintButtonState (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AKKickButton)
};
