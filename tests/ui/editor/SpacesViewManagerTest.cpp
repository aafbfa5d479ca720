/*
 * Tests the spaces browser against a library fixture that holds six spaces. It checks the tags of
 * the filter, sort and direction controls, and the order of tile ids shown for each choice. It
 * also checks favourite stars that save to a file, tiles rebuilt after a reload, the preview
 * opened by a tile that is not installed, and how selecting a space fills the big picture view and
 * its playback-system menu. The BrowserTest fixture supplies browser, preview, bigImage, the click
 * and control recorders, and choose(), which sets filter, sort and direction together.
 */
#include "ui/editor/SpacesViewManager.h"

#include "BrowserTestFixture.h"

#include "content/ContentRecordOperations.h"
#include "support/WaitUntil.h"
#include "ui/toolkit/DeferredImagePixelData.h"

using namespace editorfixtures;
using namespace browserfixtures;

namespace
{
struct SpacesBrowserTest : BrowserTest<SpacesViewManager>
{
    std::shared_ptr<AKImage> playbackSystemPicture (juce::int64 spaceId, int key)
    {
        const auto spaces = fixture.library.getSpacesMap();
        // Finds the picture for the given key by reading the image name from the library's record
        // of the space for that playback system.
        return fixture.library.getImages()->getImage (spaces->at (spaceId).playbackSystems.at (key).ImageName);
    }
};

using Ids = std::vector<juce::int64>;
}

TEST_F (SpacesBrowserTest, ControlsCarryTheirTagsTextsAndPlaces)
{
    // These tags are how the editor's listener tells the three controls apart, as the last checks
    // in this test confirm.
    EXPECT_EQ (browser.filterBox.tag, 15);
    EXPECT_EQ (browser.sortBox.tag, 16);
    EXPECT_EQ (browser.sortDirectionButton.tag, 17);
    EXPECT_EQ (browser.filterBox.getNumItems(), 6);
    EXPECT_EQ (browser.filterBox.getItemText (4), "Live venues");
    EXPECT_EQ (browser.sortBox.getItemText (2), "Type");
    EXPECT_EQ (browser.filterBox.getSelectedId(), 1);
    EXPECT_EQ (browser.sortBox.getSelectedId(), 1);
    EXPECT_EQ (browser.filterBox.getBounds(), juce::Rectangle<int> (54, 17, 100, 18));
    EXPECT_EQ (browser.sortBox.getBounds(), juce::Rectangle<int> (434, 17, 100, 18));
    EXPECT_EQ (browser.sortDirectionButton.getPosition(), juce::Point<int> (536, 17));
    EXPECT_EQ (browser.filterIcon.getPosition(), juce::Point<int> (33, 19));
    EXPECT_EQ (browser.filterBox.getTooltip(), "Filter content");
    EXPECT_EQ (browser.sortDirectionButton.getTooltip(), "Sorting order");
    // The viewport is 7 pixels wider than the grid and 158 pixels high.
    EXPECT_EQ (browser.viewport.getBounds(), juce::Rectangle<int> (32, 46, browser.grid.getWidth() + 7, 158));
    EXPECT_EQ (browser.getTile (1)->getWidth(), 168);
    EXPECT_EQ (browser.getTile (1)->getHeight(), 72);

    // The editor hears the direction toggle and both boxes under their tags.
    browser.sortDirectionButton.setToggleState (true, juce::sendNotificationSync);
    browser.sortBox.setSelectedId (2, juce::sendNotificationSync);
    ASSERT_GE (controls.events.size(), 2u);
    EXPECT_EQ (controls.events.front().first, 17);
    EXPECT_EQ (controls.events.back().first, 16);
}

