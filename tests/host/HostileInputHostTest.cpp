// Hostile input through the built bundle, as a host meets it: states a project hands back,
// a user library holding damaged favourites and pictures, and archives and links that the
// content service (a stand-in on 127.0.0.1) offers for download.
#include "StandInSession.h"
#include "TestHostRun.h"
#include "contentfixtures/CompensationsBinWriter.h"
#include "contentfixtures/ContentFixtureWriter.h"
#include "support/ConnectionCountingPort.h"
#include "support/RawZip.h"
#include "support/ScopedEnvironmentVariable.h"
#include "support/StandInContentService.h"

#include "platform/PlatformServices.h"
#include "processor/foundation/JSONFileStore.h"
#include "service/ContentStatusHandler.h"
#include "service/ServiceConfiguration.h"
#include "service/TokensDescription.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using testhost::bundle;
using testhost::host;
using test_support::StandInContentService;
using testsupport::RawZipEntry;

/** A fresh folder of the test's own below the build's output folder. */
fs::path scratch (const std::string& name)
{
    // Each test names its own folder below the build's output folder, so tests never share one.
    // Whatever an earlier run left there is removed first; remove_all on a folder that does not
    // exist yet removes nothing and is no error.
    const auto folder = fs::path (AURELITH_TEST_OUTPUT_DIR) / name;
    fs::remove_all (folder);
    fs::create_directories (folder);
    return folder;
}

// Wraps a path in single quotes so that host command lines split on spaces keep the path as one
// word.
std::string quoted (const fs::path& path) { return "'" + path.string() + "'"; }

void copyFolder (const fs::path& from, const fs::path& to)
{
    // fs::copy with copy_options::recursive creates `to` itself but not its parents, so the
    // parents are made here first.
    fs::create_directories (to.parent_path());
    fs::copy (from, to, fs::copy_options::recursive);
}

void writeBytes (const fs::path& file, const std::string& bytes)
{
    fs::create_directories (file.parent_path());
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete as soon as the function returns.
    std::ofstream (file, std::ios::binary) << bytes;
}

std::string bytesOf (const fs::path& file)
{
    std::ifstream in (file, std::ios::binary);
    // The extra parentheses around the first iterator keep this a variable definition rather than
    // a function declaration. A file that cannot be opened reads as an empty string.
    return std::string ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
}

/** Every file and folder below the folder, with the bytes of each file. */
std::map<std::string, std::string> snapshotOf (const fs::path& folder)
{
    // Keys are paths relative to `folder`, so snapshots of the same tree taken at different times
    // compare entry by entry.
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator (folder))
        entries[fs::relative (entry.path(), folder).string()] = entry.is_directory() ? "<folder>" : bytesOf (entry.path());
    return entries;
}

/** Every file below the folder as an archive entry below `top`. */
std::vector<RawZipEntry> entriesOf (const fs::path& folder, const std::string& top)
{
    std::vector<RawZipEntry> entries;
    for (const auto& entry : fs::recursive_directory_iterator (folder))
        if (entry.is_regular_file())
            entries.emplace_back (top + "/" + fs::relative (entry.path(), folder).generic_string(), bytesOf (entry.path()));
    return entries;
}

/** Complete items, as the service's archives carry them, in a folder below `kindFolder`. */
fs::path writeSpace (const fs::path& kindFolder, juce::int64 id, const juce::String& name)
{
    // The three writers fill only an id and a name and leave everything else to
    // ContentFixtureWriter. Each returns the folder the writer chose, which callers then use as an
    // archive's source.
    ContentFixtureWriter::Space space;
    space.id = id;
    space.name = name;
    return ContentFixtureWriter::writeSpace (juce::File (kindFolder.string()), space).getFullPathName().toStdString();
}

fs::path writeHeadphones (const fs::path& kindFolder, juce::int64 id, const juce::String& name)
{
    ContentFixtureWriter::Headphones headphones;
    headphones.id = id;
    headphones.name = name;
    return ContentFixtureWriter::writeHeadphones (juce::File (kindFolder.string()), headphones).getFullPathName().toStdString();
}

fs::path writeProfile (const fs::path& kindFolder, juce::int64 id, const juce::String& name)
{
    ContentFixtureWriter::BinauralProfile profile;
    profile.id = id;
    profile.name = name;
    // The base name the writer gives the profile's render files; the expected refusals below name
    // DEC_44100.bin and DEC_48000.bin.
    profile.binFileBaseName = "DEC";
    return ContentFixtureWriter::writeBinauralProfile (juce::File (kindFolder.string()), profile).getFullPathName().toStdString();
}

