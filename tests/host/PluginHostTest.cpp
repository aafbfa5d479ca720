// What a host sees of the built bundle, through our test host.
#include "TestHostRun.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using testhost::bundle;
using testhost::host;
std::string outputFile (const std::string& name) { return (testhost::testFolder() / name).string(); }
}

TEST (PluginInHost, IdentityIsWhatTheHostShows)
{
    // Runs the test host's info command on the built bundle and compares each reported key with
    // the identity the plug-in must announce; the output is printed only when the run fails.
    const auto run = host ("info " + bundle());
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_EQ (run["name"], "Aurelith");
    EXPECT_EQ (run["vendor"], "ARNVEK");
    EXPECT_EQ (run["version"], "1.0.1");
    // The category is checked as a substring, so extra sub-categories around "Fx|Spatial" still
    // pass.
    EXPECT_NE (run["category"].find ("Fx|Spatial"), std::string::npos) << run["category"];
    EXPECT_EQ (run["tail"], "0");
    EXPECT_EQ (run["has_editor"], "1");
    EXPECT_EQ (run["inputs"], "2");
    EXPECT_EQ (run["outputs"], "2");
}

// The host must list exactly four parameters in this order; any other parameter reaching the host
// changes the row count and fails at the size check.
TEST (PluginInHost, OnlyThePublicTreeAndTheWrappersBypassAreVisible)
{
    const auto run = host ("params " + bundle());
    ASSERT_EQ (run.exitCode, 0) << run.output;
    ASSERT_GE (run.rows.size(), 1u);

    // name, min, max, default, steps, automatable, label
    const std::vector<std::vector<std::string>> expected {
        { "Plugin State", "Off", "On", "On", "2", "1", "" },
        { "Volume", "-24", "24", "0", "2147483647", "1", "dB" },
        { "Internal State", "", "", "", "2", "0", "" },
        { "Bypass", "Off", "On", "Off", "2", "1", "" }
    };

    // Each row has eight cells: cell 0 comes before the name and is not compared, then the seven
    // expected fields follow, so expected[i][k] is checked against row[k + 1].
    ASSERT_EQ (run.rows.size(), expected.size() + 1) << run.output; // header row first
    for (size_t i = 0; i < expected.size(); ++i)
    {
        const auto& row = run.rows[i + 1];
        ASSERT_EQ (row.size(), 8u) << run.output;
        EXPECT_EQ (row[1], expected[i][0]);
        // Volume's range and default are compared as numbers, so text such as "-24" and "-24.000"
        // both pass. Its step count 2147483647 is the largest int, which this row expects for a
        // continuous parameter.
        if (expected[i][0] == "Volume")
        {
            EXPECT_DOUBLE_EQ (std::stod (row[2]), -24.0);
            EXPECT_DOUBLE_EQ (std::stod (row[3]), 24.0);
            EXPECT_DOUBLE_EQ (std::stod (row[4]), 0.0);
        }
        else
        {
            EXPECT_EQ (row[2], expected[i][1]) << row[1];
            EXPECT_EQ (row[3], expected[i][2]) << row[1];
            EXPECT_EQ (row[4], expected[i][3]) << row[1];
        }
        EXPECT_EQ (row[5], expected[i][4]) << row[1];
        EXPECT_EQ (row[6], expected[i][5]) << row[1];
        EXPECT_EQ (row[7], expected[i][6]) << row[1];
    }
}

// Row 0 is the header, so checking starts at row 1. Cell 0 goes into the failure message to name
// the parameter whose title is empty.
TEST (PluginInHost, EveryVisibleParameterHasATitle)
{
    // VST3 hosts and their validators refuse a parameter without a title.
    const auto run = host ("params " + bundle());
    ASSERT_EQ (run.exitCode, 0) << run.output;
    ASSERT_GE (run.rows.size(), 2u) << run.output; // header row first
    for (size_t i = 1; i < run.rows.size(); ++i)
    {
        ASSERT_GE (run.rows[i].size(), 2u) << run.output;
        EXPECT_FALSE (run.rows[i][1].empty()) << "parameter " << run.rows[i][0] << " has no title";
    }
}

