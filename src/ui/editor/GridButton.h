#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    The common base of the browsers' content tiles, so that the editor and the grid can treat
    the tiles of every kind alike.

    Thread contract: message thread only.
*/
class GridButton : public juce::TextButton
{
public:
    explicit GridButton (const juce::String& buttonName = {});
    ~GridButton() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GridButton)
};
