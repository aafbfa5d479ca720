/*
 * Binds a rotary slider to a parameter through an attachment and paints it as one frame of a
 * vertical strip. setKnobImage sizes it, and the value's position in the range chooses the frame.
 */
#include "ui/toolkit/AKKnob.h"

#include <cmath>

AKKnob::AKKnob (juce::AudioProcessorValueTreeState& state, const juce::String& parameterID)
    : AKSliderWithTag (1)
{
    setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    attachment = std::make_shared<juce::AudioProcessorValueTreeState::SliderAttachment> (state, parameterID, *this);
    setComponentID (parameterID);
}

AKKnob::~AKKnob()
{
    attachment = nullptr;
}

double AKKnob::proportionOf (double value) const
{
    const auto minimum = getMinimum();
    const auto span = getMaximum() - minimum;
    // A range without width has no position in it (the division would give NaN).
    if (! (span > 0.0))
        return 0.0;
    return juce::jlimit (0.0, 1.0, (value - minimum) / span);
}

void AKKnob::paint (juce::Graphics& g)
{
    if (knobBitmaps == nullptr || numFrames < 1)
        return;

    // The frame is truncated, not rounded: with 5 frames, proportion 0.6 gives 2.4 and so frame 2;
    // only the maximum reaches frame 4.
    const auto frame = juce::jmin (numFrames - 1, (int) (proportionOf (getValue()) * (double) (numFrames - 1)));
    const auto width = getWidth();
    const auto height = getHeight();
    AKImage::drawBitmapRegion (g, knobBitmaps, { 0, 0, width, height }, { 0, frame * height, width, height });
}

void AKKnob::setKnobImage (juce::Point<int> topLeft, const AKImage::BitmapSet* bitmaps, int frames)
{
    knobBitmaps = bitmaps;
    numFrames = frames;
    if (knobBitmaps == nullptr || numFrames < 1)
        return;

    const auto size = AKImage::getLogicalBitmapSize (*knobBitmaps);
    // The frame height is the strip's logical height divided by the frame count, truncated: 500
    // rows over 3 frames gives 166.
    setBounds (topLeft.x, topLeft.y, size.x, size.y / numFrames);
}
