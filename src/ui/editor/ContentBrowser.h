#pragma once

#include "content/VeldhallDCLoader.h"
#include "content/VeldhallDCParserDownloader.h"
#include "ui/editor/PreviewDialog.h"
#include "ui/editor/SpaceBigImgView.h"
#include "ui/toolkit/AKComboBox.h"
#include "ui/toolkit/AKControlsListener.h"
#include "ui/toolkit/AKKickButton.h"
#include "ui/toolkit/AKOnOffButton.h"
#include "ui/toolkit/GridView.h"
#include "ui/toolkit/HtmlEntities.h"
#include "ui/toolkit/MRImagesContainer.h"
#include "ui/toolkit/VeldhallComboBoxLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

/**
    What the spaces and the headphones browsers share: the row of filter, sort and direction
    controls over a scrolling three-column grid of tiles, one per library item that has a tile
    picture, with the favourite stars, the filtering and sorting, the marking of the selected
    tile and the preview of items that are not installed.

    `Kind` names the record and tile types, the tags, the menu texts and category masks, and how
    the library's map of that kind is read. The browser keeps item ids, never pointers into the
    library: the status handler's thread erases and refills the maps while the message thread
    browses, so every look-up goes through the library's guarded views and copies what it uses.

    Sorting breaks the ties the sort keys leave open by ascending id, so the order is the same
    on every run.

    Thread contract: message thread only.
*/
template <typename Kind>
class ContentBrowser : public juce::Component, public juce::Button::Listener, public juce::ComboBox::Listener
{
public:
    using Record = typename Kind::Record;
    using Tile = typename Kind::Tile;

    static constexpr int tileWidth = 168;
    static constexpr int tileHeight = 72;

    ContentBrowser (MRImagesContainer& imagesToUse, AKControlsListener* controlsListener)
        : filterBox (Kind::filterTag, controlsListener, nullptr),
          sortBox (Kind::sortTag, controlsListener, nullptr),
          sortDirectionButton (Kind::directionTag, nullptr),
          filterIcon (-1, nullptr, 2),
          images (&imagesToUse)
    {
        filterLookAndFeel = std::make_shared<VeldhallComboBoxLookAndFeel>();
        sortLookAndFeel = std::make_shared<VeldhallComboBoxLookAndFeel>();
        filterBox.setLookAndFeel (filterLookAndFeel.get());
        sortBox.setLookAndFeel (sortLookAndFeel.get());

        filterBox.setTooltip ("Filter content");
        sortBox.setTooltip ("Sort content");
        sortDirectionButton.setTooltip ("Sorting order");

        if (controlsListener != nullptr)
            sortDirectionButton.addListener (controlsListener);
    }

    ~ContentBrowser() override
    {
        // The combo boxes' look-and-feels go before the boxes themselves.
        filterBox.resetLookAndFeel();
        sortBox.resetLookAndFeel();
        viewport.setViewedComponent (nullptr, false);
        favouriteButtons.clear();
        tiles.clear();
    }

    /** The set-up: places and fills the controls. Either pointer may be null (no items, nothing
        downloading). */
    void constructor (VeldhallDCLoader* libraryToUse, std::shared_ptr<VeldhallDCParserDownloader> downloaderToUse)
    {
        library = libraryToUse;
        downloader = std::move (downloaderToUse);

        filterIcon.setImage ({ 33, 19 }, images->getImage ("VELDHALL_filter_svg"), 1);
        addAndMakeVisible (filterIcon);

        setUpBox (filterBox, *filterLookAndFeel, { 54, 17, 100, 18 }, juce::Justification::centredLeft,
                  Kind::filterNames(), true);

        sortDirectionButton.setImage ({ 536, 17 }, images->getImage ("VELDHALL_sort_svg"), 2);
        sortDirectionButton.addListener (this);
        sortDirectionButton.setToggleable (true);
        addAndMakeVisible (sortDirectionButton);

        setUpBox (sortBox, *sortLookAndFeel, { 434, 17, 100, 18 }, juce::Justification::centredRight,
                  Kind::sortNames(), false);

        viewport.setScrollBarThickness (7);
        viewport.setViewedComponent (&grid, false);
        addAndMakeVisible (viewport);

        categoryFilterMasks = Kind::categoryFilterMasks();
    }

