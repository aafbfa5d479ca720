// The built bundle in our test host on a user library and settings that once froze or crashed
// the host, or that the plug-in replaced: files that are no regular files, damaged pictures,
// responses that are no numbers, favourites files that the framework's XML parser cannot take,
// links from the settings and account files to devices and pipes, and a content service that
// answers with a body of a gigabyte.
#include "HostedProcessorFiles.h"
#include "TestHostRun.h"

#include "contentfixtures/ContentFixtureWriter.h"
#include "processor/VeldhallAudioProcessor.h"
#include "support/ConnectionCountingPort.h"
#include "support/EndlessReplyPort.h"
#include "support/ScopedEnvironmentVariable.h"
#include "support/SpecialFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

using testhost::bundle;
using testhost::host;
namespace specialfiles = testsupport::specialfiles;
using Writer = ContentFixtureWriter;

namespace
{
constexpr juce::int64 identitySpace = 601, impulseHeadphones = 621;
constexpr juce::int64 pipeResponse = 700, infiniteResponse = 701, soundCans = 702, pipeTile = 703, cutTile = 704, deepSvg = 705;

juce::File factory() { return juce::File (AURELITH_HOST_LIBRARY).getChildFile ("factory"); }

using hostfiles::quoted;
using hostfiles::testFolder;

juce::File userRoot (const juce::File& documents) { return documents.getChildFile ("ARNVEK/Aurelith"); }

std::string environmentFor (const juce::File& documents) { return hostfiles::environmentFor (factory(), documents); }

/** One thing in the user library that the plug-in must refuse, and the part of the log line
    that says so. */
struct Refusal
{
    const char* what;
    std::function<juce::File (const juce::File& root)> plant; // returns the refused file
    juce::String logged; // the line's text before the refused file's path
};

juce::File headphonesItem (const juce::File& root, juce::int64 id, const juce::String& name)
{
    Writer::Headphones cans;
    cans.id = id;
    cans.name = name;
    return Writer::writeHeadphones (root.getChildFile ("Headphones"), cans);
}

juce::File replaceWithPipe (const juce::File& file)
{
    file.deleteFile();
    EXPECT_TRUE (specialfiles::makeFifo (file)) << file.getFullPathName();
    return file;
}

juce::File cutInHalf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    EXPECT_TRUE (file.loadFileAsData (bytes));
    EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize() / 2));
    return file;
}

const std::vector<Refusal>& refusals()
{
    static const std::vector<Refusal> rows {
        { "the 17-byte favourites file that froze the host",
          [] (const juce::File& root) {
              const auto file = root.getChildFile ("Favourites/Spaces.xml");
              file.getParentDirectory().createDirectory();
              file.replaceWithText ("<Favourites><?\?>x");
              return file;
          },
          "" },
        { "a favourites file that ends inside a character reference",
          [] (const juce::File& root) {
              const auto file = root.getChildFile ("Favourites/Headphones.xml");
              file.getParentDirectory().createDirectory();
              file.replaceWithText ("<Favourites>&#x");
              return file;
          },
          "" },
        { "an emulation's response that is a pipe",
          [] (const juce::File& root) { return replaceWithPipe (headphonesItem (root, pipeResponse, "Pipe Response").getChildFile ("ENC_VST_48000.wav")); },
          "Not a regular file, not read: " },
        { "a tile picture that is a pipe",
          [] (const juce::File& root) {
              const auto folder = headphonesItem (root, pipeTile, "Pipe Tile");
              replaceWithPipe (folder.getChildFile ("TileImage@2x.jpg"));
              return replaceWithPipe (folder.getChildFile ("TileImage.jpg"));
          },
          "Not a regular file, not read: " },
        { "a tile that is a vector picture nested 200,000 levels deep",
          [] (const juce::File& root) {
              // In one piece: juce::String grows by what each append needs, so 200,000 appends
              // copied the text 200,000 times (two minutes of the test).
              const auto text = "<svg xmlns=\"http://www.w3.org/2000/svg\">" + juce::String::repeatedString ("<g>", 200000);
              const auto folder = headphonesItem (root, deepSvg, "Deep Svg");
              const auto file = folder.getChildFile ("Deep.svg");
              file.replaceWithText (text);
              // Named by the item: only the pictures an item names are read.
              const auto descriptionFile = folder.getChildFile ("Description.json");
              auto description = juce::JSON::parse (descriptionFile);
              description.getDynamicObject()->setProperty ("TileImage", "Deep.svg");
              descriptionFile.replaceWithText (juce::JSON::toString (description));
              return file;
          },
          "" },
        { "a tile picture cut short",
          [] (const juce::File& root) {
              const auto folder = headphonesItem (root, cutTile, "Cut Tile");
              cutInHalf (folder.getChildFile ("TileImage@2x.jpg"));
              return cutInHalf (folder.getChildFile ("TileImage.jpg"));
          },
          "Could not decode the picture " },
        { "an emulation with an infinite sample",
          [] (const juce::File& root) {
              const auto file = headphonesItem (root, infiniteResponse, "Infinite Response").getChildFile ("ENC_VST_44100.wav");
              juce::AudioBuffer<float> samples (2, 64);
              samples.clear();
              samples.setSample (0, 0, 1.0f);
              samples.setSample (1, 9, std::numeric_limits<float>::infinity());
              Writer::writeSamples (file, 44100.0, samples);
              return file;
          },
          "Refused the impulse response " },
    };
    return rows;
}

