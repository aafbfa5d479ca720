#pragma once

#include "content/SpaceContentDescription.h"
#include "ui/editor/ContentBrowser.h"
#include "ui/editor/FavouriteSpacesListener.h"
#include "ui/editor/SpaceButton.h"
#include "ui/editor/SpacesPreviewListener.h"

/** How the browser of spaces reads its kind of the library. Thread contract: message thread. */
struct SpaceBrowserKind
{
    using Record = SpaceContentDescription;
    using Tile = SpaceButton;

    static constexpr int filterTag = 15;
    static constexpr int sortTag = 16;
    static constexpr int directionTag = 17;
    static constexpr size_t variantIndex = eDCSpace;

    static const juce::StringArray& filterNames();
    static const juce::StringArray& sortNames();
    /** Filter item id and the category bit it tests. */
    static std::vector<std::pair<int, int>> categoryFilterMasks();
    static juce::String categoryName (int category);

    /** Copies of every space, ascending id. */
    static std::vector<Record> copyRecords (VeldhallDCLoader& library);
    static std::optional<Record> copyRecord (VeldhallDCLoader& library, juce::int64 id);
    static bool isFavourite (VeldhallDCLoader& library, juce::int64 id);
    /** The picture the big view shows when the space is chosen: its current playback system's. */
    static juce::String bigPictureOf (const Record& record);
};

/**
    The browser of spaces in the Spaces tab. Besides what every browser does, it fills the big
    image view for the selected space (title, playback-system menu, the current playback
    system's picture) and shows download progress on its tiles.

    The shown playback system is the browser's own: a newly selected space starts from its
    record's `selectedPlaybackSystem`, and setSelectedPlaybackSystem replaces it. Nothing here
    writes into the library's records (the processor keeps each space's playback system).

    Thread contract: message thread only.
*/
class SpacesViewManager : public ContentBrowser<SpaceBrowserKind>
{
public:
    using FavouriteSpacesListener = ::FavouriteSpacesListener;

    SpacesViewManager (MRImagesContainer& images, AKControlsListener* controlsListener);
    ~SpacesViewManager() override;

    void constructor (VeldhallDCLoader* library, std::shared_ptr<VeldhallDCParserDownloader> downloader);

    /** Frames the item's tile and fills the big image view; 0 clears the selection and the
        view; an id the library does not hold clears the selection but leaves the view. The
        space already selected is not filled again unless its record changed (reloaded with
        other playback systems, pictures or name): then the menu is filled anew, keeping the
        shown playback system when the new record still has it. */
    void setSelectedItem (juce::int64 id);

    /** The playback system to show for the selected space; ignored while none is selected, and
        when the space lacks it while it has the one shown. */
    void setSelectedPlaybackSystem (juce::int64 playbackSystemId);

    /** The picture of the shown playback system (the last picture stays when it has none) and
        its menu entry (the first when it is not in the menu). */
    void updateBigImageView();

    /** The tile's ring and cloud; an item without a tile is ignored. */
    void updateItemState (juce::int64 id, bool downloading, float progress);

    juce::int64 getSelectedSpaceId() const noexcept { return selectedSpaceId; }
    bool hasSelectedSpace() const noexcept { return selectedSpaceId != 0; }
    juce::int64 getSelectedPlaybackSystem() const noexcept { return selectedPlaybackSystem; }

    SpacesPreviewListener previewListener { this };
    FavouriteSpacesListener favouriteListener;

    /** The selected space, 0 for none; others only read it. */
    juce::int64 selectedSpaceId = 0;

private:
    juce::int64 selectedPlaybackSystem = 0;
    /** What the big image view shows of the selected space, to tell a reload that changed it. */
    juce::String shownRecord;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpacesViewManager)
};
