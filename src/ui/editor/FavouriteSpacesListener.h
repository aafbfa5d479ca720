#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class SpacesViewManager;
class VeldhallDCLoader;

/**
    Receives the clicks on the favourite stars of space tiles: the star's new state becomes the
    tile's favourite mark and the library's (which saves the favourites file), and the browser
    filters again at once, so the "Favourites" filter follows the click.

    Thread contract: message thread only.
*/
class FavouriteSpacesListener : public juce::Button::Listener
{
public:
    FavouriteSpacesListener() = default;

    void buttonClicked (juce::Button* star) override;

    /** Both null until the browser's set-up. */
    VeldhallDCLoader* library = nullptr;
    SpacesViewManager* manager = nullptr;
};
