#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

/**
    Where one of the editor's browsers lies, as `editor-layout` reports it from an editor made
    in-process over the same library: the tab that shows it and its viewport in the editor's
    coordinates, the view positions that one wheel notch after another reaches, and its tiles
    in grid order with their bounds in the scrolled grid.

    Thread contract: a plain value; any thread, one at a time.
*/
class BrowserLayout
{
public:
    struct Tile
    {
        juce::int64 id = 0;
        bool installed = false; ///< a click selects it; the others open a preview instead
        juce::Rectangle<int> bounds;
    };

    juce::String name;
    juce::Rectangle<int> tab, viewport;
    int visibleHeight = 0;
    std::vector<int> viewPositions; ///< from 0, one entry per notch, the last at the end
    std::vector<Tile> tiles;

    /** The layouts of "spaces" and "headphones", in that order, read from what editor-layout
        printed; empty with the reason when either is missing or malformed. */
    static std::vector<BrowserLayout> parse (const juce::String& output, juce::String& error);
};
