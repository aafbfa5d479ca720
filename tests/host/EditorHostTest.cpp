// The editor window as the test host shows it: drawn in-process by `editor-png` in a given
// library, state, session and view, and hosted in a real window by `editor-window`.
#include "TestHostRun.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{
using testhost::bundle;
using testhost::host;

juce::File pngFolder() { return juce::File (AURELITH_EDITOR_PNG_DIR); }
std::string quoted (const juce::File& file) { return "'" + file.getFullPathName().toStdString() + "'"; }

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

TEST (EditorPng, EachRowDrawsItsViewAndReportsWhatItShows)
{
    // Each row's picture stays under the build folder's editor-png/ for a person to look at.
    struct Row
    {
        std::string name, arguments;
        std::map<std::string, std::string> expected; // report lines
    };
    const std::string loggedIn = "--session demo --settings onboard_shown=true";
    const std::vector<Row> rows {
        { "logged-out", "", { { "logged_in", "0" }, { "width", "1096" }, { "height", "632" }, { "png_width", "1096" }, { "png_height", "632" } } },
        { "scale-2", "--scale 2", { { "width", "1096" }, { "png_width", "2192" }, { "png_height", "1264" } } },
        { "logged-in", loggedIn, { { "dialog", "none" }, { "logged_in", "1" } } },
        { "plugin-off", loggedIn + " --view plugin-off", {} },
    };

    std::vector<testhost::Command> commands;
    for (const auto& row : rows)
        commands.push_back ({ "editor-png " + quoted (pngFolder().getChildFile (row.name + ".png")) + " " + row.arguments, {} });
    const auto runs = testhost::hostAll (commands);

    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto& row = rows[i];
        const auto& run = runs[i];
        ASSERT_EQ (run.exitCode, 0) << row.name << "\n"
                                    << run.output;
        for (const auto& [key, value] : row.expected)
            EXPECT_EQ (run[key], value) << row.name << "\n"
                                        << run.output;

        const Picture picture (pngFolder().getChildFile (row.name + ".png"));
        ASSERT_TRUE (picture.image.isValid()) << row.name;
        EXPECT_EQ (std::to_string (picture.image.getWidth()), run["png_width"]) << row.name;
        EXPECT_EQ (std::to_string (picture.image.getHeight()), run["png_height"]) << row.name;
        EXPECT_GE (picture.distinctColours(), nonBlankColours) << row.name;
    }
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
    };
    for (const auto& c : cases)
    {
        const auto run = host ("editor-png " + quoted (pngFolder().getChildFile ("refused.png")) + " " + c.arguments);
        EXPECT_EQ (run.exitCode, c.exitCode) << c.name << "\n"
                                             << run.output;
        EXPECT_NE (run.output.find (c.message), std::string::npos) << c.name << "\n"
                                                                   << run.output;
    }
}

TEST (EditorInHost, ReopenedFiveTimesWhileTheHostPlaysTheLastWindowShowsAndAudioFlows)
{
    if (std::system ("command -v xvfb-run >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "xvfb-run is not installed";

    const auto png = pngFolder().getChildFile ("editor-window-reopened.png");
    png.deleteFile();
    const std::string command = "xvfb-run -a -s '-screen 0 1280x800x24' '" + std::string (AURELITH_TESTHOST)
        + "' editor-window " + bundle() + " --seconds 3 --reopen 5 --png " + quoted (png);
    const auto run = host ("", {}, command);
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_EQ (run["reopened"], "5") << run.output;

    // The plug-in kept processing through the last window: blocks after its opening, finite,
    // and the -12 dB sine still coming out.
    EXPECT_GT (std::stoi (run["blocks_since_last_open"]), 10) << run.output;
    EXPECT_EQ (run["non_finite_samples"], "0") << run.output;
    EXPECT_GT (std::stod (run["last_block_peak_db"]), -40.0) << run.output;

    const Picture grabbed (png);
    ASSERT_TRUE (grabbed.image.isValid()) << run.output;
    EXPECT_EQ (grabbed.image.getWidth(), 1096);
    EXPECT_EQ (grabbed.image.getHeight(), 632);
    EXPECT_GE (grabbed.distinctColours(), nonBlankColours);
}
