// The editor window as the test host shows it: drawn in-process by `editor-png` in a given
// library, state, session and view, and hosted in a real window by `editor-window`.
#include "TestHostRun.h"
#include "pictureprobes/PictureProbe.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{
using testhost::bundle;
using testhost::host;

/** Where pictures are made and read: the test process's own folder. */
juce::File pngFolder() { return juce::File (testhost::testFolder().string()); }
std::string quoted (const juce::File& file) { return "'" + file.getFullPathName().toStdString() + "'"; }

/** A copy in the build folder's editor-png/ for people to look at, replacing the one before in
    one step, so that runs side by side never leave a half-written picture there. */
void keepForReview (const juce::File& picture)
{
    testhost::publish (picture.getFullPathName().toStdString(),
                       juce::File (AURELITH_EDITOR_PNG_DIR).getChildFile (picture.getFileName()).getFullPathName().toStdString());
}

/** What a test needs to know of a picture. */
struct Picture
{
    juce::Image image;

    explicit Picture (const juce::File& file) : image (juce::ImageFileFormat::loadFrom (file)) {}

    /** Distinct colours, counted up to a limit (a blank or flat picture has a handful). */
    size_t distinctColours (size_t limit = 4096) const
    {
        std::set<juce::uint32> colours;
        for (int y = 0; y < image.getHeight() && colours.size() < limit; y += 2)
            for (int x = 0; x < image.getWidth() && colours.size() < limit; x += 2)
                colours.insert (image.getPixelAt (x, y).getARGB());
        return colours.size();
    }
};

/** Many colours: text, pictures and controls drawn, not a filled rectangle. */
constexpr size_t nonBlankColours = 16;
} // namespace

/** The demo library's items of a kind whose description names a tile picture that is there. */
int itemsWithATilePicture (const juce::String& kind)
{
    int count = 0;
    for (const auto& folder : juce::File (AURELITH_DEMO_LIBRARY).getChildFile (kind).findChildFiles (juce::File::findDirectories, false))
    {
        const auto description = juce::JSON::parse (folder.getChildFile ("Description.json"));
        const auto tile = description.getProperty ("TileImage", {}).toString();
        count += tile.isNotEmpty() && folder.getChildFile (tile).existsAsFile() ? 1 : 0;
    }
    return count;
}

/** The picture probes of a run's report. */
std::vector<PictureProbe> probesOf (const testhost::Run& run)
{
    std::vector<PictureProbe> probes;
    for (const auto& row : run.rows)
        if (auto probe = PictureProbe::fromRow (row))
            probes.push_back (*probe);
    return probes;
}

/** The brightest channel value within the area: a caption drawn dimmed stays dark. */
int brightest (const juce::Image& image, juce::Rectangle<int> area)
{
    int most = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            most = juce::jmax (most, (int) c.getRed(), (int) c.getGreen(), (int) c.getBlue());
        }
    return most;
}