// Each key is an input->output channel count; only 1->1, 1->2 and 2->2 may be supported, and wider
// layouts, including a widening from 2 to 3, must be refused.
TEST (PluginInHost, AcceptsMonoAndStereoAndRefusesWiderBuses)
{
    const auto run = host ("layouts " + bundle());
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_EQ (run["1->1"], "supported");
    EXPECT_EQ (run["1->2"], "supported");
    EXPECT_EQ (run["2->2"], "supported");
    EXPECT_EQ (run["3->3"], "refused");
    EXPECT_EQ (run["2->3"], "refused");
    EXPECT_EQ (run["6->6"], "refused");
}

namespace
{
// Pairs a host sample rate, passed on the command line as text, with the latency in samples the
// plug-in must report at that rate.
struct RateCase
{
    const char* rate;
    int latency;
};

// Host rates run at 44.1 or 48 kHz inside: the renderer's 192 internal samples times the
// rate factor, plus the converter's own delay (and its residue of factor - 1 samples).
const RateCase rateCases[] {
    { "44100", 192 }, { "48000", 192 }, { "88200", 384 + 62 + 1 }, { "96000", 384 + 62 + 1 }, { "176400", 768 + 152 + 3 }, { "192000", 768 + 152 + 3 }, { "32000", 0 }
};
}

// Seven rates times six block sizes give 42 process runs. "random:3" is passed to the host as a
// block option in the same way as the fixed sizes.
TEST (PluginInHost, ProcessesEveryRateAndBlockSizeCleanly)
{
    // Each run mostly waits for the plug-in's notices after preparing: several go at once.
    const char* blocks[] { "1", "17", "64", "512", "4096", "random:3" };
    std::vector<testhost::Command> commands;
    for (auto& c : rateCases)
        for (const char* block : blocks)
            commands.push_back ({ "process " + bundle() + " --sine 1000 --seconds 0.25 --rate " + c.rate + " --block " + block, {} });
    // The results are read back with a running index in the same nested-loop order, so this relies
    // on hostAll returning one result per command in command order.
    const auto runs = testhost::hostAll (commands);
    size_t next = 0;
    for (auto& c : rateCases)
        for (const char* block : blocks)
        {
            const auto& run = runs[next++];
            // Tags every failure below with the rate and block size, because all 42 runs share
            // these assertions.
            SCOPED_TRACE (std::string ("rate ") + c.rate + " block " + block);
            ASSERT_EQ (run.exitCode, 0) << run.output;
            EXPECT_EQ (run["nan"], "0");
            EXPECT_EQ (run["inf"], "0");
            EXPECT_EQ (run["latency"], std::to_string (c.latency));
        }
}

// An impulse at sample 1000 must peak exactly latency samples later. At 48000 that is index 1192,
// and at 96000 it is 1447.
TEST (PluginInHost, AnImpulseComesOutAtTheAnnouncedLatency)
{
    for (auto& c : rateCases)
    {
        const auto run = host ("process " + bundle() + " --impulse 1000 --seconds 0.1 --rate " + c.rate + " --block 256");
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_EQ (run["latency"], std::to_string (c.latency)) << c.rate;
        EXPECT_EQ (run["peak_index"], std::to_string (1000 + c.latency)) << c.rate;
    }
}

TEST (PluginInHost, SwitchedOffOrUnsupportedRatesGiveTheInputDelayedByTheLatency)
{
    // Plugin State=0 switches processing off. The output must then match the input within 1e-5 at
    // a rate the chain does run at.
    const auto off = host ("process " + bundle() + " --rate 96000 --block random:9 --seconds 0.25 --set 'Plugin State=0'");
    ASSERT_EQ (off.exitCode, 0) << off.output;
    EXPECT_LE (std::stod (off["max_abs_diff_vs_input"]), 1e-5) << off.output;

    // Rates the chain does not run at pass the audio through untouched (Volume included), with
    // latency 0; 100 kHz lies between the converter's rates.
    for (const char* rate : { "22050", "32000", "64000", "100000" })
    {
        SCOPED_TRACE (rate);
        // Volume is set as a normalized value: 0.625 across -24..24 dB is 0.625 * 48 - 24 = +6 dB.
        // The exact 0.0 difference below shows that even this gain is skipped at rates the chain
        // does not run at.
        const auto passThrough = host ("process " + bundle() + " --rate " + rate + " --block 17 --seconds 0.25 --set Volume=0.625");
        ASSERT_EQ (passThrough.exitCode, 0) << passThrough.output;
        EXPECT_EQ (passThrough["latency"], "0");
        EXPECT_EQ (std::stod (passThrough["max_abs_diff_vs_input"]), 0.0) << passThrough.output;
    }
}

