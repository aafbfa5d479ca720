#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class SpacesViewManager;

/**
    Receives the clicks on tiles of spaces that are not installed and has the spaces browser
    open their preview.

    Thread contract: message thread only.
*/
class SpacesPreviewListener : public juce::Button::Listener
{
public:
    explicit SpacesPreviewListener (SpacesViewManager* manager);

    void buttonClicked (juce::Button* button) override;

    SpacesViewManager* manager;
};
