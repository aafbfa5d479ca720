/*
 * Tests the functions that read description files from disk into records. Each parse function
 * either returns 0 and replaces the record with the file's content, its folder taken from the
 * file's location, or returns -1 and leaves the record untouched. The space reader follows the
 * PlaybackSystemsJSONs list: it reads each named file and keys the systems that load from 1 in
 * list order, and each failure is logged to LogList. Hostile inputs such as deep nesting,
 * oversized files, pipes and device files must be refused. Tests whose failure could crash, hang
 * or exhaust memory run in an EXPECT_EXIT child with limits.
 */
#include "content/DescriptionFileReaders.h"
#include "content/CompensationFiles.h"
#include "content/DescriptionConversions.h"
#include "contentfixtures/CompensationsBinWriter.h"
#include "contentfixtures/ContentFixtureWriter.h"
#include "processor/foundation/JSONFileReader.h"
#include "processor/foundation/JSONFileStore.h"
#include "processor/foundation/LogList.h"

#include "BoundedChild.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <limits>

using testsupport::TemporaryFolder;

namespace
{
// LogList is global, so it is cleared before and after each test. That way message counts belong
// to one test only.
class DescriptionFileReaders : public ::testing::Test
{
protected:
    void SetUp() override { LogList::clear(); }
    void TearDown() override { LogList::clear(); }
    // Each test gets its own temporary folder for the files it writes.
    TemporaryFolder temp;
};

// Builds a fixture entry with the given id and sub-folder. Its other ContentFixtureWriter fields
// keep their defaults.
ContentFixtureWriter::PlaybackSystem playbackSystem (const char* id, const char* subFolder)
{
    ContentFixtureWriter::PlaybackSystem ps;
    ps.id = id;
    ps.subFolder = subFolder;
    ps.writeRenderData = false;
    return ps;
}
}

TEST_F (DescriptionFileReaders, UnreadableFilesLeaveTheRecordAsItWas)
{
    temp.child ("empty.json").create();
    temp.child ("broken.json").replaceWithText ("{ \"ID\": ");
    // null is valid JSON but not an object. Although spaceDescriptionFromVar gives defaults for
    // such a value, the file readers refuse it.
    temp.child ("nulled.json").replaceWithText ("null");
    temp.child ("afolder.json").createDirectory();

    for (const auto& file : { temp.child ("missing.json"), temp.child ("empty.json"), temp.child ("broken.json"),
                              temp.child ("nulled.json"), temp.child ("afolder.json"), juce::File() })
    {
        SpaceContentDescription space;
        space.ID = 99;
        // The folder is also checked because a reader that fills it from the path before failing
        // would change it.
        space.folder = "/kept";
        EXPECT_EQ (parseSpaceDescriptionFile (file, space), -1) << file.getFullPathName();
        EXPECT_EQ (space.ID, 99);
        EXPECT_EQ (space.folder, "/kept");

        HeadphonesContentDescription headphones;
        headphones.Name = "kept";
        EXPECT_EQ (parseHeadphonesDescriptionFile (file, headphones), -1);
        EXPECT_EQ (headphones.Name, "kept");

        BinauralProfileDescription profile;
        profile.ID = 5;
        EXPECT_EQ (parseBinauralProfileDescriptionFile (file, profile), -1);
        EXPECT_EQ (profile.ID, 5);

        HeadphoneCompensationDescription compensation;
        compensation.Brand = "kept";
        EXPECT_EQ (parseCompensationDescriptionFile (file, compensation), -1);
        EXPECT_EQ (compensation.Brand, "kept");

        PlaybackSystemDescription ps;
        ps.ImageName = "kept";
        EXPECT_EQ (parsePlaybackSystemFile (file, ps), -1);
        EXPECT_EQ (ps.ImageName, "kept");
    }
}

