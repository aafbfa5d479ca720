// The hosted editor as a user goes through it, driven from outside by `editor-window`: both
// browsers scrolled to their ends and every tile clicked so that its big view shows; and several
// instances in one host, each with its editor open, all playing.
#include "EditorWindowLibrary.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <string>

namespace
{
using namespace hostpictures;

/** A copy of the factory item in `kind` as an item of another id and name. */
void addItemLike (const fs::path& documents, const std::string& kind, const std::string& source, int id)
{
    const auto from = documents / "ARNVEK" / "Aurelith" / kind / source;
    const auto to = from.parent_path() / (std::to_string (id) + "_Item_" + std::to_string (id));
    fs::copy (from, to, fs::copy_options::recursive);
    auto description = juce::JSON::parse (juce::String (bytesOf (to / "Description.json")));
    auto* object = description.getDynamicObject();
    ASSERT_NE (object, nullptr);
    object->setProperty ("ID", id);
    object->setProperty ("Name", "Item " + juce::String (id));
    writeBytes (to / "Description.json", juce::JSON::toString (description).toStdString());
}

/** The factory library as the user's, with `spaces` and `headphones` more items of each kind:
    enough rows that the browsers' lower tiles show only once scrolled to. */
fs::path libraryWithMoreItems (const std::string& name, int spaces, int headphones)
{
    const auto documents = testhost::testFolder() / name / "Documents";
    writeLibraryWithTiles (documents, {}, 0);
    for (int i = 0; i < spaces; ++i)
        addItemLike (documents, "Spaces", "601_Identity_Room", 700 + i);
    for (int i = 0; i < headphones; ++i)
        addItemLike (documents, "Headphones", "621_Impulse", 800 + i);
    return documents;
}

/** The library's items of both browsers' kinds whose description names a tile picture that is there. */
int tilesIn (const fs::path& documents)
{
    int tiles = 0;
    for (const auto* kind : { "Spaces", "Headphones" })
        for (const auto& item : fs::directory_iterator (documents / "ARNVEK" / "Aurelith" / kind))
        {
            const auto description = juce::JSON::parse (juce::String (bytesOf (item.path() / "Description.json")));
            const auto tile = description.getProperty ("TileImage", {}).toString().toStdString();
            tiles += ! tile.empty() && fs::is_regular_file (item.path() / tile) ? 1 : 0;
        }
    return tiles;
}

/** A returning user's session and settings, so that no login page or first-run pages cover the browsers. */
const std::string asAReturningUser = " --session demo --settings onboard_shown=true";

/** The number the run reports under the key; not a number when it reports none. */
double numberOf (const testhost::Run& run, const std::string& key)
{
    const auto text = run[key];
    char* end = nullptr;
    const auto value = std::strtod (text.c_str(), &end);
    return end != text.c_str() && *end == '\0' ? value : std::nan ("");
}

size_t occurrences (const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (auto at = text.find (part); at != std::string::npos; at = text.find (part, at + 1))
        ++count;
    return count;
}
} // namespace

TEST (EditorDrivenInHost, EveryTileOfBothBrowsersIsScrolledToAndClickedAndTheWindowStillShowsTheEditor)
{
    if (std::system ("command -v xvfb-run >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "xvfb-run is not installed";

    // Ten spaces: four rows, of which the viewport shows less than two; seven headphones: three.
    const auto documents = libraryWithMoreItems ("scrolled", 8, 6);
    const auto items = tilesIn (documents);
    ASSERT_EQ (items, 17);
    const auto png = documents.parent_path() / "driven.png";
    const auto run = openEditor ({ documents, 0.0, testhost::bundle(), {}, "--draw-every-tile" + asAReturningUser, png });

    // A click that landed elsewhere than on its tile (a browser not scrolled to where it was
    // meant to be, a tile out of sight) selects another item or none, and the host says so.
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_EQ (run["tiles_clicked"], std::to_string (items)) << run.output;
    EXPECT_EQ (run["preview_tiles"], "0") << run.output;
    EXPECT_EQ (run["browsers_scrolled"], "2") << run.output;
    EXPECT_GT (numberOf (run, "wheel_notches"), 2.0) << run.output;
    EXPECT_EQ (run["editors_open"], "1") << run.output;

    const auto grabbed = juce::ImageFileFormat::loadFrom (juce::File (png.string()));
    ASSERT_TRUE (grabbed.isValid()) << run.output;
    EXPECT_EQ (grabbed.getWidth(), 1096);
    EXPECT_EQ (grabbed.getHeight(), 632);
    std::set<juce::uint32> colours;
    for (int y = 0; y < grabbed.getHeight(); y += 2)
        for (int x = 0; x < grabbed.getWidth(); x += 2)
            colours.insert (grabbed.getPixelAt (x, y).getARGB());
    EXPECT_GE (colours.size(), 16u) << "the window no longer shows the editor";
}

TEST (EditorDrivenInHost, AnEditorWhoseBrowsersAreCoveredIsNotDrivenAndTheRunFails)
{
    if (std::system ("command -v xvfb-run >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "xvfb-run is not installed";

    // Nobody logged in: the login page covers the window, and there is nothing to click.
    const auto documents = libraryWithMoreItems ("covered", 0, 0);
    const auto run = openEditor ({ documents, 0.0, testhost::bundle(), {}, "--draw-every-tile" });
    EXPECT_EQ (run.exitCode, 1) << run.output;
    EXPECT_NE (run.output.find ("error: cannot find the editor's layout: the login dialog covers the spaces browser"), std::string::npos)
        << run.output;
    EXPECT_EQ (run["tiles_clicked"], "0") << run.output;
}

TEST (EditorInHost, TwoInstancesOpenTheirEditorsInOneHostBothPlayAndEachIsDrivenInItsOwnWindow)
{
    if (std::system ("command -v xvfb-run >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "xvfb-run is not installed";

    // The windows overlap on the screen: each must come to the front for its own clicks, which
    // the instance's state confirms.
    const auto documents = libraryWithMoreItems ("two", 0, 0);
    const auto run = openEditor ({ documents, 1.5, testhost::bundle(), {}, "--instances 2 --draw-every-tile" + asAReturningUser });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_EQ (run["tiles_clicked"], std::to_string (2 * tilesIn (documents))) << run.output;
    EXPECT_EQ (run["browsers_scrolled"], "4") << run.output;
    EXPECT_EQ (occurrences (run.output, "editor_open_ms="), 2u) << run.output;
    EXPECT_EQ (run["instances"], "2") << run.output;
    EXPECT_EQ (run["editors_open"], "2") << run.output;
    EXPECT_GT (numberOf (run, "peak_resident_mib"), 0.0) << run.output;
    // Each instance processed blocks all along, finite, with the -12 dB sine coming out.
    for (const auto* instance : { ".1", ".2" })
    {
        SCOPED_TRACE (std::string ("instance") + instance);
        EXPECT_GT (numberOf (run, std::string ("blocks_since_last_open") + instance), 10.0) << run.output;
        EXPECT_EQ (run[std::string ("non_finite_samples") + instance], "0") << run.output;
        EXPECT_GT (numberOf (run, std::string ("last_block_peak_db") + instance), -40.0) << run.output;
    }
}
