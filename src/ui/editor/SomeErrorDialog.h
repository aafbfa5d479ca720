#pragma once

#include "ui/toolkit/AKComponentWithBackgroundImg.h"
#include "ui/toolkit/AKComponentWithBackroundClr.h"
#include "ui/toolkit/AKKickButton.h"
#include "ui/toolkit/MRImagesContainer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/**
    The editor's full-window message box: a title, a message and OK on a card over a dark
    translucent backdrop. Used for failed downloads and for downloads that could not start.

    Thread contract: message thread only.
*/
class SomeErrorDialog : public AKComponentWithBackroundClr, public juce::Button::Listener
{
public:
    explicit SomeErrorDialog (MRImagesContainer& images);
    ~SomeErrorDialog() override;

    /** Places the card, the texts and OK; called once the dialog has its full-window size. */
    void constructor();

    /** Replaces both texts, lays OK out at the right end of its strip and shows the dialog. */
    void show (const juce::String& title, const juce::String& message);

    void buttonClicked (juce::Button* button) override;

    /** Called by OK before the dialog hides; it may replace or clear itself while it runs. */
    std::function<void()> onOk;

    AKComponentWithBackgroundImg card;
    AKKickButton okButton;
    juce::Label titleLabel;
    juce::Label messageLabel;
    juce::Rectangle<int> buttonStrip;

private:
    MRImagesContainer& images;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SomeErrorDialog)
};
