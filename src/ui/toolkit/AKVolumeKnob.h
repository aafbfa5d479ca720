#pragma once

#include "ui/toolkit/AKKnob.h"

#include <optional>

/**
    The output-volume knob: one knob picture with a pointer line and a value arc that grows from
    the 0 value towards the current value (above 0 in arcColour, below it in pointerColour;
    nothing within ±0.1 of 0, nothing for a zero-width range). It writes its value as text with
    a sign and the unit ("+3 dB", "0 dB", "-12 dB") and reads typed text back.

    Typed text is read as a decimal number in the same way whatever the host's locale: the
    unit's letters and spaces are removed first (every letter, so "d3" reads 3), then leading
    white space and one "+" are skipped and the longest decimal number is taken (sign, digits,
    point, exponent). "nan", "inf", hexadecimal and numbers beyond a double are no numbers.

    Thread contract: message thread only.
*/
class AKVolumeKnob : public AKKnob
{
public:
    AKVolumeKnob (juce::AudioProcessorValueTreeState& state, const juce::String& parameterID, const juce::String& unit);
    ~AKVolumeKnob() override;

    void paint (juce::Graphics& g) override;
    void setKnobImage (juce::Point<int> topLeft, const AKImage::BitmapSet* bitmaps, int frames) override;

    /** Shows the value in the label and, when the label is editable, reads what is typed into
        it: a number sets the knob (the parameter follows), anything else puts the value's text
        back. The label belongs to the knob's owner; the knob takes its onTextChange and
        onEditorHide. */
    void assignValueLabel (juce::Label* label);

    /** Writes the current value's text into the label, unless the user is typing into it: then
        the typed text stays, and the value's text is written when the editor closes. */
    void valueChanged() override;

    /** The number a text stands for, before clamping to a range; none when it holds none. */
    static std::optional<double> parseValueText (const juce::String& text, const juce::String& unit);
    /** The integer part with a sign for positive values, a space and the unit. */
    static juce::String valueToText (double value, const juce::String& unit);

    juce::Colour pointerColour { 0xfa3c3c3c };
    juce::Colour arcColour { 0xfad9d9d9 };
    bool drawArc = true;
    float startAngle = 2.3561945f;
    float angleRange = 4.712389f;
    float radius = 61.0f;

private:
    void labelTextChanged();

    juce::Component::SafePointer<juce::Label> valueLabel;
    juce::String unitText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AKVolumeKnob)
};