/** The plug-in's own state stream, in the framework's blob layout, around any text. */
std::string stateBlob (const std::string& text)
{
    // The blob is the four magic bytes, the text's length as four little-endian bytes, the text,
    // and a closing zero byte. For a 5-byte text the length bytes are 05 00 00 00 and the blob is
    // 4+4+5+1 = 14 bytes. The stored length does not count the closing zero.
    std::string blob = "VC2!";
    const auto length = (uint32_t) text.size();
    // The least significant byte goes first: byte i holds bits 8i to 8i+7 of the length.
    for (int i = 0; i < 4; ++i)
        blob += (char) ((length >> (8 * i)) & 0xff);
    return blob + text + '\0';
}

std::map<std::string, std::string> parameterValues (const testhost::Run& run)
{
    // Collects the host's "value" rows as parameter name to value. Rows with fewer than three
    // fields are skipped; a name that repeats keeps its last value.
    std::map<std::string, std::string> values;
    for (const auto& row : run.rows)
        if (row.size() >= 3 && row[0] == "value")
            values[row[1]] = row[2];
    return values;
}

// Only the variable's name and '='; each use appends a quoted folder after it.
const char* const libraryEnvironment = "AURELITH_FACTORY_CONTENT_DIR=";

using hostsession::writeSession;
} // namespace

TEST (HostileInput, HostileStatesReturnAtOnceAndChangeNothing)
{
    // Every blob written below lives in this folder, and load-state reads each one back by name.
    const auto folder = scratch ("hostile-states");
    // A complete state of other values; the framework's parser never returned from it once a
    // processing instruction followed by text stood inside the state element.
    const std::string state = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PlugInState ProductName=\"Aurelith\" ProductVersion=\"65537\">"
                              "<parameters><PARAM id=\"PluginState\" value=\"0.0\"/><PARAM id=\"Volume\" value=\"-6.0\"/></parameters>"
                              "%s</PlugInState>";
    // Replaces the "%s" placeholder (two characters) with `inside`, which is not a printf call.
    // With an empty `inside` this gives the intact state; with "<?x?>a" it gives a processing
    // instruction followed by text inside PlugInState.
    const auto withInside = [&state] (const std::string& inside) { return state.substr (0, state.find ("%s")) + inside + state.substr (state.find ("%s") + 2); };
    // 200,000 nested <a> elements inside the state element, deep enough to overflow any parser
    // that recurses once per element.
    std::string nested = "<PlugInState>";
    for (int i = 0; i < 200000; ++i)
        nested += "<a>";
    for (int i = 0; i < 200000; ++i)
        nested += "</a>";
    nested += "</PlugInState>";

    writeBytes (folder / "intact.bin", stateBlob (withInside ("")));
    writeBytes (folder / "instruction.bin", stateBlob (withInside ("<?x?>a")));
    writeBytes (folder / "nested.bin", stateBlob (nested));
    // Not a blob at all, so the plug-in keeps its defaults. Its parameter values are the baseline
    // that every refused state must leave unchanged.
    writeBytes (folder / "none.bin", "not a state");

    // A hang ends here rather than in the test's own time-out.
    const auto load = [&folder] (const char* file) {
        // `timeout 60` kills a host that never returns, so a hang shows up as a failed exit code
        // rather than a stuck test.
        return host ({}, {}, "timeout 60 '" + std::string (AURELITH_TESTHOST) + "' load-state " + bundle() + " " + quoted (folder / file));
    };
    const auto fresh = load ("none.bin");
    ASSERT_EQ (fresh.exitCode, 0) << fresh.output;
    const auto intact = load ("intact.bin");
    ASSERT_EQ (intact.exitCode, 0) << intact.output;
    // Without this check the equality checks below would pass even if load-state applied no state
    // at all.
    ASSERT_NE (parameterValues (intact), parameterValues (fresh)) << "the intact state must change something";

    for (const char* file : { "instruction.bin", "nested.bin" })
    {
        const auto run = load (file);
        ASSERT_EQ (run.exitCode, 0) << file << "\n" << run.output;
        // set_state_ms is the host's measured time for restoring the state; a refusal has to come
        // within a second.
        EXPECT_LT (std::stod (run["set_state_ms"]), 1000.0) << file;
        EXPECT_EQ (parameterValues (run), parameterValues (fresh)) << file;
    }

    // 4 MiB of 350,000 attributes: once of 350,000 different names (seconds in the framework's
    // pool of names, growing with the square of the count), once of three names over 175,000
    // elements; and 4 MiB of a million empty elements in the non-parameter values, flat and in
    // a group 12 deep (half a second to a second and a half in the framework's tree and the
    // value trees made of it). All are refused, being over a state's bound of names or of
    // elements. The restore times are printed for the record, not judged: they depend on the
    // machine's load.
    std::string differentNames;
    // Attribute names run from a0 to a349999, each written as " aN=\"1\"" of 6 bytes plus the
    // digits. That is 70+720+8,100+90,000+990,000+3,000,000 = 4,088,890 bytes, just under 4 MiB.
    for (int i = 0; i < 350000; ++i)
        differentNames += " a" + std::to_string (i) + "=\"1\"";
    std::string manyElements;
    // Each element is 16 bytes and carries two attributes, so 175,000 elements give 2.8 million
    // bytes and 350,000 attributes over the three names a, b and c.
    for (int i = 0; i < 175000; ++i)
        manyElements += "<a b=\"1\" c=\"2\"/>";
    // Builds a state of exactly `levels` nested <g> groups inside NonParData, filled with as many
    // 4-byte "<e/>" elements as fit in 4 MiB.
    const auto millionElements = [&withInside] (int levels) {
        const auto group = [levels] (const char* tag) {
            std::string tags;
            for (int i = 0; i < levels; ++i)
                tags += tag;
            return tags;
        };
        // The state without its filler, measured only to learn how many bytes the filler may take.
        const auto around = withInside ("<NonParData>" + group ("<g>") + group ("</g>") + "</NonParData>");
        std::string empty;
        // The count is rounded down, so the state never exceeds 4 MiB. With a flat group that is
        // 4,194,304 minus the surrounding state, divided by four: just over a million elements.
        for (size_t i = 0; i < (4u * 1024 * 1024 - around.size()) / 4; ++i)
            empty += "<e/>";
        return withInside ("<NonParData>" + group ("<g>") + empty + group ("</g>") + "</NonParData>");
    };
    // `expected` is a reference to `fresh`, which outlives this array. All four cases compare
    // against the defaults.
    struct Large
    {
        const char* file;
        std::string text;
        const testhost::Run& expected;
    };
    const Large large[] = {
        { "different-names.bin", "<PlugInState" + differentNames + "><parameters><PARAM id=\"Volume\" value=\"-6.0\"/></parameters></PlugInState>", fresh },
        { "many-elements.bin", withInside (manyElements), fresh },
        { "million-elements.bin", millionElements (0), fresh },
        { "million-elements-nested.bin", millionElements (12), fresh },
    };
    for (const auto& [file, text, expected] : large)
    {
        // Checks the bound on the text alone; the blob adds nine more bytes around it.
        ASSERT_LE (text.size(), 4u * 1024 * 1024) << file;
        writeBytes (folder / file, stateBlob (text));
        const auto run = load (file);
        ASSERT_EQ (run.exitCode, 0) << file << "\n" << run.output;
        std::cout << file << ": " << text.size() << " bytes, restored in " << run["set_state_ms"] << " ms" << std::endl;
        // Stores the time in the test's XML report as well, under a key made from the file's name.
        RecordProperty (std::string (file) + "_set_state_ms", run["set_state_ms"]);
        EXPECT_EQ (parameterValues (run), parameterValues (expected)) << file;
    }
}

