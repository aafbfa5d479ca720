/*
 * Does for space tiles what the headphones handler does: the star's state goes to its tooltip, the
 * tile, the library's space favourites and the browser's filter.
 */
#include "ui/editor/FavouriteSpacesListener.h"

#include "content/VeldhallDCLoader.h"
#include "ui/editor/SpacesViewManager.h"

void FavouriteSpacesListener::buttonClicked (juce::Button* star)
{
    // A star whose parent is not a space tile does nothing.
    auto* tile = star != nullptr ? dynamic_cast<SpaceButton*> (star->getParentComponent()) : nullptr;
    if (tile == nullptr)
        return;

    // The click has already flipped the star.
    const auto on = star->getToggleState();
    star->setTooltip (SpacesViewManager::favouriteTooltip (on));
    tile->setFavouriteMark (on);

    if (library != nullptr)
        library->setSpaceFavourite (tile->getItemId(), on);
    if (manager != nullptr)
        manager->filterAndSortItems();
}