TEST_F (SpacesBrowserTest, FiltersAndSortsAsTabled)
{
    struct Case
    {
        const char* what;
        int filter, sort;
        bool descending;
        Ids shown;
    };
    // Each case sets a filter, a sort and a direction, then lists the ids shown, in order.
    // Descending reverses the whole order, including the ties broken by name and id. A filter or
    // sort of 0 is not a menu item, and it shows nothing.
    const Case cases[] = {
        { "all, default: Sort, then name, then id", 1, 1, false, { 2, 3, 6, 1, 4, 5 } },
        { "descending reverses the whole list, names and ids too", 1, 1, true, { 5, 4, 1, 6, 3, 2 } },
        { "name, equal names by id", 1, 2, false, { 3, 6, 2, 4, 5, 1 } },
        { "type: category, then name", 1, 3, false, { 4, 2, 6, 1, 3, 5 } },
        { "type descending", 1, 3, true, { 5, 3, 1, 6, 2, 4 } },
        { "studios holds category 3 too", 3, 1, false, { 2, 1 } },
        { "consumer holds category 3 too", 4, 1, false, { 6, 1 } },
        { "live venues", 5, 2, false, { 3 } },
        { "other", 6, 2, false, { 5 } },
        { "favourites, none starred", 2, 1, false, {} },
        { "a stored filter that is no item admits nothing", 0, 1, false, {} },
        { "a stored sort that is no item places nothing", 1, 0, false, {} },
        { "all again", 1, 1, false, { 2, 3, 6, 1, 4, 5 } },
    };
    for (const auto& c : cases)
    {
        choose (c.filter, c.sort, c.descending);
        EXPECT_EQ (browser.getShownItemIds(), c.shown) << c.what;
    }
    // Category 0 appears under no category filter.
    for (const int filter : { 3, 4, 5, 6 })
    {
        choose (filter, 1, false);
        const auto shown = browser.getShownItemIds();
        // Space 4 must be absent under every category filter from 3 to 6.
        EXPECT_EQ (std::count (shown.begin(), shown.end(), 4), 0) << filter;
    }
}

TEST_F (SpacesBrowserTest, AStarShowsTheTileUnderFavouritesAtOnceAndSavesIt)
{
    choose (2, 1, false);
    // Favourites, filter 2, starts empty because nothing is starred yet.
    ASSERT_TRUE (browser.getShownItemIds().empty());

    auto* star = browser.getFavouriteButton (4);
    ASSERT_NE (star, nullptr);
    EXPECT_EQ (star->getTooltip(), "Add to favorites");
    EXPECT_EQ (star->getParentComponent(), browser.getTile (4));
    // The star is a child of its tile, placed at 141,3 in the tile's coordinates.
    EXPECT_EQ (star->getPosition(), juce::Point<int> (141, 3));

    // The click shows tile 4 under the open favourites filter at once and flips the tooltip. It
    // also writes the favourites file, which is parsed back to find id 4 under its name.
    click (*star);
    EXPECT_EQ (browser.getShownItemIds(), (Ids { 4 }));
    EXPECT_EQ (star->getTooltip(), "Remove from favorites");
    EXPECT_TRUE (fixture.library.isFavouriteSpace (4));
    const auto saved = juce::parseXML (VeldhallDCLoader::getFavouritesFile (eDCSpace));
    ASSERT_NE (saved, nullptr);
    ASSERT_NE (saved->getChildByAttribute ("ID", "4"), nullptr);
    EXPECT_EQ (saved->getChildByAttribute ("ID", "4")->getStringAttribute ("Name"), "Cellar");

    click (*browser.getFavouriteButton (2));
    EXPECT_EQ (browser.getShownItemIds(), (Ids { 2, 4 }));
    // Unstarring removes tile 4 at once, leaving only tile 2.
    click (*star);
    EXPECT_EQ (browser.getShownItemIds(), (Ids { 2 }));
    EXPECT_EQ (star->getTooltip(), "Add to favorites");
    EXPECT_FALSE (fixture.library.isFavouriteSpace (4));
}

