/*
 * Tests the headphones browser through the shared browser fixture. It covers the tags and items of
 * the filter, sort and direction controls, and the ids shown for each filter and sort pair. It
 * also covers starring a favourite and how selection sets the big picture's title and bitmap. The
 * remaining tests reinstall a selected item under a new name, check the preview's category text
 * and write a PNG of the panel.
 */
#include "ui/editor/HeadphonesViewManager.h"

#include "BrowserTestFixture.h"

using namespace editorfixtures;
using namespace browserfixtures;

namespace
{
using HeadphonesBrowserTest = BrowserTest<HeadphonesViewManager>;

using Ids = std::vector<juce::int64>;
}

TEST_F (HeadphonesBrowserTest, FiltersByKindAndSorts)
{
    EXPECT_EQ (browser.filterBox.tag, 18);
    EXPECT_EQ (browser.sortBox.tag, 19);
    EXPECT_EQ (browser.sortDirectionButton.tag, 20);
    EXPECT_EQ (browser.filterBox.getNumItems(), 4);
    EXPECT_EQ (browser.filterBox.getItemText (0), "All");

    struct Case
    {
        const char* what;
        int filter, sort;
        Ids shown;
    };
    // Each case passes a filter item id and a sort item id to choose; the expected ids are listed
    // in shown order, so the same set in another order fails.
    const Case cases[] = {
        { "all by Sort", 1, 1, { 22, 21, 23, 24 } },
        { "over-ear shows 1 and 3, hides 2", 3, 1, { 21, 23, 24 } },
        { "in-ear shows 2 and 3", 4, 2, { 23, 22 } },
        { "type", 1, 3, { 21, 24, 22, 23 } },
        { "favourites, none starred", 2, 1, {} },
    };
    for (const auto& c : cases)
    {
        choose (c.filter, c.sort);
        EXPECT_EQ (browser.getShownItemIds(), c.shown) << c.what;
    }

    // The last case left the favourites filter on, so starring 22 makes it the only id shown and
    // flips the button's tooltip.
    click (*browser.getFavouriteButton (22));
    EXPECT_EQ (browser.getShownItemIds(), (Ids { 22 }));
    EXPECT_TRUE (fixture.library.isFavouriteHeadphones (22));
    EXPECT_EQ (browser.getFavouriteButton (22)->getTooltip(), "Remove from favorites");
}

TEST_F (HeadphonesBrowserTest, SelectionSetsTitleAndBigPicture)
{
    browser.setSelectedItem (21);
    EXPECT_TRUE (browser.getTile (21)->getToggleState());
    EXPECT_EQ (bigImage.title.getText(), "Open A");
    const auto picture = bigImage.getBackgroundImage();
    ASSERT_NE (picture, nullptr);
    {
        // The braces limit how long the map returned by getHeadphonesMap is held to this one
        // comparison.
        const auto headphones = fixture.library.getHeadphonesMap();
        EXPECT_EQ (picture->getBitmaps(),
                   fixture.library.getImages()->getImage (headphones->at (21).description.BigImage)->getBitmaps());
    }
    EXPECT_EQ (bigImage.playbackSystemBox.getNumItems(), 0) << "the menu belongs to the spaces browser";

    // No big picture: the title changes, the picture stays.
    browser.setSelectedItem (24);
    EXPECT_EQ (bigImage.title.getText(), "Preview & D");
    EXPECT_EQ (bigImage.getBackgroundImage(), picture);
    EXPECT_EQ (browser.getSelectedHeadphonesId(), 24);

    // Selecting id 0 clears everything: no picture, an empty title and no toggled tile.
    browser.setSelectedItem (0);
    EXPECT_EQ (bigImage.getBackgroundImage(), nullptr);
    EXPECT_EQ (bigImage.title.getText(), "");
    EXPECT_FALSE (browser.getTile (21)->getToggleState());
}

TEST_F (HeadphonesBrowserTest, ASelectedItemReinstalledUnderANewNameShowsIt)
{
    browser.setSelectedItem (21);
    ASSERT_EQ (bigImage.title.getText(), "Open A");
    // Writing id 21 again into the user's Headphones folder replaces the installed item; the tiles
    // are rebuilt and 21 reselected so the title reads the new name.
    const auto folder = writeHeadphones (fixture.env.userKind ("Headphones"), { 21, "Open A Mk II", 1, 2 });
    ASSERT_TRUE (fixture.library.loadHeadphonesItemWithImages (folder, false));
    browser.createTiles (&clicks);
    browser.setSelectedItem (21);
    EXPECT_EQ (bigImage.title.getText(), "Open A Mk II");
    EXPECT_NE (bigImage.getBackgroundImage(), nullptr);
}

TEST_F (HeadphonesBrowserTest, ThePreviewNamesTheHeadphoneCategory)
{
    // A click on a tile opens the preview instead of selecting: the tile stays untoggled and no
    // click reaches the test's listener.
    click (*browser.getTile (24));
    EXPECT_TRUE (preview.isVisible());
    EXPECT_EQ (preview.category.getText(), "Category: Over-ear");
    EXPECT_EQ (preview.title.getText(), "Preview & D");
    EXPECT_EQ (preview.currentItemKind, (int) eDCHeadphones);
    EXPECT_EQ (preview.currentItemId, 24);
    EXPECT_FALSE (browser.getTile (24)->getToggleState());
    EXPECT_TRUE (clicks.clicked.empty());

    struct Case
    {
        int category;
        const char* name;
    };
    // Only 1 and 2 have names; both an unknown 3 and 0 give "None".
    for (const auto& c : { Case { 1, "Over-ear" }, Case { 2, "In-ear" }, Case { 3, "None" }, Case { 0, "None" } })
        EXPECT_EQ (HeadphonesBrowserKind::categoryName (c.category), c.name) << c.category;
}

TEST_F (HeadphonesBrowserTest, WritesPicture)
{
    // Item 23 is selected first, so the PNG shows a selected tile.
    browser.setSelectedItem (23);
    writePng (panel, "headphones-all");
}
