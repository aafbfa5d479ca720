#pragma once

#include "ui/toolkit/AKImage.h"
#include "ui/toolkit/AKTextButtonWithTag.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/**
    A button drawn as one frame of a vertical strip of equally tall frames (1, 2, 4 or 6), with
    an optional caption over it. Which frame and caption show follows from the toggle and mouse
    states by a table of the concrete class (AKKickButton, AKOnOffButton); the look-and-feel's
    button drawing is never used.

    The frame height is the button's current height, so a button resized after setImage shows
    other rows of the strip. A strip of any other frame count, and one below 1, paints nothing.

    A disabled button (its own flag or a parent's) draws the frame the table chooses faded to
    disabledOpacity, with its caption in disabledTextColour, so that a control that ignores
    clicks looks it.

    Thread contract: message thread only; a parameter attachment carries changes from other
    threads to the message thread.
*/
class AKButton : public AKTextButtonWithTag
{
public:
    ~AKButton() override;

    /** Sets the frame count, the picture and the frame-choice table, and sizes the button to one
        frame at the position. An empty picture, or a frame count below 1, keeps the bounds. */
    void setImage (juce::Point<int> topLeft, std::shared_ptr<AKImage> newImage, int newNumStates);

    /** The off caption is the on caption when the second text is empty. */
    void setButtonTexts (const juce::String& newOnText, const juce::String& newOffText);

    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    /** Draws the frame and the caption the class's table chooses. */
    virtual void paintButtonState (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) = 0;

    int getStripLayout() const noexcept { return stripLayout; }
    int getNumStates() const noexcept { return numStates; }
    std::shared_ptr<AKImage> getImage() const { return image; }
    const juce::String& getOnText() const noexcept { return onText; }
    const juce::String& getOffText() const noexcept { return offText; }

    /** How much of a disabled button shows over what lies behind it. */
    static constexpr float disabledOpacity = 0.4f;
    /** The caption of a disabled button: the palette's secondary text grey. */
    static inline const juce::Colour disabledTextColour { 0xff999999 };

    /** Placement of the caption within the bounds less the margins. */
    juce::Justification textJustification { juce::Justification::centred };
    struct Margins
    {
        int left = 0, right = 0, top = 0, bottom = 0;
    };
    Margins textMargins;

protected:
    AKButton (int tag, std::shared_ptr<AKImage> image, int numStates);
    /** Two frames, bound to the parameter (which sets the toggle state); the component ID is the
        parameter ID. */
    AKButton (juce::AudioProcessorValueTreeState& state, const juce::String& parameterID, int tag,
              std::shared_ptr<AKImage> image);

    /** What a frame-choice table gives for one combination of states. */
    struct FrameChoice
    {
        int frame = 0;
        bool onCaption = false;
        bool onColour = false;
    };

    void paintChoice (juce::Graphics& g, const FrameChoice& choice);

    /** 0, 1, 2, 3 for strips of 1, 2, 4, 6 frames; -1 otherwise. */
    int stripLayout = -1;
    int numStates = 0;
    std::shared_ptr<AKImage> image;
    juce::String onText;
    juce::String offText;
    std::shared_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> attachment;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AKButton)
};
