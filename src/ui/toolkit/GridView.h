#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/**
    The content of a browser's scrolling view: lays its tiles out in rows of three equal cells,
    10 pixels apart, in the order given, and takes the size that holds them, so the surrounding
    viewport can scroll it. Hidden tiles take no cell; the height still counts every tile, so the
    grid may be taller than its visible rows. It draws nothing of its own.

    Thread contract: message thread only.
*/
class GridView : public juce::Component
{
public:
    GridView();

    void setCellSize (int width, int height);

    /** Places the visible tiles (children the owner added) and resizes the grid, keeping its
        position. */
    void updateLayout (std::vector<juce::Component*>& tiles);

    void paint (juce::Graphics& g) override;

private:
    int cellWidth = 0;
    int cellHeight = 0;
    int numColumns = 3;
    int gap = 5;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GridView)
};