TEST_F (DescriptionFileReaders, FolderComesFromTheFileLocation)
{
    const auto file = temp.child ("21_Cans/Description.json");
    // The file's own folder key is ignored: the folder is always the parent directory of the
    // description file.
    ContentFixtureWriter::writeJson (file, juce::JSON::parse (R"({"ID": 21, "folder": "/elsewhere", "Name": "Cans"})"));

    HeadphonesContentDescription headphones;
    headphones.isFavourite = true;
    ASSERT_EQ (parseHeadphonesDescriptionFile (file, headphones), 0);
    EXPECT_EQ (headphones.ID, 21);
    EXPECT_EQ (headphones.folder, file.getParentDirectory().getFullPathName());
    // Any reader may read any description file, whatever item it describes. The compensation and
    // profile readers below read this same headphones file.
    EXPECT_FALSE (headphones.isFavourite); // the record is the file's, not a merge

    HeadphoneCompensationDescription compensation;
    ASSERT_EQ (parseCompensationDescriptionFile (file, compensation), 0);
    EXPECT_EQ (compensation.folder, file.getParentDirectory().getFullPathName());
    BinauralProfileDescription profile;
    ASSERT_EQ (parseBinauralProfileDescriptionFile (file, profile), 0);
    EXPECT_EQ (profile.folder, file.getParentDirectory().getFullPathName());

    PlaybackSystemDescription ps;
    ASSERT_EQ (parsePlaybackSystemFile (file, ps), 0);
    // A playback system read on its own gets no folder; only the space reader sets one, from the
    // system's file location.
    EXPECT_TRUE (ps.folder.isEmpty());
}

TEST_F (DescriptionFileReaders, PlaybackSystemsAreKeyedInListOrderSkippingFailures)
{
    ContentFixtureWriter::Space fixture;
    fixture.id = "12";
    fixture.name = "My Room";
    auto missing = playbackSystem ("202", "PS2");
    missing.writeFile = false;
    auto windowsSeparator = playbackSystem ("303", "PS3");
    // This system's file name is written with a backslash, which the reader must resolve the same
    // way as a forward slash.
    windowsSeparator.separator = "\\";
    windowsSeparator.imageName = "Rear.png";
    fixture.playbackSystems = { playbackSystem ("101", "PS1"), missing, windowsSeparator };
    const auto folder = ContentFixtureWriter::writeSpace (temp.get(), fixture);

    SpaceContentDescription space;
    ASSERT_EQ (parseSpaceDescriptionFile (folder.getChildFile ("Description.json"), space), 0);
    EXPECT_EQ (space.ID, 12);
    EXPECT_EQ (space.folder, folder.getFullPathName());
    EXPECT_EQ (space.selectedPlaybackSystem, 101);

    // Two systems, keyed 1 and 2: the missing second file takes no key, so the third system (ID
    // 303) gets key 2.
    ASSERT_EQ (space.playbackSystems.size(), 2u);
    EXPECT_EQ (space.playbackSystems.at (1).ID, 101);
    // The image name gets the name of the system's folder plus "_" as a prefix, so Front.png in
    // PS1 becomes PS1_Front.png.
    EXPECT_EQ (space.playbackSystems.at (1).ImageName, "PS1_Front.png");
    EXPECT_EQ (space.playbackSystems.at (1).folder, folder.getChildFile ("PS1").getFullPathName());
    EXPECT_EQ (space.playbackSystems.at (2).ID, 303);
    EXPECT_EQ (space.playbackSystems.at (2).ImageName, "PS3_Rear.png");
    EXPECT_EQ (space.playbackSystems.at (2).folder, folder.getChildFile ("PS3").getFullPathName());

    const auto lines = LogList::getMessages();
    ASSERT_EQ (lines.size(), 1);
    // The only log line names the full path of the missing file.
    EXPECT_EQ (lines[0], "Could not parse playback system json file: " + folder.getChildFile ("PS2").getChildFile ("Playback_VST.json").getFullPathName());
}

