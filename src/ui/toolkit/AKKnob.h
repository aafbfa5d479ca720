#pragma once

#include "ui/toolkit/AKImage.h"
#include "ui/toolkit/AKSliderWithTag.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/**
    A rotary control bound to a parameter, drawn as the frame of a vertical film strip that its
    value selects (frame 0 at the minimum, the last frame at the maximum). Dragged horizontally
    or vertically; tag 1.

    The bitmaps belong to the image container, which must outlive the knob. A zero-width range
    shows frame 0; a frame count below 1 paints nothing.

    Thread contract: message thread only; parameter changes from other threads reach the knob
    through its attachment.
*/
class AKKnob : public AKSliderWithTag
{
public:
    AKKnob (juce::AudioProcessorValueTreeState& state, const juce::String& parameterID);
    ~AKKnob() override;

    void paint (juce::Graphics& g) override;

    /** Stores the strip and sizes the knob at the position to one frame of it. A frame count
        below 1, or no bitmaps, keeps the bounds. */
    virtual void setKnobImage (juce::Point<int> topLeft, const AKImage::BitmapSet* bitmaps, int frames);

    const AKImage::BitmapSet* getKnobBitmaps() const noexcept { return knobBitmaps; }
    int getNumFrames() const noexcept { return numFrames; }

protected:
    /** The value's position in the range, 0 to 1; 0 for a zero-width range. */
    double proportionOf (double value) const;

    const AKImage::BitmapSet* knobBitmaps = nullptr;
    int numFrames = 1;
    std::shared_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AKKnob)
};
