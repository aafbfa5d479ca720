/*
 * Makes an AKButton that toggles on click and picks its strip frame from toggle, hover and press
 * state. clicked is left empty, so the toggle is the click's only effect.
 */
#include "ui/toolkit/AKOnOffButton.h"

AKOnOffButton::AKOnOffButton (int tagToUse, std::shared_ptr<AKImage> imageToUse)
    : AKButton (tagToUse, std::move (imageToUse), 2)
{
    setClickingTogglesState (true);
}

AKOnOffButton::AKOnOffButton (juce::AudioProcessorValueTreeState& state, const juce::String& parameterID, int tagToUse,
                              std::shared_ptr<AKImage> imageToUse)
    : AKButton (state, parameterID, tagToUse, std::move (imageToUse))
{
    setClickingTogglesState (true);
}

void AKOnOffButton::paintButtonState (juce::Graphics& g, bool over, bool down)
{
    const bool toggled = getToggleState();
    const int overStep = over ? 1 : 0;
    const int downStep = down ? 1 : 0;

    FrameChoice choice;
    switch (stripLayout)
    {
        case 1:
        {
            const bool lit = toggled || down;
            choice = { lit ? 1 : 0, lit, lit };
            break;
        }
        // In layout 2 the toggle chooses frames 0–1 or 2–3 and hover the frame within that pair; a
        // press changes nothing, and the second field stays false.
        case 2: choice = { 2 * (toggled ? 1 : 0) + overStep, false, toggled }; break;
        // In layout 3 a press alone sets the third field, while the second follows only the
        // toggle.
        case 3: choice = { (toggled ? 3 : 0) + overStep + downStep, toggled, toggled || down }; break;
        default: break; // one frame (or none): frame 0, the off caption in the off colour
    }
    paintChoice (g, choice);
}

void AKOnOffButton::clicked()
{
}
