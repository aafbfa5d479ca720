#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

/**
    The top bar's busy mark while the start-up routine runs: a green arc of 20 points that turns
    by 0.08 radians a frame at 60 frames a second, on black. It has no state of its own besides
    the animation's frame count; the top bar shows and hides it.

    Thread contract: message thread only; it animates from the framework's animation timer.
*/
class StartUpSpinner : public juce::AnimatedAppComponent
{
public:
    StartUpSpinner();

    /** Nothing: the frame count alone moves the arc. */
    void update() override;
    void paint (juce::Graphics& g) override;

    /** Draws the arc as it stands at the given frame. */
    static void paintFrame (juce::Graphics& g, int width, int height, int frame);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StartUpSpinner)
};