TEST (HostileInput, ALibraryWithHostileFavouritesAndPicturesLoadsPlaysAndOpensItsEditor)
{
    const auto folder = scratch ("hostile-library");
    const auto library = folder / "library";
    // The library used for the editor below; a copy of it becomes the user's library for playback.
    copyFolder (fs::path (AURELITH_HOST_LIBRARY) / "factory", library);
    // 17 bytes that froze the host at full load, and a reference that read past its text.
    writeBytes (library / "Favourites" / "Spaces.xml", "<Favourites><?" "?>x");
    // The text ends in the middle of a character reference.
    writeBytes (library / "Favourites" / "Headphones.xml", "<Favourites>&#x");
    // Pictures in an item folder, read when the editor opens: one that crashed it, one that hung it.
    fs::path item;
    // Keeps the last entry the iteration yields. The order is unspecified, so any one space folder
    // may be chosen, which is all the test needs.
    for (const auto& entry : fs::directory_iterator (library / "Spaces"))
        item = entry.path();
    ASSERT_FALSE (item.empty());
    // 100,000 nested groups, for the depth refusal the editor must report for Deep.svg.
    std::string deep = "<svg>";
    for (int i = 0; i < 100000; ++i)
        deep += "<g>";
    for (int i = 0; i < 100000; ++i)
        deep += "</g>";
    writeBytes (item / "Deep.svg", deep + "</svg>");
    writeBytes (item / "Instruction.svg", "<svg><?x?>a</svg>");
    // As the item's own pictures: only the pictures an item names are read.
    const juce::File descriptionFile ((item / "Description.json").string());
    auto description = juce::JSON::parse (descriptionFile);
    ASSERT_NE (description.getDynamicObject(), nullptr);
    // The item's description names both pictures, so opening the editor reads them.
    description.getDynamicObject()->setProperty ("TileImage", "Deep.svg");
    description.getDynamicObject()->setProperty ("PreviewDialogImage", "Instruction.svg");
    ASSERT_TRUE (descriptionFile.replaceWithText (juce::JSON::toString (description)));

    const auto documents = folder / "Documents";
    copyFolder (library, documents / "ARNVEK" / "Aurelith");
    // The factory content points at a folder that is never created, so the only content comes from
    // the user's documents.
    const auto environment = std::string (libraryEnvironment) + quoted (folder / "no-factory") + " AURELITH_DOCUMENTS_DIR=" + quoted (documents);
    const auto started = std::chrono::steady_clock::now();
    const auto played = host ("process " + bundle() + " --sine 1000 --seconds 0.5", environment);
    // Measured by the test itself, since the host is given no time-out here.
    const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
    ASSERT_EQ (played.exitCode, 0) << played.output;
    // The host reports a "nan" count, which must be zero: the sine passes through without
    // producing invalid samples.
    EXPECT_EQ (played["nan"], "0") << played.output;
    EXPECT_LT (seconds, 30.0) << "no hang";

    // Given a session and onboard_shown=true, the editor opens straight onto the browsers, where
    // the tiles and their pictures are read.
    const auto editor = host ("editor-png " + quoted (folder / "editor.png") + " --library " + quoted (library)
                              + " --session someone --settings onboard_shown=true");
    ASSERT_EQ (editor.exitCode, 0) << editor.output;
    // The editor still shows tiles although two of its pictures were refused.
    EXPECT_NE (editor["tiles"], "0") << editor.output;
    // Each refusal has to appear in the output with the file's name and its reason.
    for (const char* refused : { "Deep.svg: elements nested too deeply", "Instruction.svg: a processing instruction" })
        EXPECT_NE (editor.output.find (refused), std::string::npos) << refused << "\n" << editor.output;
}

