/*
 * Tests that GridView lays its child tiles out in rows of three cells, ten pixels apart, skips
 * hidden tiles and sizes itself from the tile count. The Grid fixture owns the tiles and adds each
 * to its GridView. layOut hands them in order to updateLayout, which must be called again after
 * any tile is shown or hidden.
 */
#include "ui/toolkit/GridView.h"

#include "WidgetFixtures.h"

#include <memory>

namespace
{
// Shared by setCellSize and cell(), so the expected bounds follow the cell size.
constexpr int cw = 200, ch = 150;

struct Grid
{
    explicit Grid (int count)
    {
        // Set before layout so the tests can check that updateLayout keeps the top-left at 12, 34.
        grid.setTopLeftPosition (12, 34);
        grid.setCellSize (cw, ch);
        for (int i = 0; i < count; ++i)
        {
            tiles.push_back (std::make_unique<juce::Component>());
            grid.addAndMakeVisible (*tiles.back());
        }
    }

    std::vector<juce::Component*> pointers()
    {
        std::vector<juce::Component*> result;
        for (auto& tile : tiles)
            result.push_back (tile.get());
        return result;
    }

    void layOut()
    {
        auto all = pointers();
        grid.updateLayout (all);
    }

    GridView grid;
    std::vector<std::unique_ptr<juce::Component>> tiles;
};

// Expected bounds relative to the grid: for example, cell (1, 0) is at x 210, y 0 and is 200 by
// 150.
juce::Rectangle<int> cell (int column, int row)
{
    return { column * (cw + 10), row * (ch + 10), cw, ch };
}
}

TEST (GridView, LaysTilesOutInRowsOfThreeTenPixelsApart)
{
    struct Row
    {
        int tiles;
        int rows;
    };
    // Each pair is a tile count and the expected rows: 4 tiles make 2 rows and 7 make 3, while 0
    // tiles still give one row's height.
    for (const auto& row : std::vector<Row> { { 0, 1 }, { 1, 1 }, { 3, 1 }, { 4, 2 }, { 7, 3 } })
    {
        SCOPED_TRACE (row.tiles);
        Grid g (row.tiles);
        g.layOut();
        EXPECT_EQ (g.grid.getBounds(), juce::Rectangle<int> (12, 34, 3 * cw + 23, row.rows * ch + (row.rows - 1) * 10));
        for (int i = 0; i < row.tiles; ++i)
            EXPECT_EQ (g.tiles[(size_t) i]->getBounds(), cell (i % 3, i / 3)) << "tile " << i;
    }
}

TEST (GridView, HiddenTilesCloseTheGapsButStillCountForTheHeight)
{
    Grid g (6);
    for (const int hidden : { 0, 2, 3 })
        g.tiles[(size_t) hidden]->setVisible (false);
    g.layOut();

    EXPECT_EQ (g.tiles[1]->getBounds(), cell (0, 0));
    EXPECT_EQ (g.tiles[4]->getBounds(), cell (1, 0));
    EXPECT_EQ (g.tiles[5]->getBounds(), cell (2, 0));
    // Three visible tiles fill one row, yet the height is two rows, because all six tiles count,
    // hidden ones included.
    EXPECT_EQ (g.grid.getHeight(), 2 * ch + 10);

    // Showing one again puts it back in its place in the given order; a fourth visible tile
    // starts the second row at x 0.
    g.tiles[3]->setVisible (true);
    g.layOut();
    EXPECT_EQ (g.tiles[3]->getBounds(), cell (1, 0));
    EXPECT_EQ (g.tiles[5]->getBounds(), cell (0, 1));
}