TEST_F (SpacesBrowserTest, ReloadsDropAndKeepTilesWithTheirStars)
{
    click (*browser.getFavouriteButton (2));
    auto* kept = browser.getTile (3);

    // The service no longer offers space 6; space 7 arrives without its tile picture loaded.
    fixture.library.removeSpacesNotListed ({ 1, 2, 3, 4, 5 });
    const auto seventh = writeSpace (fixture.env.userKind ("Spaces"), { 7, "Vault", 1, 1 });
    ASSERT_TRUE (fixture.library.loadSpaceItem (seventh, true));
    // Meanwhile the favourites changed behind the browser's back.
    fixture.library.setSpaceFavourite (2, false);

    // createTiles rebuilds from the library. Tile 6 goes with its star, tile 7 is skipped, and
    // tile 3 is kept as the same object. Star 2 stays toggled even though the library's favourite
    // was cleared.
    browser.createTiles (&clicks);
    EXPECT_EQ (browser.getTile (6), nullptr);
    EXPECT_EQ (browser.getFavouriteButton (6), nullptr);
    EXPECT_EQ (browser.getTile (7), nullptr) << "no loaded tile picture, no tile";
    EXPECT_EQ (browser.getTile (3), kept);
    EXPECT_TRUE (browser.getFavouriteButton (2)->getToggleState());
    // In the default sort order, the remaining tiles are 2, 3, 1, 4 and 5.
    EXPECT_EQ (browser.getShownItemIds(), (Ids { 2, 3, 1, 4, 5 }));

    // Loading space 7's images lets the next createTiles add its tile, which sorts between 2 and
    // 3.
    fixture.library.getImages()->loadImagesFromFolder (seventh);
    browser.createTiles (&clicks);
    ASSERT_NE (browser.getTile (7), nullptr);
    EXPECT_EQ (browser.getShownItemIds(), (Ids { 2, 7, 3, 1, 4, 5 }));
}

TEST_F (SpacesBrowserTest, ANotInstalledTileOpensThePreviewAndIsNeverFramed)
{
    auto* tile = browser.getTile (5);
    ASSERT_NE (tile, nullptr);
    // A tile that is not installed is not toggleable. Its click opens the preview filled from its
    // record and reports nothing to clicks.
    EXPECT_FALSE (tile->isToggleable());
    click (*tile);

    EXPECT_TRUE (preview.isVisible());
    EXPECT_TRUE (clicks.clicked.empty());
    EXPECT_FALSE (tile->getToggleState());
    EXPECT_EQ (preview.title.getText(), "Dome of the Hundred Echoes Far Below the Old Town");
    EXPECT_EQ (preview.category.getText(), "Category: Other");
    EXPECT_EQ (preview.capturedBy.getText(), "Captured by: Crew & Co");
    EXPECT_EQ (preview.descriptionText.getText(), "It's a long way down");
    EXPECT_EQ (preview.currentItemId, 5);
    EXPECT_EQ (preview.currentItemKind, (int) eDCSpace);
    EXPECT_NE (preview.centralImage.picture.getBackgroundImage(), nullptr);
    EXPECT_TRUE (preview.downloadButton.isVisible());
    EXPECT_FALSE (preview.downloadingButton.isVisible());

    // An installed tile reports to the editor; the click does not frame it either.
    click (*browser.getTile (2));
    ASSERT_EQ (clicks.clicked.size(), 1u);
    EXPECT_EQ (clicks.clicked.front(), browser.getTile (2));
    EXPECT_FALSE (browser.getTile (2)->getToggleState());
}

TEST_F (SpacesBrowserTest, ThePreviewOfAnItemWhoseDownloadRunsShowsDownloading)
{
    juce::StringArray errors;
    SpaceContentDescription record;
    record.ID = 5;
    // Nothing listens there; the item stays in the download manager's map until collected.
    ASSERT_EQ (downloader->startDownload (5, eDCSpace, juce::URL ("http://127.0.0.1:1/files/5.zip"), errors,
                                          ContentDescriptionVariant (std::in_place_index<eDCSpace>, record)),
               0)
        << errors.joinIntoString ("; ");
    ASSERT_TRUE (downloader->isItemDownloading (5));

    // The preview opens in the downloading state because the download manager reports item 5 as
    // downloading.
    click (*browser.getTile (5));
    EXPECT_TRUE (preview.isVisible());
    EXPECT_FALSE (preview.downloadButton.isVisible());
    EXPECT_TRUE (preview.downloadingButton.isVisible());
    EXPECT_TRUE (preview.progressIndicator.isVisible());
    // Cancelling ends the download the test started.
    downloader->cancelDownload (5);
}

