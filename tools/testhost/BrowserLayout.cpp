/*
 * Reads two browser layouts out of a text report made of key=value lines and tab-separated tile
 * rows. valueOf finds single fields, a scan of every line picks out the tile rows, and parse
 * rejects the whole result at the first incomplete layout.
 */
#include "testhost/BrowserLayout.h"

namespace
{
// Returns the text after the first '=' of the first line that starts with key followed by '=';
// empty when no line matches.
juce::String valueOf (const juce::StringArray& lines, const juce::String& key)
{
    for (const auto& line : lines)
        if (line.startsWith (key + "="))
            return line.fromFirstOccurrenceOf ("=", false, false);
    return {};
}
} // namespace

std::vector<BrowserLayout> BrowserLayout::parse (const juce::String& output, juce::String& error)
{
    juce::StringArray lines;
    lines.addLines (output);
    std::vector<BrowserLayout> layouts;
    for (const auto* name : { "spaces", "headphones" })
    {
        BrowserLayout layout;
        layout.name = name;
        layout.tab = juce::Rectangle<int>::fromString (valueOf (lines, "tab." + layout.name));
        layout.viewport = juce::Rectangle<int>::fromString (valueOf (lines, "viewport." + layout.name));
        layout.visibleHeight = valueOf (lines, "visible_height." + layout.name).getIntValue();
        juce::StringArray positions;
        positions.addTokens (valueOf (lines, "view_positions." + layout.name), ",", {});
        for (const auto& p : positions)
            layout.viewPositions.push_back (p.getIntValue());

        for (const auto& line : lines)
        {
            juce::StringArray cells;
            cells.addTokens (line, "\t", {});
            // Tile rows are tab-separated as: tile, layout name, id, installed flag ("1" means
            // installed), bounds; rows with any other cell count are skipped.
            if (cells.size() == 5 && cells[0] == "tile" && cells[1] == layout.name)
                layout.tiles.push_back ({ cells[2].getLargeIntValue(), cells[3] == "1", juce::Rectangle<int>::fromString (cells[4]) });
        }

        // A missing key parses as an empty rectangle, zero or no positions, so absent keys fail
        // here; the error names the first layout that fails, and no partial result is returned.
        if (layout.tab.isEmpty() || layout.viewport.isEmpty() || layout.visibleHeight <= 0 || layout.viewPositions.empty()
            || layout.viewPositions.front() != 0 || layout.tiles.empty())
        {
            error = "no layout of the " + layout.name + " browser";
            return {};
        }
        layouts.push_back (std::move (layout));
    }
    return layouts;
}