TEST_F (DescriptionFileReaders, PlaybackSystemNamesMayBeAbsoluteOrLieInTheItemFolder)
{
    // A file elsewhere, named by its absolute path.
    const auto elsewhere = temp.child ("Shared/Wide/System.json");
    // An absolute name is used as given, so the system's folder is the file's parent and its image
    // prefix is that folder's name, Wide.
    ContentFixtureWriter::writeJson (elsewhere, juce::JSON::parse (R"({"ID": 7, "ImageName": "Wide.png"})"));

    const auto item = temp.child ("12_My_Room");
    ContentFixtureWriter::writeJson (item.getChildFile ("Playback_VST.json"), juce::JSON::parse (R"({"ID": "8", "ImageName": "Front.png"})"));
    // The list is built by hand so that the description can hold an absolute name and an empty
    // one. Each var holds its DynamicObject by reference count.
    auto* list = new juce::DynamicObject();
    juce::Array<juce::var> names;
    for (const auto& name : { elsewhere.getFullPathName(), juce::String ("Playback_VST.json"), juce::String() })
    {
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("Name", name);
        names.add (juce::var (entry));
    }
    list->setProperty ("ID", 12);
    list->setProperty ("PlaybackSystemsJSONs", names);
    ContentFixtureWriter::writeJson (item.getChildFile ("Description.json"), juce::var (list));

    SpaceContentDescription space;
    ASSERT_EQ (parseSpaceDescriptionFile (item.getChildFile ("Description.json"), space), 0);
    ASSERT_EQ (space.playbackSystems.size(), 2u);
    EXPECT_EQ (space.playbackSystems.at (1).ImageName, "Wide_Wide.png");
    EXPECT_EQ (space.playbackSystems.at (1).folder, elsewhere.getParentDirectory().getFullPathName());
    // Directly in the item folder: the item folder's name, which validation adds once more.
    EXPECT_EQ (space.playbackSystems.at (2).ImageName, "12_My_Room_Front.png");
    // The empty name is skipped with a log line and takes no key.
    EXPECT_EQ (LogList::getMessages().size(), 1); // the empty name
}

TEST_F (DescriptionFileReaders, SpaceWithoutAListOrWithAllSystemsBrokenIsStillRead)
{
    const auto file = temp.child ("1_A/Description.json");
    // The three texts give a list that is not a list, no list at all, and a list whose every entry
    // fails: a missing file and an entry without a Name.
    for (const char* json : { R"({"ID": 1, "PlaybackSystemsJSONs": "not a list"})", R"({"ID": 1})",
                              R"({"ID": 1, "PlaybackSystemsJSONs": [{"Name": "nowhere.json"}, {"Other": 1}]})" })
    {
        file.getParentDirectory().createDirectory();
        file.replaceWithText (json);
        SpaceContentDescription space;
        // A stale entry shows that the reader replaces the whole map, even when no system loads.
        space.playbackSystems[5].Name = "stale";
        ASSERT_EQ (parseSpaceDescriptionFile (file, space), 0) << json;
        EXPECT_EQ (space.ID, 1);
        EXPECT_TRUE (space.playbackSystems.empty()) << json;
    }
    // Only the third text logs, once for each of its two failed entries.
    EXPECT_EQ (LogList::getMessages().size(), 2);
}

TEST_F (DescriptionFileReaders, ANameLeadingToADeviceIsNoFileToRead)
{
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer reserves a large shadow mapping, which a tight address-space limit would not
    // allow.
    GTEST_SKIP() << "the child's address-space limit does not suit the sanitizer's shadow memory";
#else
    const juce::File endless ("/dev/zero");
    if (! endless.exists())
        GTEST_SKIP() << "no /dev/zero here";

    // A description file may name any path; one that leads to a device must not be read as a
    // playback system: /dev/zero never ends, so a read would only stop when memory runs out.
    const auto item = temp.child ("12_My_Room");
    ContentFixtureWriter::writeJson (item.getChildFile ("PS1/Playback_VST.json"), juce::JSON::parse (R"({"ID": 8})"));
    // Two names lead to /dev/zero: one absolute, and one that climbs out of the item folder with
    // "..". Only the third entry is a real file, so it alone is read and gets key 1.
    ContentFixtureWriter::writeJson (item.getChildFile ("Description.json"),
                                     juce::JSON::parse (R"({"ID": 12, "PlaybackSystemsJSONs": [{"Name": "/dev/zero"},
                                                            {"Name": "../../../../../../../../dev/zero"},
                                                            {"Name": "PS1/Playback_VST.json"}]})"));

    const auto readInBoundedChild = [&] {
        // rlim_t (256) << 20 is 256 MiB above the child's current use, so an endless read fails
        // inside the child instead of using up the machine's memory.
        limitAddressSpaceToCurrentPlus (rlim_t (256) << 20);

        PlaybackSystemDescription device;
        SpaceContentDescription space;
        const bool ok = parsePlaybackSystemFile (endless, device) == -1
            && parseSpaceDescriptionFile (item.getChildFile ("Description.json"), space) == 0
            && space.playbackSystems.size() == 1 && space.playbackSystems.at (1).ID == 8
            && LogList::getMessages().size() == 2;
        // The child reports only through its exit code, which EXPECT_EXIT checks below.
        TemporaryFolder::exitProcess (ok ? 0 : 1);
    };

    // The "threadsafe" style runs the child as a fresh run of the test program instead of a plain
    // fork of a process that may hold threads.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_EXIT (readInBoundedChild(), ::testing::ExitedWithCode (0), "");
