/*
 * Styles and places the news view's text components and turns any press on the view into an
 * onOpenLink call. None of the text components is added as a child, so only the background picture
 * is seen.
 */
#include "ui/editor/AKNewsView.h"

AKNewsView::AKNewsView()
{
    for (auto* label : { &titleLabel, &subtitleLabel })
    {
        label->setColour (juce::Label::textColourId, juce::Colour (0xff96be0d));
        label->setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    }
    titleLabel.setBounds (2, 2, 120, 20);
    subtitleLabel.setBounds (126, 2, 240, 20);

    textBox.setMultiLine (true, true);
    textBox.setReadOnly (true);
    textBox.setColour (juce::TextEditor::textColourId, juce::Colour (0xffd9d9d9));
    textBox.setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    // Disabled as well as read-only, so it takes neither edits nor mouse input.
    textBox.setEnabled (false);
    textBox.setBounds (2, 26, 200, 120);
}

AKNewsView::~AKNewsView() = default;

void AKNewsView::setNewsTexts (const juce::String& title, const juce::String& subtitle, const juce::String& text,
                               const juce::String& linkText)
{
    titleLabel.setText (title, juce::dontSendNotification);
    subtitleLabel.setText (subtitle, juce::dontSendNotification);
    // The false argument sends no change message to text-editor listeners.
    textBox.setText (text, false);
    linkButton.setButtonText (linkText);
}

// Any press, whatever its button or position, calls onOpenLink when one is set and does nothing
// otherwise.
void AKNewsView::mouseDown (const juce::MouseEvent&)
{
    if (onOpenLink)
        onOpenLink();
}
