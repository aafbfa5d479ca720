/*
 * Picks the strip frame and the two flags of a momentary button from its toggle, hover and press
 * state, then hands that FrameChoice to AKButton's paintChoice.
 */
#include "ui/toolkit/AKKickButton.h"

AKKickButton::AKKickButton (int tagToUse, std::shared_ptr<AKImage> imageToUse, int numStatesToUse)
    : AKButton (tagToUse, std::move (imageToUse), numStatesToUse)
{
}

void AKKickButton::paintButtonState (juce::Graphics& g, bool over, bool down)
{
    const bool lit = getToggleState() || down;
    const int overStep = over ? 1 : 0;
    const int downStep = down ? 1 : 0;

    FrameChoice choice;
    switch (stripLayout)
    {
        case 1: choice = { lit ? 1 : 0, lit, lit }; break;
        case 2: choice = { (lit ? 2 : 0) + overStep, false, lit }; break;
        // A press always makes lit true and adds 1, so a pressed button in layout 3 shows 3 +
        // hover + 1: frame 4 or 5.
        case 3: choice = { (lit ? 3 : 0) + overStep + downStep, lit, lit }; break;
        default: break; // one frame (or none): frame 0, the off caption in the off colour
    }
    paintChoice (g, choice);
}
