/*
 * Supplies the spaces traits to the shared browser and adds selection handling. setSelectedItem
 * picks the space and fills the big image view's menu and title. setSelectedPlaybackSystem changes
 * the shown system. Both end in updateBigImageView, which looks the record up afresh and shows the
 * picture. shownRecord and the two selected ids are the state these methods share.
 */
#include "ui/editor/SpacesViewManager.h"

#include "content/ContentRecordOperations.h"
#include "processor/foundation/InterfaceTexts.h"

#include <algorithm>

const juce::StringArray& SpaceBrowserKind::filterNames()
{
    return kSpacesFilterNames;
}

const juce::StringArray& SpaceBrowserKind::sortNames()
{
    return kSpacesSortNames;
}

std::vector<std::pair<int, int>> SpaceBrowserKind::categoryFilterMasks()
{
    // Filter item ids 3 to 6 each test one category bit: id 3 tests bit 1, id 6 tests bit 8.
    return { { 3, 1 }, { 4, 2 }, { 5, 4 }, { 6, 8 } };
}

juce::String SpaceBrowserKind::categoryName (int category)
{
    return getSpaceCategoryName (category);
}

std::vector<SpaceContentDescription> SpaceBrowserKind::copyRecords (VeldhallDCLoader& library)
{
    std::vector<SpaceContentDescription> records;
    // const auto holds its own copy of the map; each record is copied again into the vector.
    const auto spaces = library.getSpacesMap();
    records.reserve (spaces.size());
    for (const auto& entry : spaces)
        records.push_back (entry.second);
    return records;
}

juce::String SpaceBrowserKind::bigPictureOf (const Record& record)
{
    // Empty when no playback system carries the record's selected id.
    for (const auto& [key, system] : record.playbackSystems)
        if (system.ID == record.selectedPlaybackSystem)
            return system.ImageName;
    return {};
}

std::optional<SpaceContentDescription> SpaceBrowserKind::copyRecord (VeldhallDCLoader& library, juce::int64 id)
{
    const auto spaces = library.getSpacesMap();
    const auto found = spaces.find (id);
    if (found == spaces.end())
        return std::nullopt;
    return found->second;
}

bool SpaceBrowserKind::isFavourite (VeldhallDCLoader& library, juce::int64 id)
{
    return library.isFavouriteSpace (id);
}

SpacesViewManager::SpacesViewManager (MRImagesContainer& imagesToUse, AKControlsListener* controlsListener)
    : ContentBrowser (imagesToUse, controlsListener)
{
    // The base reports preview and favourite clicks to these member listeners.
    ContentBrowser::previewListener = &previewListener;
    ContentBrowser::favouriteListener = &favouriteListener;
}

SpacesViewManager::~SpacesViewManager()
{
    // The tiles and stars go before the listeners they report to.
    favouriteButtons.clear();
    tiles.clear();
}

void SpacesViewManager::constructor (VeldhallDCLoader* libraryToUse, std::shared_ptr<VeldhallDCParserDownloader> downloaderToUse)
{
    // The favourite listener gets the library and this browser before the base's setup runs.
    favouriteListener.library = libraryToUse;
    favouriteListener.manager = this;
    ContentBrowser::constructor (libraryToUse, std::move (downloaderToUse));
}

namespace
{
/** What the big image view shows of a space: its name and its playback systems with their
    pictures. A reload that changes any of it (a new version installed) is shown again. */
juce::String shownPartOf (const SpaceContentDescription& record)
{
    juce::String shown = record.Name;
    for (const auto& [key, system] : record.playbackSystems)
        shown << '\n' << key << '\t' << system.ID << '\t' << system.Name << '\t' << system.ImageName;
    return shown;
}

bool holdsPlaybackSystem (const SpaceContentDescription& record, juce::int64 id)
{
    return std::any_of (record.playbackSystems.begin(), record.playbackSystems.end(),
                        [id] (const auto& entry) { return entry.second.ID == id; });
}
}

void SpacesViewManager::setSelectedItem (juce::int64 id)
{
    // The tile is marked even when the id is not in the library.
    const auto record = findRecord (id);
    markSelectedTile (id);

    if (! record.has_value())
    {
        // Only an explicit 0 while something was selected clears the view; an unknown id, say 99,
        // resets the state below but leaves the title and picture.
        if (id == 0 && selectedSpaceId != 0 && bigImageView != nullptr)
        {
            bigImageView->setTitle ({});
            bigImageView->setBackgroundImage (nullptr);
        }
        selectedSpaceId = 0;
        selectedPlaybackSystem = 0;
        shownRecord.clear();
    }
    else if (id != selectedSpaceId || shownPartOf (*record) != shownRecord)
    {
        // The user's choice survives a reload of the same space that still has it.
        const bool keepChoice = id == selectedSpaceId && holdsPlaybackSystem (*record, selectedPlaybackSystem);
        selectedSpaceId = id;
        if (! keepChoice)
            selectedPlaybackSystem = record->selectedPlaybackSystem;
        shownRecord = shownPartOf (*record);

        if (bigImageView != nullptr)
        {
            // The menu is rebuilt from the record, its item ids being the map keys; a single
            // system gets the single-item menu.
            bigImageView->clearPlaybackSystems();
            for (const auto& [key, system] : record->playbackSystems)
                bigImageView->addPlaybackSystem (key, system.Name, system.ID);
            bigImageView->setSingleItemMenu (record->playbackSystems.size() == 1);
            bigImageView->setTitle (decodeHtmlEntities (record->Name));
        }
        // Runs even without a view; in that case it returns early.
        updateBigImageView();
    }

    // Repainted on every call, changed or not, so the tile frame shows.
    repaint();
}

void SpacesViewManager::setSelectedPlaybackSystem (juce::int64 playbackSystemId)
{
    if (selectedSpaceId == 0)
        return;
    // A system the space no longer has (a stored choice from before a reload) would show the
    // first menu entry over the old picture: the shown one stays.
    if (const auto record = findRecord (selectedSpaceId); record.has_value() && ! holdsPlaybackSystem (*record, playbackSystemId)
                                                          && holdsPlaybackSystem (*record, selectedPlaybackSystem))
        return;
    // With the space gone from the library the id is still taken; updateBigImageView then leaves
    // the view as it is.
    selectedPlaybackSystem = playbackSystemId;
    updateBigImageView();
}

void SpacesViewManager::updateBigImageView()
{
    if (selectedSpaceId == 0 || bigImageView == nullptr)
        return;

    // The space may have left the library since it was selected: then nothing changes.
    const auto record = findRecord (selectedSpaceId);
    if (! record.has_value())
        return;

    // Key 0 marks a system that was not found; the image name then stays empty.
    int key = 0;
    juce::String imageName;
    for (const auto& [systemKey, system] : record->playbackSystems)
        if (system.ID == selectedPlaybackSystem)
        {
            key = systemKey;
            imageName = system.ImageName;
            break;
        }

    if (library != nullptr)
        bigImageView->showPicture (library->getImages(), imageName);

    // Menu ids are the playback-system map keys; without a match the first entry, id 1, is shown.
    bigImageView->playbackSystemBox.setSelectedId (key != 0 ? key : 1, juce::dontSendNotification);
}

void SpacesViewManager::updateItemState (juce::int64 id, bool downloading, float progress)
{
    // getTile yields null for an item without a tile, which is then skipped.
    if (auto* tile = getTile (id))
        tile->setDownloadState (downloading, progress);
}