// Each of the six rows runs at both rates, 12 runs in all. The block options use the host's own
// syntax, such as a block range for --offline-blocks and a block number for --reprepare-after.
TEST (PluginInHost, OfflineBlocksFollowTheHostsOfflineMarkBlockByBlock)
{
    // A DAW announces realtime processing when it prepares the plug-in and marks each block of
    // an export as offline. With AutoBypassRender on, an offline block leaves as the input
    // delayed by the latency (a preparation starts the input afresh), whatever came before;
    // a realtime block is processed exactly as in a run that never went offline. With
    // AutoBypassRender off, offline blocks are processed too.
    struct Row
    {
        const char* name;
        const char* options;
        bool autoBypassRender;
    };
    const Row rows[] {
        { "the first blocks offline", "--offline-blocks 0:9", true },
        { "an offline stretch between realtime ones", "--offline-blocks 8:17", true },
        { "prepared again in the middle of an offline stretch", "--offline-blocks 8:17 --reprepare-after 12", true },
        { "prepared again after the last offline block", "--offline-blocks 8:12 --reprepare-after 12", true },
        { "prepared again while realtime, offline later", "--offline-blocks 12:20 --reprepare-after 5", true },
        { "AutoBypassRender off", "--offline-blocks 8:17 --reprepare-after 12 --stored AutoBypassRender=0", false },
    };
    // 30 blocks of 1024 samples give the length of every run in seconds. At 48000 that is 30720 /
    // 48000 = 0.64 s, and at 96000 it is 0.32 s.
    const int block = 1024, blocks = 30;
    const char* rates[] { "48000", "96000" };

    // The runs mostly wait for their settling: they go side by side.
    std::vector<testhost::Command> commands;
    for (const char* rate : rates)
        for (const auto& row : rows)
        {
            const auto seconds = std::to_string ((double) (blocks * block) / std::stod (rate));
            // The settle lets the renderer's and the compensation's background loads finish first (a loaded
            // machine may need more than half a second).
            // With an empty library the plug-in plays at unity, so Volume (+6 dB) tells the
            // processed blocks from the passed-through ones.
            commands.push_back ({ "process " + bundle() + " --rate " + rate + " --block " + std::to_string (block) + " --seconds " + seconds
                                      + " --settle 1.5 --set Volume=0.625 " + row.options,
                                  {} });
        }
    // As in the rate test, runs are read back with a running index, which assumes results come
    // back in the order the commands were pushed.
    const auto runs = testhost::hostAll (commands);

    size_t next = 0;
    for (const char* rate : rates)
        for (const auto& row : rows)
        {
            SCOPED_TRACE (std::string (row.name) + " at " + rate);
            const auto& run = runs[next++];
            ASSERT_EQ (run.exitCode, 0) << run.output;
            // A run with no offline blocks would make the offline comparisons meaningless, so the
            // test stops here instead of passing on empty figures.
            ASSERT_NE (run["offline_blocks"], "0") << run.output;

            const auto offlineVsInput = std::stod (run["offline_max_abs_diff_vs_delayed_input"]);
            const auto offlineVsRealtime = std::stod (run["offline_max_abs_diff_vs_realtime_run"]);
            const auto realtimeVsInput = std::stod (run["realtime_max_abs_diff_vs_delayed_input"]);
            const auto realtimeVsRealtime = std::stod (run["realtime_max_abs_diff_vs_realtime_run"]);
            // Realtime blocks must match a run that never went offline and must differ from the
            // input by more than 0.1. With +6 dB the gain is about 2, so the difference is large.
            EXPECT_LE (realtimeVsRealtime, 1e-6) << run.output;
            EXPECT_GT (realtimeVsInput, 0.1) << run.output; // processed: Volume is heard
            // With AutoBypassRender on, offline blocks must equal the delayed input. With it off,
            // they must equal the realtime run and must show the Volume gain.
            if (row.autoBypassRender)
            {
                EXPECT_LE (offlineVsInput, 1e-6) << run.output;
            }
            else
            {
                EXPECT_LE (offlineVsRealtime, 1e-6) << run.output;
                EXPECT_GT (offlineVsInput, 0.1) << run.output;
            }
        }
}

