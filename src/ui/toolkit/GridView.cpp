/*
 * Places a component's visible tiles in a wrapping FlexBox of fixed-size cells and resizes itself
 * to fit the grid. updateLayout does all the work, using the cell size that setCellSize stored.
 */
#include "ui/toolkit/GridView.h"

GridView::GridView() = default;

void GridView::setCellSize (int width, int height)
{
    cellWidth = width;
    cellHeight = height;
}

void GridView::updateLayout (std::vector<juce::Component*>& tiles)
{
    const auto columns = numColumns;
    // Counted from every tile, hidden ones too, and at least 1: no tiles give (-1)/3 + 1 = 1, and
    // seven tiles give 6/3 + 1 = 3.
    const auto rows = juce::jmax (1, ((int) tiles.size() - 1) / columns + 1);
    const auto g = (float) gap;
    // Worked out in double and then narrowed: 0.6 * 5 is exactly 3 that way, and the row of
    // cells then fills the width exactly instead of overflowing it by a rounding error.
    const auto lastRightMargin = (float) (0.6 * (double) gap);

    juce::FlexBox flexBox;
    flexBox.flexDirection = juce::FlexBox::Direction::row;
    flexBox.flexWrap = juce::FlexBox::Wrap::wrap;
    flexBox.alignContent = juce::FlexBox::AlignContent::flexStart;

    int k = 0;
    for (auto* tile : tiles)
    {
        if (tile == nullptr || ! tile->isVisible())
            continue;
        // k counts visible tiles only, so a hidden tile moves each later tile back one cell.
        const auto column = k % columns;
        const auto row = k / columns;
        // Inner edges get a gap on both sides, so neighbouring cells are 2 * gap apart; the outer
        // left and top edges get none.
        const juce::FlexItem::Margin margin (row > 0 ? g : 0.0f,
                                             column < columns - 1 ? g : lastRightMargin,
                                             row < rows ? g : 0.0f,
                                             column > 0 ? g : 0.0f);
        flexBox.items.add (juce::FlexItem (*tile).withWidth ((float) cellWidth).withHeight ((float) cellHeight).withMargin (margin));
        ++k;
    }

    // With cells 100 wide: 4 * 5 + 300 + 3 = 323, which is the sum of one row's cell widths and
    // margins.
    const auto width = juce::roundToInt ((2 * columns - 2) * gap + cellWidth * columns + lastRightMargin);
    const auto height = (2 * rows - 2) * gap + cellHeight * rows;
    setSize (width, height);

    flexBox.performLayout (juce::Rectangle<int> (0, 0, width, height));
}

void GridView::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (0xffd3d3d3));
}