TEST (HostileInput, HostileArchivesAndLinksFromTheServiceWriteNothingOutsideTheLibrary)
{
    StandInContentService service;
    // Its port is handed to the plug-in as the reachability target, so a connection there counts
    // as the network being up.
    test_support::ConnectionCountingPort reachable;

    // A fake home holding what such archives overwrote before: $HOME is this folder.
    const auto home = scratch ("hostile-archives");
    const auto sources = scratch ("hostile-archives-sources");
    writeBytes (home / ".bashrc", "# the user's own");
    writeBytes (home / ".ssh" / "authorized_keys", "ssh-ed25519 AAAA user");
    fs::create_directories (home / ".config" / "autostart");
    const auto libraryRoot = home / "Documents" / "ARNVEK" / "Aurelith";
    copyFolder (fs::path (AURELITH_HOST_LIBRARY) / "factory", libraryRoot);
    writeSession (home / "Documents");
    // The spaces installed before the run, with their bytes; each must still be there afterwards,
    // unchanged.
    const auto installedBefore = snapshotOf (libraryRoot / "Spaces");
    // Everything in the fake home except the library and the cache, which the plug-in is allowed
    // to change. rfind(prefix, 0) == 0 tests whether a path starts with the prefix.
    auto outsideLibrary = [&home] {
        auto all = snapshotOf (home);
        for (auto it = all.begin(); it != all.end();)
            it = (it->first.rfind ("Documents/ARNVEK/Aurelith", 0) == 0 || it->first.rfind (".cache", 0) == 0) ? all.erase (it) : std::next (it);
        return all;
    };
    const auto homeBefore = outsideLibrary();

    // The length 70 is passed explicitly because the bytes contain zeros, which would end a C
    // string early.
    const std::string png ("\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01\x08\x06\x00\x00\x00\x1f\x15\xc4\x89\x00\x00\x00\x0d\x49\x44\x41\x54\x78\xda\x63\x64\x60\xf8\x5f\x0f\x00\x02\x87\x01\x80\xeb\x47\xba\x92\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82", 70);
    service.setFile ("pictures/tile.png", png);

    struct Offer
    {
        int id;
        // These entries are appended after the archive's own description entry.
        std::vector<RawZipEntry> hostile; // after the item's own description
    };
    RawZipEntry flipped ("Hall/Room_44100.bin", "render data");
    // The stored CRC is computed from different text, so it does not match the entry's bytes.
    flipped.crc = testsupport::crcOf ("render dbta");
    RawZipEntry lyingBomb ("Hall/Room_44100.bin", std::string (64 * 1024 * 1024, '\0'), true);
    // 64 MiB of zeros in an entry that declares a size of 1000 bytes.
    lyingBomb.declaredSize = 1000;
    RawZipEntry shared ("Hall/a", std::string (100000, '\0'), true);
    // Offer 1106 places this entry after the description and an earlier entry with the same name,
    // Hall/a.
    shared.sharesBytesOf = 1;
    RawZipEntry link ("Hall/link", (home / ".bashrc").string());
    // The Unix mode marks the entry as a symbolic link; its content is the target path, the user's
    // .bashrc.
    link.unixMode = 0120777;
    const std::vector<Offer> offers {
        { 1101, { { "Hall/~/.bashrc", "evil" } } },
        { 1102, { { "Hall/PS1/~/.config/autostart/x.desktop", "evil" } } },
        { 1103, { { "\xc9glise/Room_44100.bin", "render data" } } },
        { 1104, { flipped } },
        { 1105, { lyingBomb } },
        { 1106, { { "Hall/a", std::string (100000, '\0'), true }, shared } },
        { 1107, { link } },
        { 1199, {} }, // the one that installs: the whole space
    };

    // The items installed before are still offered, at the versions on disk: the pass keeps them.
    std::string rooms = R"([{"id":601,"version":3,"sort":1,"name":"Identity Room"},{"id":602,"version":3,"sort":2,"name":"Plane Waves"})";
    for (const auto& offer : offers)
    {
        const auto id = std::to_string (offer.id);
        // Every offer is marked autoDownload, so the start-up pass fetches it without any user
        // action. The sort key is the id.
        rooms += std::string (",{\"id\":") + id + ",\"version\":1,\"autoDownload\":true,\"sort\":" + id
                 + ",\"name\":\"Hall " + id + "\",\"TileImage\":\"" + service.fileUrl ("pictures/tile.png") + "\",\"previewImageLarge\":\""
                 + service.fileUrl ("pictures/tile.png") + "\"}";
        std::vector<RawZipEntry> entries { { "Hall/Description.json", "{\"ID\":" + id + ",\"Name\":\"Hall\",\"Version\":1}" } };
        entries.insert (entries.end(), offer.hostile.begin(), offer.hostile.end());
        if (offer.hostile.empty())
            entries = entriesOf (writeSpace (sources, offer.id, "Hall"), "Hall");
        // The archive is served under "rooms/<id>.zip"; the checks below expect it at
        // "/files/rooms/<id>.zip".
        service.setFile ("rooms/" + id + ".zip", testsupport::rawZip (entries));
    }
    // And a link that is not UTF-8, which overflowed the heap in juce::URL.
    rooms += ",{\"id\":1108,\"version\":1,\"autoDownload\":true,\"sort\":1108,\"name\":\"Hall\",\"TileImage\":\"" + service.fileUrl ("pictures/tile.png")
             + "\",\"previewImageLarge\":\"" + service.fileUrl ("pictures/tile.png") + "\"}]";
    const auto json = [] (const std::string& body) { return StandInContentService::Reply::text (200, "OK", "application/json", body); };
    service.setReply ("GET", "/rooms", json (rooms));
    // The download reply for 1108 points its zipFileLink at a file name that is not UTF-8.
    service.setReply ("GET", "/rooms/id/1108/download", json ("{\"id\":1108,\"version\":1,\"zipFileLink\":\"" + service.fileUrl ("\xc0.zip") + "\"}"));
    // The other kinds are offered empty, so only the rooms list sets up downloads.
    for (const char* route : { "/headphoneEmulations", "/binauralprofiles", "/compensationsbundle" })
        service.setReply ("GET", route, json ("[]"));
    service.setReply ("GET", "/news", StandInContentService::Reply::text (404, "Not Found", "application/json", "{}"));
    // The host makes a first instance to learn about the plug-in and drops it at once; the
    // session it refreshed must still count for the instance that plays.
    service.setReply ("GET", "/user/loginstatus", json ("{\"status\":1}"));

    const auto environment = "HOME=" + quoted (home) + " XDG_CACHE_HOME=" + quoted (home / ".cache") + " AURELITH_DOCUMENTS_DIR="
                             + quoted (home / "Documents") + " " + libraryEnvironment + quoted (home / "no-factory")
                             + " AURELITH_SERVICE_URL=" + service.baseUrl() + " AURELITH_REACHABILITY_TARGET=127.0.0.1:" + std::to_string (reachable.port());
    // --settle 6 gives the start-up pass time to fetch and refuse the archives before the short
    // playback.
    const auto run = host ("process " + bundle() + " --settle 6 --seconds 0.1", environment);
    ASSERT_EQ (run.exitCode, 0) << run.output;

    // Every archive was fetched while the plug-in ran, and the one sound archive installed.
    std::map<std::string, int> fetched;
    std::string requested;
    for (const auto& request : service.requests())
    {
        ++fetched[request.path];
        requested += request.method + " " + request.path + "\n";
    }
    SCOPED_TRACE (requested);
    for (const auto& offer : offers)
        EXPECT_EQ (fetched["/files/rooms/" + std::to_string (offer.id) + ".zip"], 1) << offer.id;
    // The installed space sits in a folder named after the id, the name and the id again. Its
    // render data must match the source byte for byte.
    EXPECT_EQ (bytesOf (libraryRoot / "Spaces" / "1199_Hall_1199" / "PS1" / "ENC_VST_44100.bin"),
               bytesOf (sources / "1199_Hall" / "PS1" / "ENC_VST_44100.bin"));

    EXPECT_EQ (outsideLibrary(), homeBefore) << "nothing written outside the library";
    for (const auto& [path, bytes] : installedBefore)
    {
        // Folders are only checked to still exist; files must also keep their bytes.
        ASSERT_TRUE (fs::exists (libraryRoot / "Spaces" / path)) << path;
        if (bytes != "<folder>")
        {
            EXPECT_EQ (bytesOf (libraryRoot / "Spaces" / path), bytes) << path;
        }
    }
    for (const auto& entry : fs::recursive_directory_iterator (libraryRoot))
    {
        const auto name = entry.path().filename().string();
        EXPECT_NE (name, "x.desktop") << entry.path();
        EXPECT_NE (name, "link") << entry.path();
        EXPECT_EQ (name.find ('~'), std::string::npos) << entry.path();
        // "Room_44100.bin" and "a" come only from refused archives, so finding either anywhere in
        // the library means a refused archive wrote into it.
        if (name == "Room_44100.bin" || name == "a")
        {
            ADD_FAILURE() << "a refused archive's file: " << entry.path();
        }
    }
    const auto downloads = home / ".cache" / "ARNVEK" / "Aurelith" / "Downloads";
    // Leftover download folders are allowed, but they must hold no files.
    if (fs::exists (downloads))
    {
        for (const auto& entry : fs::recursive_directory_iterator (downloads))
            EXPECT_TRUE (entry.is_directory()) << "left behind: " << entry.path();
    }
}

