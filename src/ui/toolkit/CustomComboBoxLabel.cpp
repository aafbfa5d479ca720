/*
 * Gives a combo box's label an optional shared look-and-feel. Its drawLabel paints only when
 * drawing was enabled at construction, and otherwise draws nothing.
 */
#include "ui/toolkit/AKComboBox.h"

AKComboBox::CustomComboBoxLabel::CustomComboBoxLabelLookAndFeel::CustomComboBoxLabelLookAndFeel (bool shouldDraw)
    : drawEnabled (shouldDraw)
{
}

void AKComboBox::CustomComboBoxLabel::CustomComboBoxLabelLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    if (drawEnabled)
        juce::LookAndFeel_V2::drawLabel (g, label);
}

AKComboBox::CustomComboBoxLabel::CustomComboBoxLabel (const juce::String& name, const juce::String& text,
                                                      std::shared_ptr<CustomComboBoxLabelLookAndFeel> lookAndFeel)
    : juce::Label (name, text), labelLookAndFeel (std::move (lookAndFeel))
{
    if (labelLookAndFeel != nullptr)
        setLookAndFeel (labelLookAndFeel.get());
}

AKComboBox::CustomComboBoxLabel::~CustomComboBoxLabel()
{
    // Detaches the look-and-feel before labelLookAndFeel's shared pointer is released, so the
    // label never refers to a freed one.
    setLookAndFeel (nullptr);
}
