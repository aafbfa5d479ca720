/*
 * Supplies the headphones browser with its filter and sort names, its category masks and copies of
 * the library's headphone records, and shows the selected emulation in the big image view. The
 * kind functions copy records out by value, so neither tiles nor the view keep references into the
 * library's map. The manager plugs its own preview and favourite listeners into the shared browser
 * when it is built, and it remembers the name and picture it last showed so a reload redraws only
 * when one of them changed.
 */
#include "ui/editor/HeadphonesViewManager.h"

#include "processor/foundation/InterfaceTexts.h"

const juce::StringArray& HeadphonesBrowserKind::filterNames()
{
    return kHeadphonesFilterNames;
}

const juce::StringArray& HeadphonesBrowserKind::sortNames()
{
    return kHeadphonesSortNames;
}

std::vector<std::pair<int, int>> HeadphonesBrowserKind::categoryFilterMasks()
{
    // Filter item 3 keeps items with category bit 1, which is over-ear, and item 4 keeps bit 2,
    // which is in-ear.
    return { { 3, 1 }, { 4, 2 } };
}

juce::String HeadphonesBrowserKind::categoryName (int category)
{
    switch (category)
    {
        case 1: return "Over-ear";
        case 2: return "In-ear";
        default: return "None";
    }
}

std::vector<HeadphonesContentDescription> HeadphonesBrowserKind::copyRecords (VeldhallDCLoader& library)
{
    std::vector<HeadphonesContentDescription> records;
    // `const auto` copies the map, so the loop reads one consistent snapshot even if the library
    // refills its map later.
    const auto headphones = library.getHeadphonesMap();
    records.reserve (headphones.size());
    for (const auto& entry : headphones)
        records.push_back (entry.second.description);
    return records;
}

juce::String HeadphonesBrowserKind::bigPictureOf (const Record& record)
{
    return record.BigImage;
}

std::optional<HeadphonesContentDescription> HeadphonesBrowserKind::copyRecord (VeldhallDCLoader& library, juce::int64 id)
{
    // The lookup also runs on a private copy of the map, and an id that is missing gives no
    // record.
    const auto headphones = library.getHeadphonesMap();
    const auto found = headphones.find (id);
    if (found == headphones.end())
        return std::nullopt;
    return found->second.description;
}

bool HeadphonesBrowserKind::isFavourite (VeldhallDCLoader& library, juce::int64 id)
{
    return library.isFavouriteHeadphones (id);
}

HeadphonesViewManager::HeadphonesViewManager (MRImagesContainer& imagesToUse, AKControlsListener* controlsListener)
    : ContentBrowser (imagesToUse, controlsListener)
{
    ContentBrowser::previewListener = &previewListener;
    ContentBrowser::favouriteListener = &favouriteListener;
}

HeadphonesViewManager::~HeadphonesViewManager()
{
    // The tiles and stars go before the listeners they report to.
    favouriteButtons.clear();
    tiles.clear();
}

void HeadphonesViewManager::constructor (VeldhallDCLoader* libraryToUse,
                                         std::shared_ptr<VeldhallDCParserDownloader> downloaderToUse)
{
    // These are set before the shared set-up, so any star click after it finds the library and
    // this browser.
    favouriteListener.library = libraryToUse;
    favouriteListener.manager = this;
    ContentBrowser::constructor (libraryToUse, std::move (downloaderToUse));
}

void HeadphonesViewManager::setSelectedItem (juce::int64 id)
{
    const auto record = findRecord (id);
    markSelectedTile (id);

    if (! record.has_value())
    {
        // Clearing to 0 blanks the title and picture only if something was selected. An unknown
        // nonzero id leaves the view as it was.
        if (id == 0 && selectedHeadphonesId != 0 && bigImageView != nullptr)
        {
            bigImageView->setTitle ({});
            bigImageView->setBackgroundImage (nullptr);
        }
        selectedHeadphonesId = 0;
        shownRecord.clear();
    }
    else if (id != selectedHeadphonesId || record->Name + "\n" + record->BigImage != shownRecord)
    {
        // Also the same item reloaded with another name or picture (a new version installed).
        selectedHeadphonesId = id;
        // The name and picture are joined by a newline, for example "Hall A\nhall.png", so a
        // change in either one counts as a change.
        shownRecord = record->Name + "\n" + record->BigImage;
        if (bigImageView != nullptr)
        {
            bigImageView->setTitle (decodeHtmlEntities (record->Name));
            if (library != nullptr)
                bigImageView->showPicture (library->getImages(), record->BigImage);
        }
    }

    repaint();
}
