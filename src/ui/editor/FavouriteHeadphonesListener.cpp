/*
 * Handles a click on a headphone tile's star by passing its new state to the tooltip, the tile's
 * record and the library, then has the browser filter again.
 */
#include "ui/editor/FavouriteHeadphonesListener.h"

#include "content/VeldhallDCLoader.h"
#include "ui/editor/HeadphonesViewManager.h"

void FavouriteHeadphonesListener::buttonClicked (juce::Button* star)
{
    // The star must be a direct child of a headphone tile; any other click is ignored.
    auto* tile = star != nullptr ? dynamic_cast<HeadphonesButton*> (star->getParentComponent()) : nullptr;
    if (tile == nullptr)
        return;

    // The click has already flipped the star.
    const auto on = star->getToggleState();
    star->setTooltip (HeadphonesViewManager::favouriteTooltip (on));
    tile->setFavouriteMark (on);

    if (library != nullptr)
        library->setHeadphonesFavourite (tile->getItemId(), on);
    if (manager != nullptr)
        manager->filterAndSortItems();
}
