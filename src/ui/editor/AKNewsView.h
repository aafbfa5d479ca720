#pragma once

#include "ui/toolkit/AKComponentWithBackgroundImg.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/**
    The current news item as one picture (its background image); a press anywhere on it calls
    onOpenLink, through which the editor opens the item's link.

    The editor also writes the item's title, subtitle, text and link text into four text
    components; they are built and styled but not shown: only the picture is.

    Thread contract: message thread only.
*/
class AKNewsView : public AKComponentWithBackgroundImg
{
public:
    AKNewsView();
    ~AKNewsView() override;

    /** Writes the texts into the four (hidden) text components. */
    void setNewsTexts (const juce::String& title, const juce::String& subtitle, const juce::String& text,
                       const juce::String& linkText);

    void mouseDown (const juce::MouseEvent& event) override;

    std::function<void()> onOpenLink;

    juce::Label titleLabel;
    juce::Label subtitleLabel;
    juce::TextEditor textBox;
    /** Carries no address: a click on it would launch through the framework. */
    juce::HyperlinkButton linkButton;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AKNewsView)
};