TEST_F (SpacesBrowserTest, SelectingFillsTheBigImageViewOnce)
{
    // Selecting space 1 frames only its tile and fills the title. It also fills the menu with two
    // systems, picks the first, and shows the picture of key 1.
    browser.setSelectedItem (1);
    EXPECT_EQ (browser.getSelectedSpaceId(), 1);
    EXPECT_TRUE (browser.getTile (1)->getToggleState());
    EXPECT_FALSE (browser.getTile (2)->getToggleState());
    EXPECT_EQ (bigImage.title.getText(), "Studio & Hall");
    EXPECT_EQ (bigImage.playbackSystemBox.getNumItems(), 2);
    EXPECT_TRUE (bigImage.playbackSystemBox.isEnabled());
    EXPECT_EQ (bigImage.playbackSystemBox.getSelectedId(), 1);
    EXPECT_EQ (bigImage.getBackgroundImage()->getBitmaps(), playbackSystemPicture (1, 1)->getBitmaps());

    // Selecting by playback-system id 102 picks menu id 2 and the picture of key 2, while the
    // library's record still holds 101.
    browser.setSelectedPlaybackSystem (102);
    EXPECT_EQ (bigImage.playbackSystemBox.getSelectedId(), 2);
    EXPECT_EQ (bigImage.getBackgroundImage()->getBitmaps(), playbackSystemPicture (1, 2)->getBitmaps());
    EXPECT_EQ (fixture.library.getSpacesMap()->at (1).selectedPlaybackSystem, 101) << "the library's record is not written";

    // The same space again does not refill the menu.
    bigImage.playbackSystemBox.addItem ("Marker", 9);
    browser.setSelectedItem (1);
    EXPECT_EQ (bigImage.playbackSystemBox.getNumItems(), 3);
    EXPECT_EQ (browser.getSelectedPlaybackSystem(), 102);

    // A single playback system disables the menu.
    browser.setSelectedItem (2);
    EXPECT_EQ (bigImage.playbackSystemBox.getNumItems(), 1);
    EXPECT_FALSE (bigImage.playbackSystemBox.isEnabled());
    EXPECT_EQ (browser.getSelectedPlaybackSystem(), 201);

    // An id the library lacks clears the frames and the selection, and keeps the picture.
    const auto picture = bigImage.getBackgroundImage();
    // For id 999, the selection becomes 0 and no tile is framed, while space 2's picture and its
    // title Booth stay. A later choice of playback system then changes nothing.
    browser.setSelectedItem (999);
    EXPECT_EQ (browser.getSelectedSpaceId(), 0);
    for (const auto& [id, tile] : browser.tiles)
        EXPECT_FALSE (tile->getToggleState()) << id;
    EXPECT_EQ (bigImage.getBackgroundImage(), picture);
    EXPECT_EQ (bigImage.title.getText(), "Booth");
    browser.setSelectedPlaybackSystem (101);
    EXPECT_EQ (bigImage.getBackgroundImage(), picture) << "no space selected, nothing shown";

    // 0 clears the view.
    browser.setSelectedItem (2);
    // Selecting 0 clears both the picture and the title.
    browser.setSelectedItem (0);
    EXPECT_EQ (bigImage.getBackgroundImage(), nullptr);
    EXPECT_EQ (bigImage.title.getText(), "");
}

TEST_F (SpacesBrowserTest, TheBigViewsPictureIsDecodedAheadAtTheScaleItWillBeDrawnAtAlone)
{
    // Drawn at twice the size on any display: the view's drawing picks the @2x bitmap.
    bigImage.setTransform (juce::AffineTransform::scale (2.0f));
    const auto picture = playbackSystemPicture (1, 1);
    ASSERT_NE (picture, nullptr);
    const auto& bitmaps = *picture->getBitmaps();
    ASSERT_EQ (bitmaps.size(), 2u);
    // The picture has a 1x and a 2x bitmap, both deferred, and the 2x one is not yet decoded.
    const auto single = bitmaps.at (1.0f), twice = bitmaps.at (2.0f);
    ASSERT_TRUE (DeferredImagePixelData::isDeferred (single) && DeferredImagePixelData::isDeferred (twice));
    ASSERT_FALSE (DeferredImagePixelData::isDecoded (twice)) << "decoded before the view was given it";

    browser.setSelectedItem (1);
    ASSERT_EQ (bigImage.getBackgroundImage()->getBitmaps(), picture->getBitmaps());
    // waitUntil gives the decode time to finish after setSelectedItem returns. Only the 2x bitmap,
    // matching the view's scale of 2, may be decoded.
    EXPECT_TRUE (testsupport::waitUntil ([&] { return DeferredImagePixelData::isDecoded (twice); }))
        << "the picture the view will draw was not decoded before any drawing";
    EXPECT_FALSE (DeferredImagePixelData::isDecoded (single)) << "a bitmap the view does not draw was decoded";
}