    /** Builds, refreshes and drops tiles so that there is one per library item with a loaded
        tile picture. Installed items report their clicks to `tileListener`; the others open the
        preview. */
    void createTiles (juce::Button::Listener* tileListener)
    {
        if (starImage == nullptr)
            starImage = images->getImage ("FavouriteStar_png");

        // Copies first: the map's lock is not held while pictures are looked up.
        std::vector<Record> records;
        if (library != nullptr)
            records = Kind::copyRecords (*library);
        const auto pictures = library != nullptr ? library->getImages() : nullptr;

        std::set<juce::int64> present;
        for (const auto& record : records)
        {
            auto picture = pictures != nullptr ? pictures->getImage (record.TileImage) : nullptr;
            if (picture == nullptr)
                continue;

            const auto id = record.ID;
            present.insert (id);

            auto found = tiles.find (id);
            Tile* tile = nullptr;
            if (found == tiles.end())
            {
                auto newTile = std::make_shared<Tile> (tileWidth, tileHeight, picture, *images, record);
                auto star = std::make_shared<AKOnOffButton> (-1, starImage);
                star->setImage ({ 141, 3 }, starImage, 2);
                star->setToggleable (true);
                const auto on = Kind::isFavourite (*library, id);
                star->setToggleState (on, juce::dontSendNotification);
                star->setTooltip (favouriteTooltip (on));
                newTile->setFavouriteMark (on);
                newTile->addAndMakeVisible (*star);
                if (favouriteListener != nullptr)
                    star->addListener (favouriteListener);
                favouriteButtons[id] = star;
                grid.addAndMakeVisible (*newTile);
                tiles[id] = newTile;
                tile = newTile.get();
            }
            else
            {
                tile = found->second.get();
                tile->updateFromDescription (record, picture);
                // The star keeps its state over a reload, and the filter reads what it shows.
                if (auto star = favouriteButtons.find (id); star != favouriteButtons.end())
                    tile->setFavouriteMark (star->second->getToggleState());
            }

            tile->removeListener (this);
            tile->addListener (this); // for the pointer resting on it
            if (tileListener != nullptr)
                tile->removeListener (tileListener);
            if (previewListener != nullptr)
                tile->removeListener (previewListener);
            const auto installed = record.DescriptionType == 0;
            if (auto* listener = installed ? tileListener : previewListener)
                tile->addListener (listener);
            tile->setToggleable (installed);
        }

        for (auto it = favouriteButtons.begin(); it != favouriteButtons.end();)
            it = present.count (it->first) != 0 ? std::next (it) : favouriteButtons.erase (it);
        for (auto it = tiles.begin(); it != tiles.end();)
            it = present.count (it->first) != 0 ? std::next (it) : tiles.erase (it);

        grid.setCellSize (tileWidth, tileHeight);
        filterAndSortItems();
        viewport.setBounds (32, 46, grid.getWidth() + viewport.getScrollBarThickness(), 158);
    }

    /** Shows the tiles the filter admits, in the chosen order and direction. */
    void filterAndSortItems()
    {
        const auto filterId = filterBox.getSelectedId();
        const auto sortId = sortBox.getSelectedId();

        std::vector<Tile*> shown;
        for (auto& [id, tile] : tiles)
        {
            const auto& record = tile->getDescription();
            bool visible = false;
            if (filterId == 1)
                visible = true;
            else if (filterId == 2)
                visible = record.isFavourite;
            else
                for (const auto& [itemId, bit] : categoryFilterMasks)
                    if (itemId == filterId && (record.Category & bit) != 0)
                        visible = true;

            tile->setVisible (visible);
            if (visible)
                shown.push_back (tile.get());
        }

        if (! sortTiles (shown, sortId))
        {
            // No sort order places no tile: none may linger where the last layout put it.
            for (auto* tile : shown)
                tile->setVisible (false);
            shown.clear();
        }

        if (sortDescending)
            std::reverse (shown.begin(), shown.end());

        std::vector<juce::Component*> layout (shown.begin(), shown.end());
        grid.updateLayout (layout);
    }