TEST (HostileInput, ArchivesWithoutTheirWholeItemLeaveTheItemsOnDiskAsTheyWere)
{
    // Each kind the start-up pass downloads gets an archive that lacks its item: a profile and
    // the compensation bundle over installed ones, a space and headphones over the previews the
    // pass offers for download. Once every archive holds only an empty item folder, once the
    // item with its data refused. (A single compensation is downloaded only when the user asks
    // in the editor; the content tests hold its case.)
    struct Damage
    {
        // Used in each run's scratch folder names and as the trace label for its results.
        const char* name;
        bool onlyAnEmptyFolder;
        // Expected reasons, in the same order as the archives in `archives` and as `kindFolders`.
        std::vector<std::string> reasons; // space, headphones, profile, bundle
    };
    const Damage runs[] = {
        { "only-an-empty-folder", true,
          { "The archive holds no readable description of the item", "The archive holds no readable description of the item",
            "The archive lacks the render data DEC_44100.bin", "The archive lacks compensations.bin" } },
        { "data-refused", false,
          { "The archive's render data PS1/ENC_VST_48000.bin is damaged (its CRC-32 differs)",
            "The archive's impulse response ENC_VST_48000.wav does not read",
            "The archive's render data DEC_48000.bin is damaged (its CRC-32 differs)", "The archive's compensations.bin does not read" } },
    };
    // The four folders snapshotted before and after each run, with keys prefixed by the kind.
    const char* const kindFolders[] = { "Spaces", "Headphones", "BinauralProfiles", "Compensations" };

    // Services and ports are held by unique_ptr, so the references taken below stay valid as the
    // vectors grow, and the ports stay open until the results are checked.
    std::vector<std::unique_ptr<StandInContentService>> services;
    std::vector<std::unique_ptr<test_support::ConnectionCountingPort>> reachables;
    std::vector<testhost::Command> commands;
    std::vector<fs::path> homes;
    std::vector<std::map<std::string, std::string>> before;
    for (const auto& run : runs)
    {
        auto& service = *services.emplace_back (std::make_unique<StandInContentService>());
        auto& reachable = *reachables.emplace_back (std::make_unique<test_support::ConnectionCountingPort>());
        // The home is copied out of the vector, so later emplace_back calls cannot leave this
        // variable dangling.
        const auto home = homes.emplace_back (scratch (std::string ("incomplete-archives-") + run.name));
        const auto root = home / "Documents" / "ARNVEK" / "Aurelith";

        // On disk: the acceptance library's profiles, a bundle of version 1, and previews of a
        // space and of headphones at the version offered.
        copyFolder (fs::path (AURELITH_HOST_LIBRARY) / "factory" / "BinauralProfiles", root / "BinauralProfiles");
        CompensationsBinWriter::File bin;
        // Version 1 of bundle 9001, while the service offers version 2, so the start-up pass
        // downloads the bundle over the installed one.
        bin.records.push_back (CompensationsBinWriter::makeRecord (1, 16));
        fs::create_directories (root / "Compensations");
        CompensationsBinWriter::write (juce::File ((root / "Compensations" / "compensations.bin").string()), bin);
        CompensationsBinWriter::writeBundle (juce::File ((root / "Compensations" / "CompensationsBundle.json").string()), 9001, 1, "Bundle",
                                             { { 1, 1, "Model 1", "Brand", "COMP" } });
        const std::string jpeg ("\xff\xd8\xff\xd9", 4);
        // Previews hold only a description and two pictures, at version 1, the same version the
        // service offers.
        for (const auto& [folder, description] :
             { std::pair<fs::path, std::string> { root / "Spaces" / "1201_Hall_1201",
                                                  R"({"ID":1201,"Version":1,"DescriptionType":1,"Sort":1201,"Name":"Hall 1201","TileImage":"TileImage.jpg","PreviewDialogImage":"PreviewImage.jpg"})" },
               { root / "Headphones" / "1221_Cans_1221",
                 R"({"ID":1221,"Version":1,"DescriptionType":1,"Sort":1221,"Name":"Cans 1221","TileImage":"TileImage.jpg","PreviewDialogImage":"PreviewImage.jpg"})" } })
        {
            writeBytes (folder / "Description.json", description);
            writeBytes (folder / "TileImage.jpg", jpeg);
            writeBytes (folder / "PreviewImage.jpg", jpeg);
        }
        writeSession (home / "Documents");
        // Every file of the four kinds as it stands before the run; the same snapshot taken after
        // the run must equal it.
        auto& snapshot = before.emplace_back();
        for (const char* kind : kindFolders)
            for (const auto& [path, bytes] : snapshotOf (root / kind))
                snapshot[std::string (kind) + "/" + path] = bytes;

        // The archives.
        const auto sources = scratch (std::string ("incomplete-archives-sources-") + run.name);
        std::vector<std::vector<RawZipEntry>> archives;
        if (run.onlyAnEmptyFolder)
        {
            // A bare folder entry; the Unix mode marks it as a directory. All four archives hold
            // only this entry.
            RawZipEntry folder ("Item/", "");
            folder.unixMode = 040755;
            archives.assign (4, { folder });
        }
        else
        {
            const auto space = writeSpace (sources / "spaces", 1201, "Hall 1201");
            const auto headphones = writeHeadphones (sources / "headphones", 1221, "Cans 1221");
            const auto profile = writeProfile (sources / "profiles", 611, "Identity");
            // XOR with 0x5a always changes the last byte, so each damaged file differs from its
            // original in exactly one byte.
            auto flipLast = [] (const fs::path& file) {
                auto bytes = bytesOf (file);
                bytes.back() = (char) (bytes.back() ^ 0x5a);
                writeBytes (file, bytes);
            };
            flipLast (space / "PS1" / "ENC_VST_48000.bin");
            // Replaces the headphones' impulse response with text that is not audio, for the "does
            // not read" refusal.
            writeBytes (headphones / "ENC_VST_48000.wav", "RIFF, but no audio");
            flipLast (profile / "DEC_48000.bin");
            CompensationsBinWriter::File corrupt;
            // A header other than the one the writer uses by default, so the bundle's
            // compensations.bin does not read.
            corrupt.headerText = "compensationX";
            corrupt.records.push_back (CompensationsBinWriter::makeRecord (2, 16));
            fs::create_directories (sources / "bundle");
            CompensationsBinWriter::write (juce::File ((sources / "bundle" / "compensations.bin").string()), corrupt);
            writeBytes (sources / "bundle" / "compensations.json", R"([{"id":2,"version":1,"name":"Model 2","brand":"Brand","binFileBaseName":"COMP"}])");
            // All four archives use the same top folder, "Item", whatever the kind.
            archives = { entriesOf (space, "Item"), entriesOf (headphones, "Item"), entriesOf (profile, "Item"), entriesOf (sources / "bundle", "Item") };
        }
        service.setFile ("rooms/1201.zip", testsupport::rawZip (archives[0]));
        service.setFile ("headphones/1221.zip", testsupport::rawZip (archives[1]));
        service.setFile ("bp/611.zip", testsupport::rawZip (archives[2]));
        service.setFile ("comp/bundle.zip", testsupport::rawZip (archives[3]));

        const auto json = [] (const std::string& body) { return StandInContentService::Reply::text (200, "OK", "application/json", body); };
        // The same four bytes serve as every tile and preview the service offers.
        const auto tile = service.fileUrl ("pictures/tile.jpg");
        service.setFile ("pictures/tile.jpg", jpeg);
        service.setReply ("GET", "/rooms",
                          json (R"([{"id":1201,"version":1,"autoDownload":true,"sort":1201,"name":"Hall 1201","TileImage":")" + tile
                                + R"(","previewImageLarge":")" + tile + "\"}]"));
        service.setReply ("GET", "/headphoneEmulations",
                          json (R"([{"id":1221,"version":1,"autoDownload":true,"sort":1221,"name":"Cans 1221","TileImage":")" + tile
                                + R"(","PreviewImage":")" + tile + R"(","BigImage":")" + tile + R"(","previewImageLarge":")" + tile + "\"}]"));
        service.setReply ("GET", "/binauralprofiles",
                          json (R"([{"id":611,"binauralId":1,"version":2,"name":"Identity","binFileBaseName":"DEC","zipFileLink":")"
                                + service.fileUrl ("bp/611.zip") + R"(","isDefaultProfile":false,"isUserProfile":true}])"));
        service.setReply ("GET", "/compensationsbundle",
                          json (R"([{"id":9001,"version":2,"name":"Bundle","zipFileLink":")" + service.fileUrl ("comp/bundle.zip") + "\"}]"));
        service.setReply ("GET", "/news", StandInContentService::Reply::text (404, "Not Found", "application/json", "{}"));
        service.setReply ("GET", "/user/loginstatus", json ("{\"status\":1}"));

        // Each run's command carries its own home, cache, service and port; hostAll returns
        // results in the same order, indexed by r below.
        commands.push_back ({ "process " + bundle() + " --settle 6 --seconds 0.1",
                              "HOME=" + quoted (home) + " XDG_CACHE_HOME=" + quoted (home / ".cache") + " AURELITH_DOCUMENTS_DIR="
                                  + quoted (home / "Documents") + " " + libraryEnvironment + quoted (home / "no-factory")
                                  + " AURELITH_SERVICE_URL=" + service.baseUrl()
                                  + " AURELITH_REACHABILITY_TARGET=127.0.0.1:" + std::to_string (reachable.port()) });
    }

    const auto results = testhost::hostAll (commands);
    for (size_t r = 0; r < std::size (runs); ++r)
    {
        const auto& run = runs[r];
        const auto& result = results[r];
        SCOPED_TRACE (run.name);
        ASSERT_EQ (result.exitCode, 0) << result.output;

        std::map<std::string, int> fetched;
        for (const auto& request : services[r]->requests())
            ++fetched[request.path];
        for (const char* archive : { "/files/rooms/1201.zip", "/files/headphones/1221.zip", "/files/bp/611.zip", "/files/comp/bundle.zip" })
            EXPECT_EQ (fetched[archive], 1) << archive;

        const auto root = homes[r] / "Documents" / "ARNVEK" / "Aurelith";
        std::map<std::string, std::string> after;
        for (const char* kind : kindFolders)
            for (const auto& [path, bytes] : snapshotOf (root / kind))
                after[std::string (kind) + "/" + path] = bytes;
        // Neither refused installation may alter or remove any file of the four kinds.
        EXPECT_TRUE (after == before[r]) << "the items on disk are kept byte for byte";

        // The general message, plus one line per kind ending in its reason.
        EXPECT_NE (result.output.find ("Aurelith: Could not install "), std::string::npos) << result.output;
        for (const auto& reason : run.reasons)
            EXPECT_NE (result.output.find (": " + reason), std::string::npos) << reason << "\n" << result.output;

        const auto downloads = homes[r] / ".cache" / "ARNVEK" / "Aurelith" / "Downloads";
        if (fs::exists (downloads))
        {
            for (const auto& entry : fs::recursive_directory_iterator (downloads))
                EXPECT_TRUE (entry.is_directory()) << "left behind: " << entry.path();
        }
    }
}