TEST_F (SpacesBrowserTest, ASelectedSpaceReinstalledWithOtherPlaybackSystemsRefillsItsMenu)
{
    // What the editor does after a reload: tiles again, then the stored selection again.
    const auto reinstall = [this] (const SpaceFixture& item) {
        const auto folder = writeSpace (fixture.env.userKind ("Spaces"), item);
        ASSERT_TRUE (fixture.library.loadSpaceItemWithImages (folder, false));
        browser.createTiles (&clicks);
        browser.setSelectedItem (item.id);
    };
    // Joining the item texts with commas lets one comparison check the whole menu.
    const auto menu = [this] {
        juce::StringArray names;
        for (int i = 0; i < bigImage.playbackSystemBox.getNumItems(); ++i)
            names.add (bigImage.playbackSystemBox.getItemText (i));
        return names.joinIntoString (",");
    };

    std::vector<juce::int64> chosenSystems;
    // Replaces the view's callback so the test can record the ids chosen from the menu.
    bigImage.onPlaybackSystemChanged = [&chosenSystems] (juce::int64 id) { chosenSystems.push_back (id); };

    // One system, then a new version with a second: the menu lists it and offers the choice.
    browser.setSelectedItem (2);
    ASSERT_EQ (menu(), "Stereo");
    // After a reinstall with a second system, the menu lists both and is enabled, and the system
    // shown stays 201.
    reinstall ({ 2, "Booth", 1, 1, 0, 2 });
    EXPECT_EQ (menu(), "Stereo,Surround");
    EXPECT_TRUE (bigImage.playbackSystemBox.isEnabled());
    EXPECT_EQ (browser.getSelectedPlaybackSystem(), 201) << "the shown system is still there";
    // Choosing menu id 2 reports the second system's id, 202.
    bigImage.playbackSystemBox.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (chosenSystems, (std::vector<juce::int64> { 202 }));

    // The choice made is kept by a reload that keeps it...
    browser.setSelectedPlaybackSystem (202);
    reinstall ({ 2, "Booth", 1, 1, 0, 2 });
    EXPECT_EQ (browser.getSelectedPlaybackSystem(), 202);
    // ...and replaced by the space's default when the new record drops it; the stored choice
    // put back afterwards does not bring the gone system back.
    reinstall ({ 2, "Booth", 1, 1, 0, 1 });
    EXPECT_EQ (menu(), "Stereo");
    EXPECT_FALSE (bigImage.playbackSystemBox.isEnabled());
    // Choosing 202 after it is gone leaves 201 in place, with menu id 1 and the picture of key 1.
    browser.setSelectedPlaybackSystem (202);
    EXPECT_EQ (browser.getSelectedPlaybackSystem(), 201);
    EXPECT_EQ (bigImage.playbackSystemBox.getSelectedId(), 1);
    EXPECT_EQ (bigImage.getBackgroundImage()->getBitmaps(), playbackSystemPicture (2, 1)->getBitmaps());
}

TEST_F (SpacesBrowserTest, DownloadStateReachesOnlyTheItemsTile)
{
    // updateItemState reaches tile 5 only. It shows the ring at 0.4 and hides the cloud. An id
    // with no tile changes nothing, and false brings the cloud back.
    browser.updateItemState (5, true, 0.4f);
    EXPECT_TRUE (browser.getTile (5)->progressIndicator.isVisible());
    EXPECT_FLOAT_EQ (browser.getTile (5)->progressIndicator.getProgress(), 0.4f);
    EXPECT_FALSE (browser.getTile (5)->cloudIcon.isVisible());
    browser.updateItemState (999, true, 0.5f); // no tile: nothing
    browser.updateItemState (5, false, 0.0f);
    EXPECT_FALSE (browser.getTile (5)->progressIndicator.isVisible());
    EXPECT_TRUE (browser.getTile (5)->cloudIcon.isVisible());
}

TEST_F (SpacesBrowserTest, WritesPictures)
{
    browser.setSelectedItem (1);
    // Writes pictures of the whole panel: with every space shown, under favourites with 4 and 5
    // starred, and sorted by type in descending order.
    writePng (panel, "spaces-all");
    click (*browser.getFavouriteButton (4));
    click (*browser.getFavouriteButton (5));
    choose (2, 1, false);
    writePng (panel, "spaces-favourites");
    choose (1, 3, true);
    writePng (panel, "spaces-type-descending");
}
