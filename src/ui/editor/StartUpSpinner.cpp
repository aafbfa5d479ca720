/*
 * Draws a rotating arc whose angle comes only from the animation's frame counter.
 */
#include "ui/editor/StartUpSpinner.h"

#include <cmath>

StartUpSpinner::StartUpSpinner()
{
    // Opaque, since each frame fills the whole area black first.
    setOpaque (true);
    setFramesPerSecond (60);
}

void StartUpSpinner::update()
{
}

void StartUpSpinner::paint (juce::Graphics& g)
{
    paintFrame (g, getWidth(), getHeight(), getFrameCounter());
}

void StartUpSpinner::paintFrame (juce::Graphics& g, int width, int height, int frame)
{
    g.fillAll (juce::Colour (0xff000000));
    g.setColour (juce::Colour (0xff96be0d));

    const float centreX = (float) width * 0.5f, centreY = (float) height * 0.5f;
    juce::Path arc;
    for (int i = 0; i < 20; ++i)
    {
        // Twenty points 0.24 radians apart span 4.56 radians on a radius-8 circle; each frame adds
        // 0.08, which is 4.8 radians a second at 60 frames.
        const float angle = 0.24f * (float) i + 0.08f * (float) frame;
        const juce::Point<float> point (centreX + 8.0f * std::sin (angle), centreY + 8.0f * std::cos (angle));
        if (i == 0)
            arc.startNewSubPath (point);
        else
            arc.lineTo (point);
    }
    g.strokePath (arc, juce::PathStrokeType (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}
