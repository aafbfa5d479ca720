#include "ui/toolkit/AKVolumeKnob.h"

#include <charconv>
#include <cmath>
#include <string>

AKVolumeKnob::AKVolumeKnob (juce::AudioProcessorValueTreeState& state, const juce::String& parameterID, const juce::String& unit)
    : AKKnob (state, parameterID), unitText (unit)
{
    // After the attachment, which installs the parameter's own text functions.
    textFromValueFunction = [this] (double value) { return valueToText (value, unitText); };
    valueFromTextFunction = [this] (const juce::String& text) {
        const auto parsed = parseValueText (text, unitText);
        return parsed ? juce::jlimit (getMinimum(), getMaximum(), *parsed) : getValue();
    };
}

AKVolumeKnob::~AKVolumeKnob()
{
    if (valueLabel != nullptr)
    {
        valueLabel->onTextChange = nullptr;
        valueLabel->onEditorHide = nullptr;
    }
}

std::optional<double> AKVolumeKnob::parseValueText (const juce::String& text, const juce::String& unit)
{
    const auto utf8 = text.removeCharacters (unit).removeCharacters (" ").toStdString();
    const char* p = utf8.data();
    const char* const end = p + utf8.size();

    while (p != end && (*p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r'))
        ++p;

    // from_chars reads no "+" and, unlike the C library, no locale's decimal separator.
    const char* number = p;
    if (p != end && *p == '+')
        number = ++p;
    else if (p != end && *p == '-')
        ++p;

    const auto isDigit = [] (char c) { return c >= '0' && c <= '9'; };
    // Only decimal numbers: from_chars would also take "inf" and "nan".
    const bool startsNumber = p != end && (isDigit (*p) || (*p == '.' && p + 1 != end && isDigit (p[1])));
    if (! startsNumber)
        return std::nullopt;

    double value = 0.0;
    const auto result = std::from_chars (number, end, value, std::chars_format::general);
    if (result.ec != std::errc() || ! std::isfinite (value))
        return std::nullopt;
    return value;
}

juce::String AKVolumeKnob::valueToText (double value, const juce::String& unit)
{
    const auto whole = (long long) value;
    return (whole > 0 ? "+" : "") + juce::String (whole) + " " + unit;
}

void AKVolumeKnob::setKnobImage (juce::Point<int> topLeft, const AKImage::BitmapSet* bitmaps, int frames)
{
    AKKnob::setKnobImage (topLeft, bitmaps, frames);
}

void AKVolumeKnob::paint (juce::Graphics& g)
{
    if (knobBitmaps == nullptr || numFrames < 1)
        return;

    juce::Graphics::ScopedSaveState saved (g);
    const auto width = (float) getWidth();
    const auto height = (float) getHeight();
    AKImage::drawBitmap (g, knobBitmaps, getLocalBounds());

    const juce::Point<float> centre (width * 0.5f, height * 0.5f - 0.5f);
    const auto value = getValue();
    const auto valueAngle = (float) proportionOf (value) * angleRange + startAngle;
    const juce::Point<float> tip (std::cos (valueAngle) * radius + width * 0.5f, std::sin (valueAngle) * radius + height * 0.5f - 0.5f);
    g.setColour (pointerColour);
    g.drawLine ({ centre, tip }, 1.0f);

    // A range without width has no 0 position to grow an arc from.
    if (! drawArc || ! (getMaximum() - getMinimum() > 0.0))
        return;

    // Ring angles run clockwise from 12 o'clock, the pointer's from 3 o'clock.
    const auto quarterTurn = juce::MathConstants<float>::halfPi;
    const auto zeroRingAngle = (float) proportionOf (0.0) * angleRange + startAngle + quarterTurn;
    const auto valueRingAngle = valueAngle + quarterTurn;
    const juce::Rectangle<float> box (centre.x - radius, centre.y - radius, 2.0f * radius, 2.0f * radius);

    juce::Path ring;
    if (value > 0.1)
    {
        ring.addPieSegment (box, zeroRingAngle, valueRingAngle + 0.0087266f, 0.9f);
        g.setColour (arcColour);
    }
    else if (value < -0.1)
    {
        ring.addPieSegment (box, valueRingAngle, zeroRingAngle, 0.9f);
        g.setColour (pointerColour);
    }
    else
    {
        return;
    }
    g.fillPath (ring);
}

void AKVolumeKnob::assignValueLabel (juce::Label* label)
{
    valueLabel = label;
    if (label == nullptr)
        return;

    label->setText (getTextFromValue (getValue()), juce::dontSendNotification);
    if (label->isEditableOnSingleClick() || label->isEditableOnDoubleClick())
    {
        const juce::Component::SafePointer<AKVolumeKnob> safeThis (this);
        label->onTextChange = [safeThis] {
            if (safeThis != nullptr)
                safeThis->labelTextChanged();
        };
        // Value changes met while the user typed were not written; once the label has taken
        // (or dropped) the typed text, it shows the value as it then is. Not at once: on Return
        // the label hides its editor before it reports the typed text.
        label->onEditorHide = [safeThis] {
            juce::MessageManager::callAsync ([safeThis] {
                if (safeThis != nullptr)
                    safeThis->valueChanged();
            });
        };
    }
}

void AKVolumeKnob::labelTextChanged()
{
    if (valueLabel == nullptr)
        return;

    if (const auto parsed = parseValueText (valueLabel->getText(), unitText))
        setValue (juce::jlimit (getMinimum(), getMaximum(), *parsed), juce::sendNotificationAsync);
    else
        valueChanged();
}

void AKVolumeKnob::valueChanged()
{
    // Writing into a label that is being edited would close its editor and lose what is being
    // typed; the text catches up when the editor closes.
    if (valueLabel != nullptr && ! valueLabel->isBeingEdited())
        valueLabel->setText (getTextFromValue (getValue()), juce::dontSendNotification);
}