// Plugin State=0 on a 1-in/1-out layout must give the input back within 1e-5 and produce no NaN.
TEST (PluginInHost, MonoInputsWork)
{
    const auto mono = host ("process " + bundle() + " --inputs 1 --outputs 1 --seconds 0.2 --block 33 --set 'Plugin State=0'");
    ASSERT_EQ (mono.exitCode, 0) << mono.output;
    EXPECT_EQ (mono["nan"], "0");
    EXPECT_LE (std::stod (mono["max_abs_diff_vs_input"]), 1e-5) << mono.output;

    // A mono input feeds the left side only; the right side of a stereo output stays silent.
    const auto wide = host ("process " + bundle() + " --inputs 1 --outputs 2 --seconds 0.2 --block 33 --set 'Plugin State=0'");
    ASSERT_EQ (wide.exitCode, 0) << wide.output;
    EXPECT_LE (std::stod (wide["max_abs_diff_vs_input_ch0"]), 1e-5) << wide.output;
    // A channel that receives nothing must read -200.00 dB, the host's reading for silence.
    EXPECT_EQ (wide["peak_db_ch1"], "-200.00") << wide.output;

    const auto processed = host ("process " + bundle() + " --inputs 1 --outputs 2 --seconds 0.2 --block 33");
    ASSERT_EQ (processed.exitCode, 0) << processed.output;
    EXPECT_EQ (processed["nan"], "0");

    // A 3-channel layout is refused before processing, which is exit code 1. The exit code 2 cases
    // further down are command-line errors.
    const auto refused = host ("process " + bundle() + " --inputs 3 --outputs 3 --seconds 0.1");
    EXPECT_EQ (refused.exitCode, 1) << refused.output;
}

TEST (PluginInHost, ADurationThatIsNoLengthIsRefused)
{
    // Covers a negative length, a non-number and a length too large to allocate; each must fail
    // argument checking with exit code 2 and the matching message.
    for (const char* seconds : { "-1", "nan", "1e12" })
    {
        const auto run = host ("process " + bundle() + " --seconds " + seconds);
        EXPECT_EQ (run.exitCode, 2) << seconds << "\n"
                                    << run.output;
        EXPECT_NE (run.output.find ("error: bad --seconds"), std::string::npos) << run.output;
    }
}

TEST (PluginInHost, SwitchesAtNoTimeOrFromNoFileAreRefused)
{
    struct Row
    {
        const char* options;
        int exitCode;
        const char* message;
    };
    // A badly formed time or a descending list gives exit code 2. A well-formed switch whose state
    // file cannot be read gets past argument checking and fails with exit code 1 instead.
    const Row rows[] {
        { "--bypass-at soon", 2, "error: bad --bypass-at" },
        { "--bypass-at 1,0.5", 2, "error: bad --bypass-at" }, // not ascending
        { "--bypass-at -1", 2, "error: bad --bypass-at" },
        { "--bypass-at 1e12", 2, "error: bad --bypass-at" },
        { "--state-at 1", 2, "error: bad --state-at" },
        { "--state-at soon:x.state", 2, "error: bad --state-at" },
        { "--state-at 0.5:/no/such.state", 1, "error: cannot read /no/such.state" },
        { "--state-at 1:/no/a.state --state-at 0.5:/no/b.state", 2, "error: bad --state-at" }, // not ascending
    };
    for (const auto& row : rows)
    {
        const auto run = host ("process " + bundle() + " --seconds 0.1 " + row.options);
        EXPECT_EQ (run.exitCode, row.exitCode) << row.options << "\n" << run.output;
        EXPECT_NE (run.output.find (row.message), std::string::npos) << row.options << "\n" << run.output;
    }
}