TEST (EditorPng, EachRowDrawsItsViewAndReportsWhatItShows)
{
    // A state with safe headroom on, saved the way a host keeps it; one with News selected.
    const auto safeHeadroom = pngFolder().getChildFile ("safe-headroom-state.bin");
    const auto saved = host ("save-state " + bundle() + " " + quoted (safeHeadroom) + " --stored SafeHeadroom=1");
    ASSERT_EQ (saved.exitCode, 0) << saved.output;
    const auto newsSelected = pngFolder().getChildFile ("news-selected-state.bin");
    const auto savedNews = host ("save-state " + bundle() + " " + quoted (newsSelected) + " --stored SelectedView=2");
    ASSERT_EQ (savedNews.exitCode, 0) << savedNews.output;

    // Each row's picture stays under the build folder's editor-png/ for a person to look at.
    struct Row
    {
        std::string name, arguments;
        std::map<std::string, std::string> expected; // report lines
        // Key texts as the report gives them: text and its bounds (empty: wherever the tree has it).
        std::vector<std::pair<std::string, std::string>> texts;
        // A row whose picture lacks this row's view: its probes must fail there.
        std::string without = "spaces";
        bool selectedFrame = false; // the selected tile's frame is the accent green
    };
    const auto library = "--library " + quoted (juce::File (AURELITH_DEMO_LIBRARY));
    const auto loggedIn = library + " --session demo --settings onboard_shown=true";
    const auto offer = " --settings new_update_version=9.0.0 --settings new_update_link=https://example.invalid/update --view update";
    auto dialog = [] (const char* name) { return std::map<std::string, std::string> { { "dialog", name }, { "dialog_bounds", "0 0 1096 632" } }; };
    // Where the frame of the login page and the update dialog puts its first text rows.
    const std::pair<std::string, std::string> loginPrompt { "Please log into your myARNVEK account", "420 182 256 40" };
    const std::vector<Row> rows {
        // Nobody logged in: the login form covers the window.
        { "logged-out", library, { { "logged_in", "0" }, { "dialog", "login" }, { "dialog_bounds", "0 0 1096 632" }, { "png_width", "1096" }, { "png_height", "632" } }, { loginPrompt } },
        { "scale-2", library + " --scale 2", { { "width", "1096" }, { "png_width", "2192" }, { "png_height", "1264" } }, { loginPrompt }, "update-scale-2" },
        { "update-scale-2", loggedIn + " --scale 2" + offer, dialog ("update"), { { "NEW VERSION AVAILABLE!", "408 145 280 20" } }, "scale-2" },
        // A stored session stays logged in while the service cannot be reached; offline there
        // is no news, so the News tab is off.
        { "spaces", loggedIn, { { "logged_in", "1" }, { "dialog", "none" }, { "tiles", std::to_string (itemsWithATilePicture ("Spaces")) }, { "tab", "spaces" }, { "news_tab_enabled", "0" } }, { { "Spaces", "398 395 100 28" }, { "Headphones", "498 395 100 28" } }, "headphones", true },
        { "headphones", loggedIn + " --view headphones", { { "tiles", std::to_string (itemsWithATilePicture ("Headphones")) }, { "tab", "headphones" } }, { { "Headphones", "498 395 100 28" } } },
        // A state restored with News selected opens on Spaces.
        { "news-restored", loggedIn + " --state " + quoted (newsSelected), { { "tab", "spaces" }, { "news_shown", "0" } }, { { "Spaces", "398 395 100 28" } }, "headphones" },
        { "plugin-off", loggedIn + " --view plugin-off", { { "off_overlay", "1" } }, {} },
        { "safe-headroom", loggedIn + " --state " + quoted (safeHeadroom), { { "volume_lock", "1" }, { "volume_knob_enabled", "0" } }, {} },
        { "settings", loggedIn + " --view settings", dialog ("settings"), { { "Settings", "" }, { "Logged with myARNVEK account: demo", "" } } },
        { "account", loggedIn + " --view login", dialog ("login"), { { "myARNVEK account: demo", "408 270 280 20" } } },
        { "error", loggedIn + " --view error", dialog ("error"), { { "Problem with content download", "" } } },
        { "preview", loggedIn + " --view preview", dialog ("preview"), { { "Download", "" } } },
        { "preview-downloading", loggedIn + " --view preview-downloading", dialog ("preview"), { { "Downloading...", "" } }, "preview" },
        // Offline, the attempt finds no service and the message line says so.
        { "login-failed", loggedIn + " --view login-failed", dialog ("login"), { { "No connection to the content service.", "408 150 280 233" } }, "logged-out" },
        { "update", loggedIn + offer, dialog ("update"), { { "NEW VERSION AVAILABLE!", "408 145 280 20" }, { "9.0.0", "" } } },
        { "update-latest", loggedIn + " --view update-latest", dialog ("update"), { { "You have the latest version.", "408 145 280 20" } }, "update" },
        { "onboarding-1", loggedIn + " --view onboarding-1", dialog ("onboarding"), {} },
        { "onboarding-6", loggedIn + " --view onboarding-6", dialog ("onboarding"), {}, "onboarding-1" },
        // The tooltip line, polled with the sync button as the component under the mouse.
        { "hover-sync", loggedIn + " --hover tag:13", { { "tooltip", "Sync with myARNVEK" } }, { { "Sync with myARNVEK", "0 608 1096 24" } } },
        { "hover-tooltips-off", loggedIn + " --settings tooltips_enabled=false --hover tag:13", { { "tooltip", "" } }, {}, "" },
    };

    std::vector<testhost::Command> commands;
    for (const auto& row : rows)
        commands.push_back ({ "editor-png " + quoted (pngFolder().getChildFile (row.name + ".png")) + " " + row.arguments, {} });
    const auto runs = testhost::hostAll (commands);

    std::map<std::string, Picture> pictures;
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto& row = rows[i];
        const auto& run = runs[i];
        ASSERT_EQ (run.exitCode, 0) << row.name << "\n"
                                    << run.output;
        for (const auto& [key, value] : row.expected)
            EXPECT_EQ (run[key], value) << row.name << ": " << key << "\n"
                                        << run.output;

        const auto& picture = pictures.emplace (row.name, Picture (pngFolder().getChildFile (row.name + ".png"))).first->second;
        ASSERT_TRUE (picture.image.isValid()) << row.name;
        keepForReview (pngFolder().getChildFile (row.name + ".png"));
        EXPECT_EQ (std::to_string (picture.image.getWidth()), run["png_width"]) << row.name;
        EXPECT_EQ (std::to_string (picture.image.getHeight()), run["png_height"]) << row.name;
        EXPECT_GE (picture.distinctColours(), nonBlankColours) << row.name;

        // The picture shows what is in front where the editor put it, and the key texts are
        // among that, in their places in the window.
        const auto scale = (float) picture.image.getWidth() / 1096.0f;
        const auto probes = probesOf (run);
        EXPECT_GT (probes.size(), 10u) << row.name;
        EXPECT_EQ (PictureProbe::failures (picture.image, probes, scale).joinIntoString ("\n"), "") << row.name;
        for (const auto& [text, bounds] : row.texts)
            EXPECT_TRUE (std::any_of (probes.begin(), probes.end(), [&, &t = text, &b = bounds] (const PictureProbe& p) {
                return p.kind == PictureProbe::Kind::text && p.what == juce::String (t) && (b.empty() || p.area.toString() == juce::String (b));
            })) << row.name << ": no text \"" << text << "\" at " << bounds << "\n"
                << run.output;

        if (row.selectedFrame)
        {
            // The frame's 2-pixel line is centred 1.5 pixels inside the tile: column 1 is all frame.
            const auto bounds = juce::Rectangle<int>::fromString (run["selected_tile"]);
            ASSERT_FALSE (bounds.isEmpty()) << row.name << "\n"
                                            << run.output;
            EXPECT_EQ (picture.image.getPixelAt (bounds.getX() + 1, bounds.getCentreY()).getARGB(), 0xff96be0du) << row.name;
        }
    }

    // Every row's probes fail on a picture without its view (a deliberately wrong picture).
    for (size_t i = 0; i < rows.size(); ++i)
        if (! rows[i].without.empty())
        {
            const auto& other = pictures.at (rows[i].without);
            EXPECT_FALSE (PictureProbe::failures (other.image, probesOf (runs[i]), (float) other.image.getWidth() / 1096.0f).isEmpty())
                << rows[i].name << "'s probes pass on the picture of " << rows[i].without;
        }

    const auto indexOf = [&rows] (const std::string& name) {
        return (size_t) std::distance (rows.begin(), std::find_if (rows.begin(), rows.end(), [&] (const Row& r) { return r.name == name; }));
    };
    const auto& spaces = pictures.at ("spaces").image;
    const auto& spacesRun = runs[indexOf ("spaces")];

    // Offline the News tab ignores clicks and looks it: its caption dimmed beside the others.
    const auto newsTab = juce::Rectangle<int>::fromString (spacesRun["tab_bounds.news"]);
    const auto headphonesTab = juce::Rectangle<int>::fromString (spacesRun["tab_bounds.headphones"]);
    EXPECT_LT (brightest (spaces, newsTab) * 10, brightest (spaces, headphonesTab) * 6) << spacesRun.output;

    // The no-internet icon shows over the login page's backdrop as it does without it.
    const auto& loggedOut = pictures.at ("logged-out").image;
    const auto icon = juce::Rectangle<int>::fromString (spacesRun["no_internet_bounds"]);
    ASSERT_EQ (spacesRun["no_internet"], "1");
    ASSERT_EQ (runs[indexOf ("logged-out")]["no_internet"], "1");
    int iconPixels = 0, unchanged = 0;
    for (int y = icon.getY(); y < icon.getBottom(); ++y)
        for (int x = icon.getX(); x < icon.getRight(); ++x)
            if (const auto c = spaces.getPixelAt (x, y); juce::jmax (c.getRed(), c.getGreen(), c.getBlue()) > 96)
            {
                ++iconPixels;
                const auto d = loggedOut.getPixelAt (x, y);
                unchanged += std::abs (c.getRed() - d.getRed()) + std::abs (c.getGreen() - d.getGreen()) + std::abs (c.getBlue() - d.getBlue()) < 24 ? 1 : 0;
            }
    EXPECT_GT (iconPixels, 20);
    EXPECT_GT (unchanged * 10, iconPixels * 8);

    // With tooltips off the line stays empty: nothing but its black in the bottom strip.
    EXPECT_EQ (brightest (pictures.at ("hover-tooltips-off").image, { 0, 608, 1096, 24 }), 0);
    EXPECT_GT (brightest (pictures.at ("hover-sync").image, { 0, 608, 1096, 24 }), 128);
}