    /** Hands the tile's item to the preview dialog and opens it. */
    void showPreview (juce::Button* button)
    {
        auto* tile = dynamic_cast<Tile*> (button);
        if (tile == nullptr || previewDialog == nullptr)
            return;

        const auto record = tile->getDescription();
        const auto pictures = library != nullptr ? library->getImages() : nullptr;
        previewDialog->setCentralImage (pictures != nullptr ? pictures->getImage (record.PreviewDialogImage) : nullptr);
        previewDialog->setDescriptionText (decodeHtmlEntities (record.PreviewDialogText));
        previewDialog->setTitle (decodeHtmlEntities (record.Name));
        previewDialog->setCapturedBy (decodeHtmlEntities (record.CapturedBy));
        previewDialog->setCategory (Kind::categoryName (record.Category));
        const auto downloading = downloader != nullptr && downloader->isItemDownloading (record.ID);
        previewDialog->setItem (ContentDescriptionVariant (std::in_place_index<Kind::variantIndex>, record), downloading);
    }

    void buttonClicked (juce::Button* button) override
    {
        if (button != &sortDirectionButton)
            return;
        sortDescending = sortDirectionButton.getToggleState();
        filterAndSortItems();
    }

    /** The pointer resting on an installed item's tile: that item is the user's likely next
        choice, so the picture its big view would show is decoded beside the message thread,
        and the big view shows it at once when it is chosen. */
    void buttonStateChanged (juce::Button* button) override
    {
        if (button->getState() != juce::Button::buttonOver || library == nullptr || ! button->isToggleable())
            return;
        for (const auto& [id, tile] : tiles)
            if (tile.get() == button)
            {
                const auto record = findRecord (id);
                const auto pictures = library->getImages();
                if (record.has_value() && pictures != nullptr)
                    pictures->prepareForDrawing (Kind::bigPictureOf (*record), juce::Component::getApproximateScaleFactorForComponent (this));
                return;
            }
    }

    void comboBoxChanged (juce::ComboBox*) override { filterAndSortItems(); }

    /** The tile of the item, or null. */
    Tile* getTile (juce::int64 id) const
    {
        const auto found = tiles.find (id);
        return found != tiles.end() ? found->second.get() : nullptr;
    }

    /** The star of the item's tile, or null. */
    AKOnOffButton* getFavouriteButton (juce::int64 id) const
    {
        const auto found = favouriteButtons.find (id);
        return found != favouriteButtons.end() ? found->second.get() : nullptr;
    }

    /** The ids of the tiles shown, in grid order. */
    std::vector<juce::int64> getShownItemIds() const
    {
        std::vector<std::pair<juce::Point<int>, juce::int64>> placed;
        for (const auto& [id, tile] : tiles)
            if (tile->isVisible())
                placed.push_back ({ tile->getPosition(), id });
        std::sort (placed.begin(), placed.end(), [] (const auto& a, const auto& b) {
            return a.first.y != b.first.y ? a.first.y < b.first.y : a.first.x < b.first.x;
        });
        std::vector<juce::int64> ids;
        for (const auto& entry : placed)
            ids.push_back (entry.second);
        return ids;
    }

    static juce::String favouriteTooltip (bool on) { return on ? "Remove from favorites" : "Add to favorites"; }