/** The state of a processor made in this process on the same library, after `setUp`. */
juce::File makeState (const juce::File& documents, const juce::String& name, const std::function<void (VeldhallAudioProcessor&)>& setUp)
{
    return hostfiles::writeState (documents.getSiblingFile (name), factory(), documents, setUp);
}

// The settling gives the plug-in's background loads time to finish before the signal starts;
// a loaded CI machine took over a second for them.
constexpr const char* playShortly = " --sine 1000 --level-db -12 --seconds 0.2 --block 512 --settle 3";
} // namespace

TEST (PluginHostileFiles, ALibraryOfRefusalsLoadsQuicklyOpensItsEditorPlaysTheRestAndLogsEachRefusal)
{
    const auto folder = testFolder();
    const auto documents = folder.getChildFile ("Documents");
    const auto root = userRoot (documents);
    std::vector<std::pair<const Refusal*, juce::File>> planted;
    for (const auto& row : refusals())
        planted.emplace_back (&row, row.plant (root));
    headphonesItem (root, soundCans, "Sound Cans");

    // Every item that did load plays, each in its own mode.
    struct Play
    {
        const char* what;
        juce::File state;
    };
    const auto selectHeadphones = [&documents] (juce::int64 id) {
        return makeState (documents, "headphones-" + juce::String (id) + ".state", [id] (VeldhallAudioProcessor& p) { p.setSelectedHeadphones (id); });
    };
    const Play plays[] = {
        { "the factory space", makeState (documents, "space.state", [] (VeldhallAudioProcessor& p) { p.setSelectedSpace (identitySpace); }) },
        { "the factory headphones", selectHeadphones (impulseHeadphones) },
        { "the user's sound headphones", selectHeadphones (soundCans) },
        { "the headphones with a pipe for a tile", selectHeadphones (pipeTile) },
        { "the headphones with a tile cut short", selectHeadphones (cutTile) },
    };

    // The load is timed on its own (beside the plays it would share the processor with them), in
    // turns with the same plug-in on a library of the factory content alone, the least of three
    // each: a busy machine slows both alike, a refused file read at load only the first.
    const auto plainDocuments = folder.getChildFile ("PlainDocuments");
    plainDocuments.createDirectory();
    testhost::Run info;
    int loadMs = std::numeric_limits<int>::max(), plainLoadMs = std::numeric_limits<int>::max();
    for (int turn = 0; turn < 3; ++turn)
    {
        auto run = host ("info " + bundle(), environmentFor (documents));
        ASSERT_EQ (run.exitCode, 0) << run.output;
        loadMs = std::min (loadMs, std::stoi (run["load_ms"]));
        const auto plain = host ("info " + bundle(), environmentFor (plainDocuments));
        ASSERT_EQ (plain.exitCode, 0) << plain.output;
        plainLoadMs = std::min (plainLoadMs, std::stoi (plain["load_ms"]));
        if (turn == 0)
            info = std::move (run);
    }
    std::vector<testhost::Command> commands;
    for (const auto& play : plays)
        commands.push_back ({ "process " + bundle() + playShortly + " --state " + quoted (play.state), environmentFor (documents) });
    const auto runs = testhost::hostAll (commands);

    std::string everything;
    std::printf ("the plug-in loaded in %d ms, on the factory content alone in %d ms\n", loadMs, plainLoadMs);
    EXPECT_LT (loadMs - plainLoadMs, 1500) << info.output;
    everything += info.output;
    for (size_t i = 0; i < std::size (plays); ++i)
    {
        const auto& run = runs[i];
        ASSERT_EQ (run.exitCode, 0) << plays[i].what << "\n" << run.output;
        EXPECT_EQ (run["nan"], "0") << plays[i].what;
        EXPECT_EQ (run["inf"], "0") << plays[i].what;
        EXPECT_GT (std::stod (run["peak_db"]), -40.0) << plays[i].what << "\n" << run.output;
        everything += run.output;
    }

    // The editor opens on it in a real window (its tiles are read then) while the host plays.
    if (testsupport::VirtualDisplay::isInstalled())
    {
        const auto png = folder.getChildFile ("editor.png");
        const auto editor = testhost::hostOnADisplay ("editor-window " + bundle() + " --seconds 2 --reopen 1 --png " + quoted (png),
                                                      environmentFor (documents));
        ASSERT_EQ (editor.exitCode, 0) << editor.output;
        EXPECT_EQ (editor["editor_width"], "1096") << editor.output;
        EXPECT_EQ (editor["non_finite_samples"], "0") << editor.output;
        EXPECT_GT (std::stoi (editor["blocks_since_last_open"]), 10) << editor.output;
        everything += editor.output;
    }
    else
    {
        ADD_FAILURE() << "Xvfb is not installed: the editor was not opened";
    }

    for (const auto& [row, file] : planted)
    {
        const auto line = "Aurelith: " + row->logged + (row->logged.isEmpty() ? juce::String() : file.getFullPathName());
        EXPECT_NE (everything.find ((row->logged.isEmpty() ? file.getFileName() : line).toStdString()), std::string::npos)
            << row->what << ": no log line names " << file.getFullPathName();
    }
}