TEST (EditorPng, RefusesWhatItCannotSetUp)
{
    struct Case
    {
        const char* name;
        std::string arguments;
        int exitCode;
        const char* message;
    };
    const auto missing = pngFolder().getChildFile ("no-such-thing");
    const Case cases[] {
        { "unknown setting", "--settings no_such_key=1", 2, "error: bad setting" },
        { "setting of the wrong kind", "--settings tooltips_enabled=maybe", 2, "error: bad setting" },
        { "unknown view", "--view no-such-view", 2, "error: unknown view" },
        { "onboarding page beyond the last", "--view onboarding-7", 2, "error: unknown view" },
        { "missing library", "--library " + quoted (missing), 1, "error: no library folder" },
        { "missing state", "--state " + quoted (missing), 1, "error: cannot read" },
        // The demo library's news reach the editor only through a start-up pass: offline none.
        { "news without news", "--library " + quoted (juce::File (AURELITH_DEMO_LIBRARY)) + " --session demo --settings onboard_shown=true --view news", 1,
          "error: cannot show the view news: the News tab is disabled" },
        { "an update dialog without an offer", "--library " + quoted (juce::File (AURELITH_DEMO_LIBRARY)) + " --session demo --settings onboard_shown=true --view update", 1,
          "error: cannot show the view update: the update dialog is not in front" },
    };
    std::vector<testhost::Command> commands;
    for (const auto& c : cases)
        commands.push_back ({ "editor-png " + quoted (pngFolder().getChildFile (std::string ("refused-") + std::to_string (commands.size()) + ".png")) + " " + c.arguments, {} });
    const auto runs = testhost::hostAll (commands);
    for (size_t i = 0; i < runs.size(); ++i)
    {
        const auto& c = cases[i];
        const auto& run = runs[i];
        EXPECT_EQ (run.exitCode, c.exitCode) << c.name << "\n"
                                             << run.output;
        EXPECT_NE (run.output.find (c.message), std::string::npos) << c.name << "\n"
                                                                   << run.output;
    }
}

