#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class HeadphonesViewManager;

/**
    Receives the clicks on tiles of headphone emulations that are not installed and has the headphones browser
    open their preview.

    Thread contract: message thread only.
*/
class HeadphonesPreviewListener : public juce::Button::Listener
{
public:
    explicit HeadphonesPreviewListener (HeadphonesViewManager* manager);

    void buttonClicked (juce::Button* button) override;

    HeadphonesViewManager* manager;
};