TEST (PluginInHost, ProcessesAWavFileAndRefusesOnesItCannotRead)
{
    const auto written = outputFile ("wav-source.wav");
    // Writes a 0.2 s switched-off run to a WAV file so the next run has a real file to read; the
    // sample counts of the two runs must match.
    const auto source = host ("process " + bundle() + " --seconds 0.2 --set 'Plugin State=0' --out '" + written + "'");
    ASSERT_EQ (source.exitCode, 0) << source.output;

    const auto fromFile = host ("process " + bundle() + " --in '" + written + "' --set 'Plugin State=0'");
    ASSERT_EQ (fromFile.exitCode, 0) << fromFile.output;
    EXPECT_EQ (fromFile["samples"], source["samples"]);
    EXPECT_EQ (fromFile["nan"], "0");

    const auto notWav = outputFile ("not-a-wav.wav");
    // A text file that carries a .wav name, so reading it must fail on its content rather than its
    // name.
    std::ofstream (notWav) << "plain text";
    // Three ways a WAV file cannot be read: a missing path, a file that is not WAV, and a
    // directory. Each must give exit code 1 and the same message.
    for (const auto& path : { outputFile ("no-such-file.wav"), notWav, testhost::testFolder().string() })
    {
        const auto run = host ("process " + bundle() + " --in '" + path + "'");
        EXPECT_EQ (run.exitCode, 1) << path << "\n"
                                    << run.output;
        EXPECT_NE (run.output.find ("error: Cannot read WAV file"), std::string::npos) << run.output;
    }
}

TEST (PluginInHost, StateSurvivesAFreshInstance)
{
    const auto stateFile = outputFile ("state.bin");
    // Saves a state with Volume and Plugin State changed from their defaults, so restoring the
    // defaults instead would fail the checks below.
    const auto saved = host ("save-state " + bundle() + " '" + stateFile + "' --set Volume=0.75 --set 'Plugin State=0'");
    ASSERT_EQ (saved.exitCode, 0) << saved.output;
    EXPECT_EQ (saved["component_magic"], "VC2!");
    EXPECT_EQ (saved["component_root"], "PlugInState");

    const auto restored = host ("load-state " + bundle() + " '" + stateFile + "'");
    ASSERT_EQ (restored.exitCode, 0) << restored.output;
    std::map<std::string, double> values;
    // Only rows of the form "value", name, number are collected; other rows in the load-state
    // output are ignored.
    for (auto& row : restored.rows)
        if (row.size() >= 3 && row[0] == "value")
            values[row[1]] = std::stod (row[2]);
    ASSERT_EQ (values.count ("Volume"), 1u) << restored.output;
    ASSERT_EQ (values.count ("Plugin State"), 1u) << restored.output;
    EXPECT_NEAR (values["Volume"], 0.75, 1e-6);
    // Plugin State is a two-step switch, so its restored value is compared exactly with 0 rather
    // than within a tolerance.
    EXPECT_EQ (values["Plugin State"], 0.0);
}

TEST (PluginInHost, ProcessAndSaveStateRestoreAGivenStateFirst)
{
    // +6 dB of Volume in the saved state is heard, and a state saved after restoring it keeps it.
    // (The settle lets the start's fade-in pass.)
    const auto stateFile = outputFile ("state-volume.bin"), again = outputFile ("state-volume-again.bin");
    ASSERT_EQ (host ("save-state " + bundle() + " '" + stateFile + "' --set Volume=0.625").exitCode, 0);
    // Loads the first state and saves again without --set, so the second file holds Volume only if
    // the state was restored before saving.
    const auto resaved = host ("save-state " + bundle() + " '" + again + "' --state '" + stateFile + "'");
    ASSERT_EQ (resaved.exitCode, 0) << resaved.output;

    const auto runs = testhost::hostAll ({
        { "process " + bundle() + " --seconds 0.2 --settle 0.3 --sine 1000 --level-db -12 --state '" + stateFile + "'", {} },
        { "process " + bundle() + " --seconds 0.2 --settle 0.3 --sine 1000 --level-db -12 --state '" + again + "'", {} },
        { "process " + bundle() + " --seconds 0.2 --settle 0.3 --sine 1000 --level-db -12", {} },
    });
    for (size_t i = 0; i < runs.size(); ++i)
    {
        ASSERT_EQ (runs[i].exitCode, 0) << runs[i].output;
        // The first two runs load a state with +6 dB, so a -12 dB sine peaks at -6 dB. The third
        // run has no state and stays at -12 dB; each reading is allowed 0.1 dB.
        EXPECT_NEAR (std::stod (runs[i]["peak_db"]), i < 2 ? -6.0 : -12.0, 0.1) << runs[i].output;
    }

    const auto missing = host ("process " + bundle() + " --state '" + outputFile ("no-such-state.bin") + "'");
    EXPECT_EQ (missing.exitCode, 1) << missing.output;
    EXPECT_NE (missing.output.find ("error: cannot read"), std::string::npos) << missing.output;
}