TEST (EditorPng, CopiesALibraryWithoutFollowingItsLinksOrOpeningItsFifos)
{
    // A tile linked to /dev/zero once filled the temporary folder through the library's copy, and
    // a FIFO would hold the copy for ever. Here a copy that followed the link is stopped at 64 MiB
    // and one that opened the FIFO by the time limit: either fails the run.
    namespace fs = std::filesystem;
    const auto item = testhost::testFolder() / "linked-library" / "Spaces" / "Linked";
    fs::create_directories (item);
    fs::create_symlink ("/dev/zero", item / "TileImage.png");
    ASSERT_EQ (::mkfifo ((item / "Preview.fifo").c_str(), 0600), 0);

    const auto png = pngFolder().getChildFile ("linked-library.png");
    const auto run = host ("", {},
                           "timeout -s KILL 300 sh -c 'ulimit -f 65536; exec \"$0\" \"$@\"' '" + std::string (AURELITH_TESTHOST) + "' editor-png "
                               + quoted (png) + " --library " + testhost::quotedPath (item.parent_path().parent_path()));
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_NE (run.output.find ("left out of the library's copy, a FIFO: " + (item / "Preview.fifo").string()), std::string::npos) << run.output;
    EXPECT_TRUE (Picture (png).image.isValid()) << run.output;
}

TEST (EditorInHost, ReopenedFiveTimesWhileTheHostPlaysTheLastWindowShowsAndAudioFlows)
{
    if (! testsupport::VirtualDisplay::isInstalled())
        GTEST_SKIP() << "Xvfb is not installed";

    const auto png = pngFolder().getChildFile ("editor-window-reopened.png");
    png.deleteFile();
    const auto run = testhost::hostOnADisplay ("editor-window " + bundle() + " --seconds 3 --reopen 5 --png " + quoted (png));
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_EQ (run["reopened"], "5") << run.output;

    // The plug-in kept processing through the last window: blocks after its opening, finite,
    // and the -12 dB sine still coming out.
    EXPECT_GT (std::stoi (run["blocks_since_last_open"]), 10) << run.output;
    EXPECT_EQ (run["non_finite_samples"], "0") << run.output;
    EXPECT_GT (std::stod (run["last_block_peak_db"]), -40.0) << run.output;

    const Picture grabbed (png);
    ASSERT_TRUE (grabbed.image.isValid()) << run.output;
    keepForReview (png);
    EXPECT_EQ (grabbed.image.getWidth(), 1096);
    EXPECT_EQ (grabbed.image.getHeight(), 632);
    EXPECT_GE (grabbed.distinctColours(), nonBlankColours);
}
