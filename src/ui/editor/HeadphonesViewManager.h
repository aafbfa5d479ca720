#pragma once

#include "content/HeadphonesContentDescription.h"
#include "ui/editor/ContentBrowser.h"
#include "ui/editor/FavouriteHeadphonesListener.h"
#include "ui/editor/HeadphonesButton.h"
#include "ui/editor/HeadphonesPreviewListener.h"

/** How the browser of headphone emulations reads its kind of the library. Thread contract:
    message thread. */
struct HeadphonesBrowserKind
{
    using Record = HeadphonesContentDescription;
    using Tile = HeadphonesButton;

    static constexpr int filterTag = 18;
    static constexpr int sortTag = 19;
    static constexpr int directionTag = 20;
    static constexpr size_t variantIndex = eDCHeadphones;

    static const juce::StringArray& filterNames();
    static const juce::StringArray& sortNames();
    /** Filter item id and the category bit it tests: 1 over-ear, 2 in-ear. */
    static std::vector<std::pair<int, int>> categoryFilterMasks();
    /** "Over-ear" for 1, "In-ear" for 2, "None" otherwise. */
    static juce::String categoryName (int category);

    /** Copies of every headphone emulation's record, ascending id. */
    static std::vector<Record> copyRecords (VeldhallDCLoader& library);
    static std::optional<Record> copyRecord (VeldhallDCLoader& library, juce::int64 id);
    static bool isFavourite (VeldhallDCLoader& library, juce::int64 id);
    /** The picture the big view shows when the headphones are chosen. */
    static juce::String bigPictureOf (const Record& record);
};

/**
    The browser of headphone emulations in the Headphones tab: the spaces browser's design over
    headphone records. Selecting an item sets the big image view's title and, when the item has
    a loaded big picture, its picture; the playback-system menu belongs to the spaces browser,
    and headphone tiles never show download progress.

    Thread contract: message thread only.
*/
class HeadphonesViewManager : public ContentBrowser<HeadphonesBrowserKind>
{
public:
    using FavouriteHeadphonesListener = ::FavouriteHeadphonesListener;

    HeadphonesViewManager (MRImagesContainer& images, AKControlsListener* controlsListener);
    ~HeadphonesViewManager() override;

    void constructor (VeldhallDCLoader* library, std::shared_ptr<VeldhallDCParserDownloader> downloader);

    /** Frames the item's tile and shows its title and big picture; 0 clears the selection and
        the view; an id the library does not hold clears the selection but leaves the view. The
        item already selected is shown again only when its record's name or picture changed. */
    void setSelectedItem (juce::int64 id);

    juce::int64 getSelectedHeadphonesId() const noexcept { return selectedHeadphonesId; }

    HeadphonesPreviewListener previewListener { this };
    FavouriteHeadphonesListener favouriteListener;

    /** The selected headphone emulation, 0 for none; others only read it. */
    juce::int64 selectedHeadphonesId = 0;

private:
    /** The selected item's name and picture as shown, to tell a reload that changed them. */
    juce::String shownRecord;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HeadphonesViewManager)
};
