/*
 * The dot stretches to whatever bounds its parent gives it.
 */
#include "ui/editor/GreenDotIndicator.h"

GreenDotIndicator::GreenDotIndicator() = default;

void GreenDotIndicator::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (0xff96be0d));
    g.fillEllipse (getLocalBounds().toFloat());
}