#endif
}

TEST_F (DescriptionFileReaders, DeeplyNestedJsonIsRefusedWithoutExhaustingTheStack)
{
    // A parser descends once per level: a small file of brackets would overflow the reading
    // thread's stack without a limit. No description nests more than a few levels.
    const auto deep = temp.child ("deep/Description.json");
    ASSERT_TRUE (deep.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (deep.replaceWithText (juce::String::repeatedString ("[", 1000000)));
    const auto fine = temp.child ("fine/Description.json");
    ASSERT_TRUE (fine.getParentDirectory().createDirectory().wasOk());
    // The brackets in this file lie inside a string, so they are no nesting. A depth limit must
    // let this file through, and its Name must keep them.
    ASSERT_TRUE (fine.replaceWithText (R"({"ID": 3, "Name": "[{\"x\": [[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["})"));

    const auto readInChild = [&] {
        HeadphonesContentDescription headphones;
        headphones.ID = 9;
        // The deep file must be refused with the record untouched. The good file is then read into
        // the same record, so ID changes from 9 to 3.
        const bool deepRefused = parseHeadphonesDescriptionFile (deep, headphones) == -1 && headphones.ID == 9;
        const bool fineRead = parseHeadphonesDescriptionFile (fine, headphones) == 0 && headphones.ID == 3
            && headphones.Name.startsWith ("[{\"x\"");
        TemporaryFolder::exitProcess (deepRefused && fineRead ? 0 : 1);
    };
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_EXIT (readInChild(), ::testing::ExitedWithCode (0), "");
}

namespace
{
juce::String nestedArrays (int levels)
{
    // For example, nestedArrays (3) gives "[[[]]]".
    return juce::String::repeatedString ("[", levels) + juce::String::repeatedString ("]", levels);
}

/** Every reader of a file the content library reads, each saying whether it refused the file
        and left what it fills as it was. The compensation bundle is read with a good binary file. */
struct FileReader
{
    const char* name;
    std::function<bool (const juce::File&)> refuses;
};

std::vector<FileReader> everyFileReader (const juce::File& goodBinary)
{
    // Each test sets ID to 9 first, so a reader that fails but writes to the record does not count
    // as refusing.
    return {
        { "space", [] (const juce::File& f) { SpaceContentDescription d; d.ID = 9;
                                              return parseSpaceDescriptionFile (f, d) == -1 && d.ID == 9; } },
        { "headphones", [] (const juce::File& f) { HeadphonesContentDescription d; d.ID = 9;
                                                   return parseHeadphonesDescriptionFile (f, d) == -1 && d.ID == 9; } },
        { "binaural profile", [] (const juce::File& f) { BinauralProfileDescription d; d.ID = 9;
                                                         return parseBinauralProfileDescriptionFile (f, d) == -1 && d.ID == 9; } },
        { "compensation", [] (const juce::File& f) { HeadphoneCompensationDescription d; d.ID = 9;
                                                     return parseCompensationDescriptionFile (f, d) == -1 && d.ID == 9; } },
        { "playback system", [] (const juce::File& f) { PlaybackSystemDescription d; d.ID = 9;
                                                        return parsePlaybackSystemFile (f, d) == -1 && d.ID == 9; } },
        { "compensation bundle", [goodBinary] (const juce::File& f) { CompensationEntryMap entries;
                                                                      return ! readCompensationsFile (goodBinary.getFullPathName(), f.getFullPathName(), entries)
                                                                          && entries.empty(); } },
    };
}
}

TEST_F (DescriptionFileReaders, HostileFilesAreRefusedByEveryReader)
{
    // The bundle's binary file is good: only the bundle file can make the reading fail.
    const auto binary = temp.child ("compensations.bin");
    CompensationsBinWriter::File binaryFile;
    // The bundle written next names a compensation with ID 1, which this single record in the
    // binary file matches.
    binaryFile.records = { CompensationsBinWriter::makeRecord (1, 4) };
    CompensationsBinWriter::write (binary, binaryFile);
    const auto goodBundle = temp.child ("good/CompensationsBundle.json");
    CompensationsBinWriter::writeBundle (goodBundle, 100, 1, "Bundle", { { 1, 1, "One", "Acme", "" } });

    // 60000 levels is deep enough to need a nesting limit, and it is used inside the quoting cases
    // below.
    const auto deep = nestedArrays (60000);
    const auto hostile = [&] (const char* name, const juce::String& text) {
        const auto file = temp.child (name).getChildFile ("CompensationsBundle.json");
        file.getParentDirectory().createDirectory();
        file.replaceWithText (text);
        return file;
    };
    struct Case
    {
        const char* what;
        juce::File file;
    };
    std::vector<Case> cases = {
        { "a million open brackets", hostile ("brackets", juce::String::repeatedString ("[", 1000000)) },
        // A double quote inside single quotes: a scan that knows only double-quoted strings
        // sees the rest as a string and lets the nesting pass.
        { "a double quote in single quotes, then deep nesting", hostile ("quote", "['\"', " + deep + "]") },
        // Closing brackets inside single quotes drive such a scan's depth below zero.
        { "closing brackets in single quotes, then deep nesting",
          hostile ("closing", "{\"ID\": 1, \"Name\": '" + juce::String::repeatedString ("]", 60000) + "', \"x\": " + deep + "}") },
        { "a file too large", hostile ("large", "{\"ID\": 1" + juce::String::repeatedString (" ", (int) JSONFileReader::maximumFileSize) + "}") },
    };
    const auto pipe = temp.child ("pipe/CompensationsBundle.json");
    pipe.getParentDirectory().createDirectory();
    // A FIFO with no writer blocks any reader that opens it. mode 0600 lets only this user open
    // it.
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    cases.push_back ({ "a pipe", pipe });
    const auto device = temp.child ("device/CompensationsBundle.json");
    device.getParentDirectory().createDirectory();
    // The link has the bundle's file name, so a reader that checks only the name would follow it
    // into the endless device.
    ASSERT_EQ (::symlink ("/dev/zero", device.getFullPathName().toRawUTF8()), 0);
    cases.push_back ({ "a link to /dev/zero", device });

    // A stack overflow, a reader blocked on the pipe or one reading /dev/zero without end must
    // fail this test, not end or stop the test program: the readers run in a child.
    const auto readAll = [&] {
        ::alarm (120);
#if ! defined(__SANITIZE_ADDRESS__)
        limitAddressSpaceToCurrentPlus (rlim_t (1) << 30);
#endif
        int failures = 0;
        for (const auto& reader : everyFileReader (binary))
        {
            // The good bundle is checked first so that a reader that refuses every file cannot
            // pass by refusing.
            if (reader.refuses (goodBundle)) // the readers do read a good file
            {
                std::fprintf (stderr, "%s refused a good file\n", reader.name);
                ++failures;
            }
            for (const auto& c : cases)
                if (! reader.refuses (c.file))
                {
                    std::fprintf (stderr, "%s read %s\n", reader.name, c.what);
                    ++failures;
                }
        }
        TemporaryFolder::exitProcess (failures == 0 ? 0 : 1);
    };
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_EXIT (readAll(), ::testing::ExitedWithCode (0), "");
}

TEST_F (DescriptionFileReaders, TextsAndNumbersAsTheWritersStoreThem)
{
    const auto emoji = juce::String (juce::CharPointer_UTF8 ("Cans \xf0\x9f\x8e\xa7"));
    // The test first checks that the framework's writer stores this character as an escaped
    // surrogate pair. The reader must then join the pair back into one character.
    ASSERT_TRUE (juce::JSON::toString (juce::var (emoji)).contains ("\\ud83c\\udfa7")) << "the writer stores an escaped pair";
    struct Case
    {
        const char* what;
        juce::String json;
        juce::String name;
        juce::int64 id;
        float reverbLength;
    };
    const Case cases[] = {
        // The framework's writer stores a character outside the basic plane as an escaped pair.
        { "an emoji as the writer stores it", "{\"ID\": 5, \"Name\": " + juce::JSON::toString (juce::var (emoji)) + ", \"ReverbLength\": 1.5}",
          emoji, 5, 1.5f },
        { "an integer of 20 digits", R"({"ID": 99999999999999999999, "Name": "n"})", "n", 0, 0.0f },
        { "an integer beyond 64 bits", R"({"ID": 9223372036854775808, "Name": "n"})", "n", 0, 0.0f },
        { "the most negative 64-bit integer", R"({"ID": -9223372036854775808, "Name": "n"})", "n", std::numeric_limits<juce::int64>::min(), 0.0f },
        { "a reverb length beyond the float range", R"({"ID": 1, "Name": "n", "ReverbLength": 1e39})", "n", 1, 0.0f },
        { "a reverb length beyond the double range", R"({"ID": 1, "Name": "n", "ReverbLength": -1e400})", "n", 1, 0.0f },
    };
    for (const auto& c : cases)
    {
        const auto file = temp.child ("item/Description.json");
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE (file.replaceWithText (c.json));

        SpaceContentDescription space;
        ASSERT_EQ (parseSpaceDescriptionFile (file, space), 0) << c.what;
        EXPECT_EQ (space.Name, c.name) << c.what;
        EXPECT_EQ (space.ID, c.id) << c.what;
        EXPECT_EQ (space.ReverbLength, c.reverbLength) << c.what;
        EXPECT_FALSE (juce::JSON::toString (spaceDescriptionToVar (space)).contains ("null")) << c.what;

        HeadphonesContentDescription headphones;
        BinauralProfileDescription profile;
        HeadphoneCompensationDescription compensation;
        PlaybackSystemDescription playbackSystem;
        // Every reader gets the same file, and each must read the same Name and ID from it.
        ASSERT_EQ (parseHeadphonesDescriptionFile (file, headphones), 0) << c.what;
        ASSERT_EQ (parseBinauralProfileDescriptionFile (file, profile), 0) << c.what;
        ASSERT_EQ (parseCompensationDescriptionFile (file, compensation), 0) << c.what;
        ASSERT_EQ (parsePlaybackSystemFile (file, playbackSystem), 0) << c.what;
        for (const auto& [name, id] : { std::pair { headphones.Name, headphones.ID }, std::pair { profile.Name, profile.ID },
                                        std::pair { compensation.Name, compensation.ID },
                                        std::pair { playbackSystem.Name, playbackSystem.ID } })
        {
            EXPECT_EQ (name, c.name) << c.what;
            EXPECT_EQ (id, c.id) << c.what;
        }

        // The bundle: the case's object is its only compensation.
        const auto bundleFile = temp.child ("bundle/CompensationsBundle.json");
        bundleFile.getParentDirectory().createDirectory();
        // The bundle's Name goes through juce::JSON::toString so that it is escaped the way the
        // case's own text is.
        ASSERT_TRUE (bundleFile.replaceWithText ("{\"ID\": 7, \"Name\": " + juce::JSON::toString (juce::var (c.name)) + ", \"compensations\": [" + c.json + "]}"));
        juce::var bundleJson;
        ASSERT_TRUE (readJSONFile (bundleFile, bundleJson).wasOk()) << c.what;
        const auto bundle = compensationBundleFromVar (bundleJson);
        EXPECT_EQ (bundle.Name, c.name) << c.what;
        ASSERT_EQ (bundle.compensations.size(), 1u) << c.what;
        // The compensation is keyed by its ID as read, so the key is 0 where the ID was out of
        // range.
        EXPECT_EQ (bundle.compensations.begin()->first, c.id) << c.what;
        EXPECT_EQ (bundle.compensations.begin()->second.Name, c.name) << c.what;
    }
}