TEST (PluginInHost, EditorRendersToAPngOfTheWindowSize)
{
    const auto png = outputFile ("editor.png");
    // Renders the editor offscreen; the reported size must be 1096 x 632.
    const auto run = host ("editor-png '" + png + "'");
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_EQ (run["width"], "1096");
    EXPECT_EQ (run["height"], "632");

    std::ifstream file (png, std::ios::binary);
    std::array<char, 8> header {};
    file.read (header.data(), 8);
    // Bytes 1 to 3 of a PNG signature spell "PNG". If the file was not written, the read leaves
    // zeros and the comparison fails.
    EXPECT_EQ (std::string (header.data() + 1, 3), "PNG");
}

TEST (PluginInHost, ModuleExportsOnlyItsEntryPoints)
{
    // Lists the shared object's defined dynamic symbols with nm. stderr is merged into the text so
    // that nm's errors appear in the failure messages; if popen fails, the text stays empty and
    // every entry-point check fails.
    const std::string so = std::string (AURELITH_BUNDLE) + "/Contents/x86_64-linux/Aurelith.so";
    std::string symbols;
    if (FILE* pipe = popen (("nm -D --defined-only '" + so + "' 2>&1").c_str(), "r"))
    {
        std::array<char, 4096> buffer {};
        while (fgets (buffer.data(), (int) buffer.size(), pipe) != nullptr)
            symbols += buffer.data();
        pclose (pipe);
    }

    // The leading space and trailing newline match a whole symbol name at the end of an nm line,
    // so a longer name that merely contains the entry name does not count.
    for (const char* entry : { " GetPluginFactory\n", " ModuleEntry\n", " ModuleExit\n" })
        EXPECT_NE (symbols.find (entry), std::string::npos) << entry << symbols;

    // Symbols of the static libraries (Boost, cpprest, JUCE, ours) must not leak into the
    // dynamic table, where they could bind to another plug-in's copies.
    for (const char* leaked : { "boost", "juce", "web4http", "VeldhallAudioProcessor" })
        EXPECT_EQ (symbols.find (leaked), std::string::npos) << leaked;
}

TEST (PluginInHost, HostedEditorShowsInARealWindow)
{
    // The test is skipped rather than failed on machines without Xvfb, since the editor needs a
    // display.
    if (! testsupport::VirtualDisplay::isInstalled())
        GTEST_SKIP() << "Xvfb is not installed";

    const auto png = outputFile ("editor-window.png");
    // Deletes any grab from an earlier run, so the size check below can only pass if this run
    // writes the file.
    std::remove (png.c_str());
    const auto run = testhost::hostOnADisplay ("editor-window " + bundle() + " --seconds 1.5 --png '" + png + "'");
    const auto& output = run.output;
    ASSERT_EQ (run.exitCode, 0) << output;
    EXPECT_NE (output.find ("editor_width=1096"), std::string::npos) << output;
    EXPECT_NE (output.find ("editor_height=632"), std::string::npos) << output;

    std::ifstream file (png, std::ios::binary | std::ios::ate);
    // Opening at the end makes tellg the file size. For a missing file it is -1, which fails the
    // check that more than 1000 bytes were written.
    EXPECT_GT ((long) file.tellg(), 1000L) << "no screen grab written";
}
