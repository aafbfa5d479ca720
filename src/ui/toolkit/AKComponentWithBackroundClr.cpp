/*
 * Fills the panel with its colour, but only once setBackgroundColour has run.
 */
#include "ui/toolkit/AKComponentWithBackroundClr.h"

void AKComponentWithBackroundClr::setBackgroundColour (juce::Colour colour)
{
    backgroundColour = colour;
    colourSet = true;
    repaint();
}

void AKComponentWithBackroundClr::paint (juce::Graphics& g)
{
    if (colourSet)
        g.fillAll (backgroundColour);
}
