// The hosted editor as a user goes through it, driven from outside by `editor-window`: both
// browsers scrolled to their ends and every tile clicked so that its big view shows; and several
// instances in one host, each with its editor open, all playing.
#include "EditorWindowLibrary.h"
#include "support/PlainPng.h"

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

/** The item's pictures replaced by plain ones of the factory's sizes at display scales 1 and 2:
    its tile 336 x 144, its preview 520 x 300, its playback system's or big picture 1096 x 360.
    Plain pictures weigh a few kilobytes on disk and, decoded, as much as any: some 9 MB an
    item. */
void givePicturesOfFactorySizes (const fs::path& item, bool space)
{
    const auto write = [&item] (const std::string& name, int width, int height) {
        writeBytes (item / (name + ".png"), testsupport::plainPng (width, height));
        writeBytes (item / (name + "@2x.png"), testsupport::plainPng (2 * width, 2 * height));
    };
    write ("TileImage", 336, 144);
    write ("PreviewImage", 520, 300);
    write (space ? "PS1/Front" : "BigImage", 1096, 360);
    auto description = juce::JSON::parse (juce::String (bytesOf (item / "Description.json")));
    auto* object = description.getDynamicObject();
    ASSERT_NE (object, nullptr);
    object->setProperty ("TileImage", "TileImage.png");
    object->setProperty ("PreviewDialogImage", "PreviewImage.png");
    if (! space)
        object->setProperty ("BigImage", "BigImage.png");
    writeBytes (item / "Description.json", juce::JSON::toString (description).toStdString());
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
    if (! testsupport::VirtualDisplay::isInstalled())
        GTEST_SKIP() << "Xvfb is not installed";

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
    if (! testsupport::VirtualDisplay::isInstalled())
        GTEST_SKIP() << "Xvfb is not installed";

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
    if (! testsupport::VirtualDisplay::isInstalled())
        GTEST_SKIP() << "Xvfb is not installed";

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
    // Each instance processed blocks all along, finite, with the -12 dB sine coming out once the
    // last click's change of emulation has faded over (the 1.5 s the windows stay after the drive).
    for (const auto* instance : { ".1", ".2" })
    {
        SCOPED_TRACE (std::string ("instance") + instance);
        EXPECT_GT (numberOf (run, std::string ("blocks_since_last_open") + instance), 10.0) << run.output;
        EXPECT_EQ (run[std::string ("non_finite_samples") + instance], "0") << run.output;
        EXPECT_GT (numberOf (run, std::string ("last_block_peak_db") + instance), -40.0) << run.output;
    }
}

// What a library's pictures cost the host as it grows: each added item brings some 9 MB of
// pixels once decoded, and the editor decodes only what it draws. The first opening's memory
// barely grows with the library, and after every tile and every big view was drawn the decoded
// pixels stay within the process's budget.
TEST (EditorDrivenInHost, ALibrarysPicturesCostTheHostWhatItDrawsNotWhatItHolds)
{
    if (! testsupport::VirtualDisplay::isInstalled())
        GTEST_SKIP() << "Xvfb is not installed";

    struct Row
    {
        int added;
        double openMs = 0.0, peakMiB = 0.0;
    };
    Row rows[] = { { 0 }, { 24 }, { 48 } };
    fs::path largest;
    for (auto& row : rows)
    {
        const auto documents = libraryWithMoreItems ("grown-" + std::to_string (row.added), row.added / 2, row.added / 2);
        for (const auto* kind : { "Spaces", "Headphones" })
            for (const auto& item : fs::directory_iterator (documents / "ARNVEK" / "Aurelith" / kind))
                if (item.path().filename().string().find ("_Item_") != std::string::npos)
                    givePicturesOfFactorySizes (item.path(), std::string (kind) == "Spaces");
        const auto run = openEditor ({ documents, 1.0, testhost::bundle(), {}, asAReturningUser });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        row.openMs = numberOf (run, "editor_open_ms");
        row.peakMiB = numberOf (run, "peak_resident_mib");
        ASSERT_GT (row.peakMiB, 0.0) << run.output;
        std::printf ("%d items added: the editor opened in %.1f ms; peak resident memory of the host %.1f MiB\n", row.added, row.openMs,
                     row.peakMiB);
        largest = documents;
    }
    // Decoded at opening, 48 items would take some 430 MB more.
    for (const auto& row : rows)
        EXPECT_LT (row.peakMiB - rows[0].peakMiB, 40.0) << row.added << " items added";

    const auto drawn = openEditor ({ largest, 0.0, testhost::bundle(), {}, "--draw-every-tile" + asAReturningUser });
    ASSERT_EQ (drawn.exitCode, 0) << drawn.output;
    EXPECT_EQ (drawn["tiles_clicked"], std::to_string (tilesIn (largest))) << drawn.output;
    const auto drawnPeak = numberOf (drawn, "peak_resident_mib");
    std::printf ("every tile and big view of %d items drawn (%s clicks made again after a scroll anew): peak resident memory of the host %.1f MiB\n",
                 rows[2].added, drawn["drive_recoveries"].c_str(), drawnPeak);
    EXPECT_LT (drawnPeak - rows[0].peakMiB, 150.0);
}