TEST (PluginHostileFiles, SettingsFavouritesAndTokensLinkedToADeviceOrAPipeAreLeftAloneAndThePluginRunsOnDefaults)
{
    struct Node
    {
        const char* what;
        std::function<bool (const juce::File&)> make, isStill;
    };
    // The device is made in the test's own folder: a fault then replaces that node, never the
    // system's /dev/null.
    const Node nodes[] = {
        { "a device", specialfiles::makeNullDevice, specialfiles::isCharacterDevice },
        { "a pipe", specialfiles::makeFifo, specialfiles::isFifo },
    };
    const char* linked[] = { "Settings/Settings.json", "Favourites/Spaces.xml", "Favourites/Headphones.xml", "Account/Tokens.json" };

    const auto testRoot = testFolder();
    for (const auto& node : nodes)
    {
        SCOPED_TRACE (node.what);
        const auto folder = testRoot.getChildFile (juce::String (node.what).replaceCharacter (' ', '-'));
        const auto documents = folder.getChildFile ("Documents");
        const auto target = folder.getChildFile ("node");
        folder.createDirectory();
        if (! node.make (target))
        {
            std::printf ("%s cannot be made here: skipped\n", node.what);
            continue;
        }
        for (const auto* path : linked)
        {
            const auto link = userRoot (documents).getChildFile (path);
            ASSERT_TRUE (link.getParentDirectory().createDirectory());
            ASSERT_TRUE (target.createSymbolicLink (link, true));
        }

        // The plug-in stores the default binaural profile as the user's at start-up: a write.
        const auto run = host ("process " + bundle() + playShortly, environmentFor (documents));
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_EQ (run["nan"], "0");
        EXPECT_GT (std::stod (run["peak_db"]), -40.0) << run.output;
        EXPECT_TRUE (node.isStill (target)) << "the node was replaced";
        for (const auto* path : linked)
            EXPECT_TRUE (userRoot (documents).getChildFile (path).isSymbolicLink()) << path;
        EXPECT_NE (run.output.find ("Not a regular file, not written: " + userRoot (documents).getChildFile ("Settings/Settings.json").getFullPathName().toStdString()),
                   std::string::npos)
            << run.output;
    }
}

TEST (PluginHostileFiles, AServiceAnsweringWithAGigabyteBodyCostsNoMoreThanItsBoundAndTheFailureIsLogged)
{
    // A 3 GiB reply took a host to 2.7 GB before; the client now stops at 8 MiB per reply.
    test_support::EndlessReplyPort endless (std::uint64_t (1) << 30, false);
    test_support::ConnectionCountingPort reachable;
    const auto documents = testFolder().getChildFile ("Documents");
    const auto environment = environmentFor (documents) + " AURELITH_SERVICE_URL=" + endless.baseUrl()
        + " AURELITH_REACHABILITY_TARGET=127.0.0.1:" + std::to_string (reachable.port());

    // Long enough for the plug-in's first requests (its usage events) to be answered, also on a
    // loaded machine: what is still under way when the host exits is dropped unlogged.
    const auto run = host ("process " + bundle() + " --sine 1000 --level-db -12 --seconds 0.2 --block 512 --settle 8", environment);
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_EQ (run["nan"], "0");
    EXPECT_GT (std::stod (run["peak_db"]), -40.0) << run.output;
    EXPECT_GT (endless.requests(), 0);
    EXPECT_NE (run.output.find ("is larger than the 8 MiB a reply may have"), std::string::npos) << run.output;
    // The host's own high-water mark, as it reports it: the largest process this test waited
    // for may be another one (a picture reader, an X server).
    const auto memory = std::atof (run["peak_resident_mib"].c_str());
    ASSERT_GT (memory, 0.0) << run.output;
    std::printf ("peak resident memory of the host: %.1f MiB, %d replies of up to 1 GiB asked for\n", memory, endless.requests());
    EXPECT_LT (memory, 600.0) << "MiB";
}