    AKComboBox filterBox;
    AKComboBox sortBox;
    AKOnOffButton sortDirectionButton;
    std::map<juce::int64, std::shared_ptr<Tile>> tiles;
    std::map<juce::int64, std::shared_ptr<AKOnOffButton>> favouriteButtons;
    /** Set by the editor after the set-up; may stay null. */
    SpaceBigImgView* bigImageView = nullptr;
    PreviewDialog* previewDialog = nullptr;
    bool sortDescending = false;
    GridView grid;
    juce::Viewport viewport;
    AKKickButton filterIcon;

protected:
    /** Sets every tile's toggle state to whether it shows the item; repaints the one that does. */
    void markSelectedTile (juce::int64 id)
    {
        for (auto& [tileId, tile] : tiles)
        {
            tile->setToggleState (tileId == id, juce::dontSendNotification);
            if (tileId == id)
                tile->repaint();
        }
    }

    /** A copy of the library's record of the id, when the library holds one. */
    std::optional<Record> findRecord (juce::int64 id) const
    {
        if (library == nullptr || id == 0)
            return std::nullopt;
        return Kind::copyRecord (*library, id);
    }

    MRImagesContainer* images;
    std::vector<std::pair<int, int>> categoryFilterMasks;
    std::shared_ptr<VeldhallComboBoxLookAndFeel> filterLookAndFeel;
    std::shared_ptr<VeldhallComboBoxLookAndFeel> sortLookAndFeel;
    VeldhallDCLoader* library = nullptr;
    std::shared_ptr<VeldhallDCParserDownloader> downloader;
    /** The concrete browser's listeners, set by its constructor. */
    juce::Button::Listener* previewListener = nullptr;
    juce::Button::Listener* favouriteListener = nullptr;
    std::shared_ptr<AKImage> starImage;

private:
    void setUpBox (AKComboBox& box, VeldhallComboBoxLookAndFeel& lookAndFeel, juce::Rectangle<int> bounds,
                   juce::Justification justification, const juce::StringArray& names, bool separatorAfterFirst)
    {
        lookAndFeel.fixedTextBox = true;
        lookAndFeel.fixedTextBoxBounds = { 0, 0, 100, 18 };
        box.setBounds (bounds);
        box.setJustificationType (justification);
        for (int i = 0; i < names.size(); ++i)
        {
            if (names[i].isEmpty())
                continue;
            box.addItem (names[i], i + 1);
            if (i == 0 && separatorAfterFirst)
                box.addSeparator();
        }
        addAndMakeVisible (box);
        box.addListener (this);
        box.setSelectedId (1, juce::dontSendNotification);
    }

    /** False for a sort id that names no order. */
    static bool sortTiles (std::vector<Tile*>& list, int sortId)
    {
        const auto byNameThenId = [] (const Record& a, const Record& b) {
            const auto names = a.Name.compare (b.Name);
            return names != 0 ? names < 0 : a.ID < b.ID;
        };
        switch (sortId)
        {
            case 1:
                std::sort (list.begin(), list.end(), [&] (const Tile* x, const Tile* y) {
                    const auto& a = x->getDescription();
                    const auto& b = y->getDescription();
                    const auto sa = (juce::int32) a.Sort;
                    const auto sb = (juce::int32) b.Sort;
                    return sa != sb ? sa < sb : byNameThenId (a, b);
                });
                return true;
            case 2:
                std::sort (list.begin(), list.end(), [&] (const Tile* x, const Tile* y) {
                    return byNameThenId (x->getDescription(), y->getDescription());
                });
                return true;
            case 3:
                std::sort (list.begin(), list.end(), [&] (const Tile* x, const Tile* y) {
                    const auto& a = x->getDescription();
                    const auto& b = y->getDescription();
                    return a.Category != b.Category ? a.Category < b.Category : byNameThenId (a, b);
                });
                return true;
            default:
                return false;
        }
    }

    JUCE_DECLARE_NON_COPYABLE (ContentBrowser)
};
