/*
 * Tests the archive installer of VeldhallDCParserDownloader on space, headphones,
 * binaural-profile, compensation and compensation-bundle archives inside a temporary download
 * environment. The fixture builds one downloader over the environment's five kind folders, and its
 * install helper clears the three out-values (installed folder, bundle flag, reason) before each
 * call, so every assertion reads the result of the latest install. The cases cover where an
 * installed item lands and which side's description values it keeps, how a newer version replaces
 * older folders, how entry names, sizes, CRCs, modes, counts and unpack limits lead to refusals,
 * and how incomplete items or undecodable named pictures are refused. Whatever the outcome, a
 * refused install must leave the installed tree unchanged byte for byte, checked with snapshotOf,
 * and must remove the item's download folder.
 */
#include "ArchiveBuilder.h"
#include "DownloadTestEnvironment.h"
#include "ItemArchives.h"
#include "support/ClaimingGif.h"
#include "support/PlainPng.h"
#include "support/RawZip.h"
#include "support/RealTimeGuard.h"

#include "content/CompensationFiles.h"
#include "content/DescriptionConversions.h"
#include "content/DescriptionFileReaders.h"
#include "content/VeldhallDCLoader.h"
#include "content/VeldhallDCParserDownloader.h"
#include "contentfixtures/CompensationsBinWriter.h"
#include "contentfixtures/ContentFixtureWriter.h"
#include "processor/foundation/JSONFileStore.h"
#include "processor/foundation/LogList.h"

#include <algorithm>
#include <functional>
#include <map>

#include <gtest/gtest.h>

namespace
{
/** The fixture space's render data, as installed below its item folder. */
const char* const renderData44100 = "PS1/ENC_VST_44100.bin";

// The defaults Sort 9 and Category 2 differ from the archive-side values 1 and 1 written by
// spaceEntries, so a test can tell which side's value was kept.
SpaceContentDescription spaceRecord (juce::int64 id, int version, juce::int64 sort = 9, int category = 2)
{
    SpaceContentDescription space;
    space.ID = id;
    space.Name = "Hall A";
    space.Version = version;
    space.Sort = sort;
    space.Category = category;
    return space;
}

class InstallArchiveTest : public ::testing::Test
{
protected:
    // The folder of the named kind in the environment's user library.
    juce::File kind (const char* name) const { return environment.library.userKind (name); }

    /** The archive of item `id`, in a download folder of its own. */
    juce::File archiveFor (juce::int64 id) const { return environment.tempRoot.getChildFile ("dl/" + juce::String (id) + "/item.zip"); }

    // The out-values are reset so that a folder or reason left by an earlier call cannot satisfy a
    // later assertion.
    bool install (const juce::File& archive, int kindValue, const ContentDescriptionVariant& record)
    {
        installedFolder = {};
        bundleInstalled = false;
        whyNot = {};
        return manager.installArchive (archive, kindValue, record, installedFolder, bundleInstalled, &whyNot);
    }

    /** The files of a complete space of item 7 below `top`; its description from the archive's
        side at the version. */
    std::vector<ArchiveEntry> spaceEntries (int version, const juce::String& top = "Hall")
    {
        // A complete space for item 7 is written first; its description is then rewritten with
        // archive-side values that differ from spaceRecord's.
        const auto folder = itemarchives::writeCompleteItem (environment.tempRoot.getChildFile ("items"), eDCSpace, 7);
        juce::var description;
        EXPECT_TRUE (readJSONFile (folder.getChildFile ("Description.json"), description).wasOk());
        auto* object = description.getDynamicObject();
        object->setProperty ("Version", version);
        object->setProperty ("Tooltip", "from the archive");
        object->setProperty ("Sort", 1);
        object->setProperty ("Category", 1);
        EXPECT_TRUE (writeJSONFile (folder.getChildFile ("Description.json"), description).wasOk());
        // Archive paths are placed below `top`, "Hall" unless a test asks for another name.
        return itemarchives::entriesOf (folder, top);
    }

    /** A space archive of item 7 at the version, its description from the archive's side. */
    juce::File spaceArchive (int version, std::vector<ArchiveEntry> extra = {})
    {
        auto entries = spaceEntries (version);
        // Extra entries come after the item's files, so an extra entry with an item path is
        // written after the original one.
        entries.insert (entries.end(), extra.begin(), extra.end());
        // Always item 7's download path, so each call overwrites the previous archive there.
        const auto archive = archiveFor (7);
        writeArchive (archive, entries);
        return archive;
    }

    // Gives -1 when the description is missing or does not parse, a version no record in these
    // tests uses.
    static int versionOf (const juce::File& itemFolder)
    {
        SpaceContentDescription stored;
        return parseSpaceDescriptionFile (itemFolder.getChildFile ("Description.json"), stored) == 0 ? stored.Version : -1;
    }

    DownloadTestEnvironment environment;
    // Declared after environment, so the kind folders it reads already exist when members are
    // initialised in declaration order.
    VeldhallDCParserDownloader manager { kind ("Spaces").getFullPathName(), kind ("Headphones").getFullPathName(),
                                         kind ("Compensations").getFullPathName(), kind ("BinauralProfiles").getFullPathName(),
                                         kind ("News").getFullPathName() };
    juce::String installedFolder;
    bool bundleInstalled = false;
    juce::String whyNot;
};
}

TEST_F (InstallArchiveTest, SpaceInstallsWithTheServicesSortAndCategoryItsPicturesAndNoSpeakerFiles)
{
    // Adds a speaker file in a subfolder and an 8 x 6 JPEG under a .jpeg name to the complete
    // space.
    const auto archive = spaceArchive (3, { { "Hall/sub/LeftSpeakers.json", "{}" }, { "Hall/Tile.jpeg", jpegBytes (8, 6) } });

    ASSERT_TRUE (install (archive, eDCSpace, spaceRecord (7, 3)));

    // The folder name joins the ID with the record's name, its space turned into an underscore: 7
    // and "Hall A" give 7_Hall_A.
    const auto folder = kind ("Spaces").getChildFile ("7_Hall_A");
    EXPECT_EQ (installedFolder, folder.getFullPathName());
    SpaceContentDescription stored;
    ASSERT_EQ (parseSpaceDescriptionFile (folder.getChildFile ("Description.json"), stored), 0);
    // Sort and Category come from the service record (9 and 2), while Tooltip comes from the
    // archive's description.
    EXPECT_EQ (stored.Sort, 9);
    EXPECT_EQ (stored.Category, 2);
    EXPECT_EQ (stored.Tooltip, "from the archive");
    EXPECT_TRUE (folder.getChildFile (renderData44100).existsAsFile());
    // The speaker file in the archive is not installed.
    EXPECT_FALSE (folder.getChildFile ("sub/LeftSpeakers.json").exists());

    EXPECT_FALSE (folder.getChildFile ("Tile.jpeg").exists());
    ASSERT_TRUE (folder.getChildFile ("Tile@2x.jpg").existsAsFile());
    const auto half = juce::ImageFileFormat::loadFrom (folder.getChildFile ("Tile.jpg"));
    EXPECT_EQ (half.getWidth(), 4);
    EXPECT_EQ (half.getHeight(), 3);

    EXPECT_FALSE (archive.getParentDirectory().exists()) << "the item's download folder goes";
    // The staging folder next to the kind folders is left empty after a successful install.
    EXPECT_TRUE (kind ("Spaces").getParentDirectory().getChildFile (".Installing").findChildFiles (juce::File::findFilesAndDirectories, false).isEmpty());
}

TEST_F (InstallArchiveTest, ANewVersionReplacesTheFolderWholeAndOlderVersionsGo)
{
    // Version 2 carries Stale.txt, which version 3 lacks, so a merge instead of a replacement
    // would show.
    ASSERT_TRUE (install (spaceArchive (2, { { "Hall/Stale.txt", "only in version 2" } }), eDCSpace, spaceRecord (7, 2)));
    const auto olderName = kind ("Spaces").getChildFile ("7_Old_Name");
    // A copy under another name with the same leading ID stands for an older install of item 7.
    ASSERT_TRUE (kind ("Spaces").getChildFile ("7_Hall_A").copyDirectoryTo (olderName));

    ASSERT_TRUE (install (spaceArchive (3), eDCSpace, spaceRecord (7, 3)));
    const auto folder = kind ("Spaces").getChildFile ("7_Hall_A");
    EXPECT_EQ (versionOf (folder), 3);
    // The folder is replaced whole: nothing of version 2 survives in it.
    EXPECT_FALSE (folder.getChildFile ("Stale.txt").exists());
    // The older-named folder of ID 7 is removed as an older version.
    EXPECT_FALSE (olderName.exists());
}

TEST_F (InstallArchiveTest, AnArchiveWithoutATopLevelFolderFailsAndLeavesNothing)
{
    const auto archive = archiveFor (7);
    // The description sits at the archive's root without a top folder, which alone makes the
    // archive fail.
    writeArchive (archive, { { "Description.json", "{}" } });
    EXPECT_FALSE (install (archive, eDCSpace, spaceRecord (7, 3)));
    EXPECT_FALSE (archive.getParentDirectory().exists());
    // A refused install does not even create the kind folder.
    EXPECT_FALSE (kind ("Spaces").exists());
}

TEST_F (InstallArchiveTest, ArchivesReachingOutsideTheUnpackFolderFailWithNothingWritten)
{
    const auto linkOnDisk = environment.tempRoot.getChildFile ("link");
    // The link points at a system file outside the test tree, so an extracted link or a write
    // through it would land outside the unpack folder.
    ASSERT_TRUE (juce::File ("/etc/passwd").createSymbolicLink (linkOnDisk, true));
    // Recorded so that the /etc/x check at the end is made only when the file did not exist before
    // the test.
    const bool etcHadX = juce::File ("/etc/x").exists();

    // Each entry reaches outside the unpack folder in its own way: a link on disk, a parent climb,
    // an absolute path, backslash climbs, a tilde and a climb out through the top folder.
    const ArchiveEntry hostile[] = {
        { "Hall/link", "", linkOnDisk },
        { "../x", "escaped" },
        { "/etc/x", "escaped" },
        { "..\\..\\x", "escaped" },
        { "~/x", "escaped" },
        { "Hall/../../x", "escaped" },
    };
    for (const auto& entry : hostile)
    {
        const auto archive = archiveFor (7);
        // Each archive holds a valid description plus one listed entry, so any refusal can only
        // come from that entry.
        writeArchive (archive, { { "Hall/Description.json", jsonText (spaceDescriptionToVar (spaceRecord (7, 3))) }, entry });
        EXPECT_FALSE (install (archive, eDCSpace, spaceRecord (7, 3))) << entry.path;
        EXPECT_FALSE (archive.getParentDirectory().exists()) << entry.path;
        // The places an escaping "x" could land: beside the download folder, in the temp root and
        // in the fake home.
        EXPECT_FALSE (archive.getParentDirectory().getSiblingFile ("x").exists()) << entry.path;
        EXPECT_FALSE (environment.tempRoot.getChildFile ("x").exists()) << entry.path;
        EXPECT_FALSE (environment.library.home.getChildFile ("x").exists()) << entry.path;
        EXPECT_FALSE (kind ("Spaces").exists()) << entry.path;
    }
    if (! etcHadX)
    {
        EXPECT_FALSE (juce::File ("/etc/x").exists());
    }
}

// ---- Archives from outside ----

namespace
{
using testsupport::RawZipEntry;

/** Every file and folder below the folder, with the bytes of each file. */
std::map<juce::String, std::string> snapshotOf (const juce::File& folder)
{
    std::map<juce::String, std::string> entries;
    // Links are not followed, so a link in the tree does not pull the files of its target into the
    // snapshot.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories, juce::File::FollowSymlinks::no))
    {
        const auto& file = entry.getFile();
        entries[file.getRelativePathFrom (folder)] = entry.isDirectory() ? std::string ("<folder>") : bytesOf (file);
    }
    return entries;
}

void writeBytes (const juce::File& file, const std::string& bytes)
{
    // The parent is created so a file can be written into a download folder that does not exist
    // yet.
    file.getParentDirectory().createDirectory();
    file.replaceWithData (bytes.data(), bytes.size());
}

std::vector<RawZipEntry> rawEntries (const std::vector<ArchiveEntry>& entries, bool deflate = false)
{
    std::vector<RawZipEntry> raw;
    for (const auto& entry : entries)
        raw.emplace_back (entry.path.toStdString(), entry.bytes, deflate);
    return raw;
}
}

TEST_F (InstallArchiveTest, HostileArchivesAreRefusedWithNothingWrittenAndTheInstalledVersionKept)
{
    // The fake home holds what such archives overwrote before: $HOME is this folder.
    const auto home = environment.library.home;
    // Seeded files and a folder in the fake home give the snapshot content that any write escaping
    // the unpack folder would change.
    writeBytes (home.getChildFile (".bashrc"), "# the user's own");
    writeBytes (home.getChildFile (".ssh/authorized_keys"), "ssh-ed25519 AAAA user");
    ASSERT_TRUE (home.getChildFile (".config/autostart").createDirectory().wasOk());
    // Version 2 is installed first, so every refused case below must leave it in place.
    ASSERT_TRUE (install (spaceArchive (2), eDCSpace, spaceRecord (7, 2)));
    // The limits match the expected messages: at most 8 entries, 1048576 bytes per entry and
    // 2097152 bytes in all.
    manager.setUnpackLimitsForTesting ({ 8, 1024 * 1024, 2 * 1024 * 1024 });
    // Taken after the first install and the limit change, so only the refused installs are
    // compared against it.
    const auto before = snapshotOf (home);

    const RawZipEntry description { "Hall A/Description.json", jsonText (spaceDescriptionToVar (spaceRecord (7, 3))) };
    const auto zeros = [] (size_t size) { return std::string (size, '\0'); };
    // 4 MiB of zeros, deflated, while the header declares 1000 bytes; unpacking must stop once
    // more than 1000 bytes come out.
    RawZipEntry lyingBomb { "Hall A/Room_44100.bin", zeros (4 * 1024 * 1024), true };
    lyingBomb.declaredSize = 1000;
    RawZipEntry flipped { "Hall A/Room_44100.bin", "render data" };
    // The CRC is computed over other bytes, so the stored CRC cannot match the unpacked "render
    // data".
    flipped.crc = testsupport::crcOf ("render dbta"); // a payload byte changed in transit, no MD5 sent
    RawZipEntry overstated { "Hall A/Room_44100.bin", "render data", true };
    // "render data" is 11 bytes, one fewer than the declared 12.
    overstated.declaredSize = 12;
    RawZipEntry stored { "Hall A/Room_44100.bin", "render data" };
    // Same 11 bytes unpacked against 12 declared, but stored rather than deflated, which the
    // expected message reports as two sizes.
    stored.declaredSize = 12;
    RawZipEntry link { "Hall A/link", home.getChildFile (".bashrc").getFullPathName().toStdString() };
    // The case list names this mode's entry "a link"; its data is the path of the seeded .bashrc.
    link.unixMode = 0120777;
    RawZipEntry device { "Hall A/tty", "" };
    device.unixMode = 0020644;
    RawZipEntry encrypted { "Hall A/a", "x" };
    // The case list names the entries with this flag and this method "encrypted" and "an unknown
    // method".
    encrypted.flags = 1;
    RawZipEntry unknownMethod { "Hall A/a", "x" };
    unknownMethod.method = 12;
    RawZipEntry shared { "Hall A/a", zeros (1000), true };
    // with() puts the description at index 0, so index 1 is "Hall A/a", whose 1000 zeros this
    // entry shares.
    shared.sharesBytesOf = 1;
    std::vector<RawZipEntry> many { description };
    // The description plus 8 entries make 9, one past the limit of 8.
    for (int i = 0; i < 8; ++i)
        many.push_back ({ "Hall A/" + std::to_string (i), "x" });
    // A valid version-3 archive: it is cut in half for one case and installed whole at the end.
    const auto valid = testsupport::rawZip (rawEntries (spaceEntries (3, "Hall A")));

    struct Case
    {
        const char* what;
        std::string archive;
        const char* reason;
    };
    // The description comes first, so a case's only fault is the entries it adds.
    const auto with = [&description] (std::vector<RawZipEntry> entries) {
        entries.insert (entries.begin(), description);
        return testsupport::rawZip (entries);
    };
    const auto unsafe = "The archive holds an entry whose name is not a safe path";
    const Case cases[] = {
        { "a folder named ~", with ({ { "Hall A/~/.bashrc", "evil" } }), unsafe },
        { "~ further down", with ({ { "Hall A/PS1/~/.config/autostart/x.desktop", "evil" } }), unsafe },
        { "another user's home", with ({ { "Hall A/~root/x", "evil" } }), unsafe },
        { "..", with ({ { "Hall A/../../x", "evil" } }), unsafe },
        { "an absolute path", with ({ { home.getChildFile ("x").getFullPathName().toStdString(), "evil" } }), unsafe },
        { "a drive", with ({ { "C:/x", "evil" } }), unsafe },
        { "backslashes", with ({ { "Hall A\\..\\..\\x", "evil" } }), unsafe },
        { "an empty component", with ({ { "Hall A//x", "evil" } }), unsafe },
        { "a folder in Latin-1", with ({ { "\xc9glise/x", "data" } }), unsafe },
        { "overlong dots", with ({ { "Hall A/\xc0\xae\xc0\xae/x", "evil" } }), unsafe },
        { "a control character", with ({ { "Hall A/a\x01", "x" } }), unsafe },
        { "a link", with ({ link }), "The archive holds the entry \"Hall A/link\" as a link or another special file" },
        { "a device", with ({ device }), "as a link or another special file" },
        { "a flipped byte", with ({ flipped }), "The archive's entry Hall A/Room_44100.bin is damaged (its CRC-32 differs)" },
        { "a size beyond its data", with ({ overstated }), "holds less than its declared 12 bytes" },
        { "a stored size beyond its data", with ({ stored }), "stored with two sizes" },
        { "a bomb that declares little", with ({ lyingBomb }), "holds more than its declared 1000 bytes" },
        { "a bomb that declares much", with ({ { "Hall A/Room_44100.bin", zeros (1024 * 1024 + 1), true } }), "larger than 1048576 bytes" },
        { "more in all than allowed", with ({ { "Hall A/a", zeros (800000), true }, { "Hall A/b", zeros (800000), true }, { "Hall A/c", zeros (800000), true } }),
          "The archive holds more than 2097152 bytes in all" },
        { "entries sharing one stream", with ({ { "Hall A/a", zeros (1000), true }, shared }), "The archive holds entries that share their bytes" },
        { "an encrypted entry", with ({ encrypted }), "encrypted" },
        { "an unknown method", with ({ unknownMethod }), "compressed in an unknown way" },
        { "too many entries", testsupport::rawZip (many), "The archive holds more than 8 entries" },
        { "a folder with data", with ({ { "Hall A/d/", "x" } }), "as a folder with data" },
        { "one name twice", with ({ { "Hall A/a", "1" }, { "Hall A/a", "2" } }), "The archive holds two entries of the name a" },
        { "a file and a folder of one name", with ({ { "Hall A/a", "1" }, { "Hall A/a/b", "2" } }), "both a file and a folder" },
        { "no archive", "PK\x03\x04 not an archive", "The archive holds no end record" },
        { "half an archive", valid.substr (0, valid.size() / 2), "The archive holds no end record" },
    };

    // Each case writes its bytes to item 7's download path and must be refused with no change to
    // the home tree and its reason in the log.
    for (const auto& c : cases)
    {
        // Cleared per case so the reason found in the log belongs to this case.
        LogList::clear();
        const auto archive = archiveFor (7);
        writeBytes (archive, c.archive);
        EXPECT_FALSE (install (archive, eDCSpace, spaceRecord (7, 3))) << c.what;
        EXPECT_TRUE (snapshotOf (home) == before) << c.what;
        EXPECT_FALSE (archive.getParentDirectory().exists()) << c.what << ": no partial files";
        const auto logged = LogList::getMessages().joinIntoString ("\n");
        EXPECT_TRUE (logged.contains (c.reason)) << c.what << ": " << logged;
    }
    // After every refusal, version 2 is still the installed space.
    EXPECT_EQ (versionOf (kind ("Spaces").getChildFile ("7_Hall_A")), 2);

    // The same archive without its hostile entry installs.
    writeBytes (archiveFor (7), valid);
    EXPECT_TRUE (install (archiveFor (7), eDCSpace, spaceRecord (7, 3)));
}

TEST_F (InstallArchiveTest, DeflatedEntriesFoldersAndUnicodeNamesUnpackAsDeclared)
{
    const auto data = patternBytes (300000);
    RawZipEntry folder { "Hall A/empty/", "" };
    folder.unixMode = 040755;
    const auto archive = archiveFor (7);
    // The complete item is deflated too, so deflated entries unpack to their declared bytes.
    auto entries = rawEntries (spaceEntries (3, "Hall A"), true);
    // A folder entry, a UTF-8 folder name holding 300000 bytes, a name with a backslash separator
    // and a colon past the start of the name.
    entries.insert (entries.end(), { folder,
                                     { "Hall A/\xc3\x89glise/Room_44100.bin", data, true },
                                     { "Hall A\\Stored.bin", "stored bytes" },
                                     { "Hall A/Take: 2.bin", "a colon makes a drive only at the start" } });
    writeBytes (archive, testsupport::rawZip (entries));
    ASSERT_TRUE (install (archive, eDCSpace, spaceRecord (7, 3)));
    const auto installed = kind ("Spaces").getChildFile ("7_Hall_A");
    EXPECT_EQ (bytesOf (installed.getChildFile (juce::String (juce::CharPointer_UTF8 ("\xc3\x89glise/Room_44100.bin")))), data);
    // The backslash acts as a separator: "Hall A\Stored.bin" lands as Stored.bin in the item
    // folder.
    EXPECT_EQ (bytesOf (installed.getChildFile ("Stored.bin")), "stored bytes");
    EXPECT_TRUE (installed.getChildFile ("Take: 2.bin").existsAsFile());
    EXPECT_TRUE (installed.getChildFile ("empty").isDirectory());
    EXPECT_EQ (versionOf (installed), 3);
}

TEST_F (InstallArchiveTest, EveryInstallationEndsWithOneFolderOfTheItemThatLoads)
{
    // The service offers version 3; the archive's own description may say otherwise.
    struct Case
    {
        const char* what;
        // Cases cover an archive description whose Version equals, lies below or above the
        // service's 3, has none, or does not parse.
        juce::String descriptionVersion; // the JSON value, or empty for none
        bool refused = false;
    };
    const Case cases[] = {
        { "equal", "3" }, { "lower", "1" }, { "higher", "5" }, { "missing", "" }, { "refused", "", true },
    };

    testsupport::TemporaryFolder sources;
    ContentFixtureWriter::Space space;
    space.id = 7;
    space.name = "Hall A";
    // The source item is written once; each archive is built from it with only its description
    // changed.
    const auto source = ContentFixtureWriter::writeSpace (sources.get(), space);
    const auto archiveWith = [&] (const Case& c) {
        juce::var description;
        EXPECT_TRUE (readJSONFile (source.getChildFile ("Description.json"), description).wasOk());
        // Version is removed first so the "missing" case leaves none; a given value is set as an
        // integer.
        description.getDynamicObject()->removeProperty ("Version");
        if (c.descriptionVersion.isNotEmpty())
            description.getDynamicObject()->setProperty ("Version", c.descriptionVersion.getIntValue());
        std::vector<ArchiveEntry> entries;
        for (const auto& file : source.findChildFiles (juce::File::findFiles, true))
            if (file.getFileName() != "Description.json")
                entries.push_back ({ "Hall A/" + file.getRelativePathFrom (source), bytesOf (file) });
        // Every other file of the source is copied unchanged; only the description differs per
        // case.
        entries.push_back ({ "Hall A/Description.json", c.refused ? std::string ("not JSON") : jsonText (description) });
        writeArchive (archiveFor (7), entries);
        return archiveFor (7);
    };
    // Lists the ID-7 folders of the Spaces kind folder by their leading "7".
    const auto itemFolders = [this] {
        juce::StringArray names;
        for (const auto& folder : kind ("Spaces").findChildFiles (juce::File::findDirectories, false))
            if (folder.getFileName().startsWith ("7"))
                names.add (folder.getFileName());
        return names;
    };

    // Each case runs twice: over the same folder name and over an older name of item 7.
    for (const bool reinstall : { false, true })
        for (const auto& c : cases)
        {
            const auto trace = juce::String (c.what) + (reinstall ? ", re-installed" : ", over version 2 under an older name");
            // Each pass starts without any installed space.
            kind ("Spaces").deleteRecursively();
            // Installed before: version 3 under today's name, or version 2 under an older one.
            ASSERT_TRUE (install (archiveWith ({ "earlier", "3" }), eDCSpace, spaceRecord (7, 3))) << trace;
            const auto earlier = kind ("Spaces").getChildFile (reinstall ? "7_Hall_A" : "7_Old_Name");
            if (! reinstall)
            {
                // Moving the folder puts item 7 under a name other than the one the record gives.
                ASSERT_TRUE (kind ("Spaces").getChildFile ("7_Hall_A").moveFileTo (earlier)) << trace;
            }

            // Every case installs except the one whose description does not parse.
            EXPECT_EQ (install (archiveWith (c), eDCSpace, spaceRecord (7, 3)), ! c.refused) << trace;
            const auto expected = c.refused ? earlier.getFileName() : juce::String ("7_Hall_A");
            // Exactly one folder of item 7 remains: the new one, or on refusal the earlier one
            // under its earlier name.
            EXPECT_EQ (itemFolders(), juce::StringArray (expected)) << trace;

            VeldhallDCLoader library (nullptr);
            EXPECT_TRUE (library.loadSpaceItem (kind ("Spaces").getChildFile (expected), false)) << trace;
            ASSERT_NE (library.getSpace (7), nullptr) << trace;
            // Whatever the archive's description said, the loaded Version is 3, the service
            // record's.
            EXPECT_EQ (library.getSpace (7)->Version, 3) << trace << ": the preview pass keeps what it finds at the service's version";
        }
}

TEST_F (InstallArchiveTest, AnEntryWhoseUnpackedSizeDiffersFromTheArchiveFails)
{
    const auto archive = spaceArchive (3);
    // Changes the size the archive declares for the render data so that the unpacked bytes differ
    // from it.
    overstateEntrySize (archive, juce::String ("Hall/") + renderData44100);
    EXPECT_FALSE (install (archive, eDCSpace, spaceRecord (7, 3)));
    EXPECT_FALSE (archive.getParentDirectory().exists());
    EXPECT_FALSE (kind ("Spaces").exists());
}

TEST_F (InstallArchiveTest, SpacesAndHeadphonesNeedTheArchivesDescription)
{
    HeadphonesContentDescription headphones;
    headphones.ID = 5;
    headphones.Name = "Cans";
    headphones.Version = 1;
    // No description, one that is not JSON and a JSON array instead of an object: none of them
    // gives a usable description.
    for (const auto& description : { std::string(), std::string ("not json"), std::string ("[1, 2]") })
    {
        const auto archive = archiveFor (5);
        std::vector<ArchiveEntry> entries { { "Cans/ENC_44100.wav", "audio" } };
        if (! description.empty())
            entries.push_back ({ "Cans/Description.json", description });
        writeArchive (archive, entries);
        EXPECT_FALSE (install (archive, eDCHeadphones, headphones)) << description;
        EXPECT_FALSE (kind ("Headphones").exists()) << description;
    }
}

TEST_F (InstallArchiveTest, AFailedStagingCopyKeepsTheInstalledVersion)
{
    ASSERT_TRUE (install (spaceArchive (2), eDCSpace, spaceRecord (7, 2)));
    // A regular file where the staging folder belongs: the copy cannot start (CI runs as root,
    // so permissions would not stop it).
    const auto staging = kind ("Spaces").getParentDirectory().getChildFile (".Installing");
    // The staging folder is cleared and replaced by a file of the same name.
    ASSERT_TRUE (staging.deleteRecursively());
    ASSERT_TRUE (staging.replaceWithText ("in the way"));

    EXPECT_FALSE (install (spaceArchive (3), eDCSpace, spaceRecord (7, 3)));
    // The failed install leaves version 2 with its render data in place.
    EXPECT_EQ (versionOf (kind ("Spaces").getChildFile ("7_Hall_A")), 2);
    EXPECT_TRUE (kind ("Spaces").getChildFile ("7_Hall_A").getChildFile (renderData44100).existsAsFile());
}

TEST_F (InstallArchiveTest, RefusedRecords)
{
    struct Case
    {
        const char* what;
        int kind;
        ContentDescriptionVariant record;
    };
    // ID 0, a negative ID, a space record under the headphones kind and a news kind are each
    // refused before anything is written.
    const Case cases[] = {
        { "ID 0", eDCSpace, spaceRecord (0, 3) },
        { "negative ID", eDCSpace, spaceRecord (-7, 3) },
        { "record of another kind", eDCHeadphones, spaceRecord (7, 3) },
        { "unknown kind", eDCNews, NewsDescription() },
    };
    for (const auto& c : cases)
    {
        EXPECT_FALSE (install (spaceArchive (3), c.kind, c.record)) << c.what;
        EXPECT_FALSE (kind ("Spaces").exists()) << c.what;
        EXPECT_FALSE (kind ("Headphones").exists()) << c.what;
    }
}

TEST_F (InstallArchiveTest, CompensationsAndProfilesGetTheirDescriptionFromTheService)
{
    HeadphoneCompensationDescription compensation;
    compensation.ID = 12;
    compensation.Version = 4;
    compensation.Brand = "Acme";
    compensation.Name = "Model 1";
    compensation.BinFileBaseName = itemarchives::compensationBase;
    compensation.zipFileLink = "https://cdn.example.test/c.zip";
    auto archive = archiveFor (12);
    const auto items = environment.tempRoot.getChildFile ("items");
    // The archive's own description is written with "from the archive", yet the stored one must
    // carry the service's name and version.
    writeArchive (archive, itemarchives::entriesOf (itemarchives::writeCompleteItem (items, eDCCompensation, 12, "from the archive"), "C"));
    ASSERT_TRUE (install (archive, eDCCompensation, compensation));
    // The compensation folder joins ID, brand and name: 12, Acme and "Model 1" give
    // 12_Acme_Model_1.
    EXPECT_EQ (installedFolder, kind ("Compensations").getChildFile ("12_Acme_Model_1").getFullPathName());
    HeadphoneCompensationDescription storedCompensation;
    ASSERT_EQ (parseCompensationDescriptionFile (juce::File (installedFolder).getChildFile ("Description.json"), storedCompensation), 0);
    EXPECT_EQ (storedCompensation.Name, "Model 1");
    EXPECT_EQ (storedCompensation.Version, 4);

    BinauralProfileDescription profile;
    profile.ID = 3;
    profile.Version = 2;
    profile.Name = "My Ears";
    profile.BinFileBaseName = itemarchives::profileBase;
    profile.zipFileLink = "https://cdn.example.test/p.zip";
    archive = archiveFor (3);
    writeArchive (archive, itemarchives::entriesOf (itemarchives::writeCompleteItem (items, eDCBinauralProfile, 3), "P"));
    ASSERT_TRUE (install (archive, eDCBinauralProfile, profile));
    EXPECT_EQ (installedFolder, kind ("BinauralProfiles").getChildFile ("3_My_Ears").getFullPathName());
    juce::var storedProfile;
    ASSERT_TRUE (readJSONFile (juce::File (installedFolder).getChildFile ("Description.json"), storedProfile).wasOk());
    EXPECT_EQ (storedProfile["Name"].toString(), "My Ears");
    // The download link of the service record is not kept in the stored description.
    EXPECT_EQ (storedProfile["zipFileLink"].toString(), "");
}

TEST_F (InstallArchiveTest, DeletingOlderVersionsMatchesTheLeadingNumberAndKeepsNewerOnes)
{
    const auto spaces = kind ("Spaces");
    const auto makeItem = [&spaces] (const char* name, int version) {
        const auto folder = spaces.getChildFile (name);
        folder.createDirectory();
        // A negative version writes no description, so the folder stands for an item of unknown
        // version.
        if (version >= 0)
            writeJSONFile (folder.getChildFile ("Description.json"), spaceDescriptionToVar (spaceRecord (7, version)));
        return folder;
    };
    const auto old = makeItem ("7_Old_Name", 2);
    const auto bare = makeItem ("7", -1);
    const auto other = makeItem ("70_Other", 1);
    const auto same = makeItem ("7_Same", 3);
    const auto newer = makeItem ("7_Newer", 4);
    const auto noDigits = makeItem ("Loose", -1);

    // For ID 7 and version 3: 7_Old_Name at 2 and the bare "7" without a description go; 70_Other
    // stays because its leading number is 70; 7_Same at 3 and 7_Newer at 4 stay.
    EXPECT_TRUE (manager.deleteOlderItemVersions (spaces, eDCSpace, 7, 3));
    EXPECT_FALSE (old.exists());
    EXPECT_FALSE (bare.exists());
    EXPECT_TRUE (other.exists());
    EXPECT_TRUE (same.exists());
    EXPECT_TRUE (newer.exists());

    // ID 0 would match every folder name without leading digits.
    EXPECT_FALSE (manager.deleteOlderItemVersions (spaces, eDCSpace, 0, 3));
    EXPECT_TRUE (noDigits.exists());
}

TEST_F (InstallArchiveTest, WritingAnItemDescriptionSetsSortAndCategoryOnly)
{
    const auto file = environment.tempRoot.getChildFile ("Description.json");
    // For a space record only Sort and Category are written, so the file holds exactly two
    // properties: 11 and 4 here.
    manager.writeItemDescription (file, spaceRecord (7, 3, 11, 4));
    juce::var written;
    ASSERT_TRUE (readJSONFile (file, written).wasOk());
    EXPECT_EQ (written.getDynamicObject()->getProperties().size(), 2);
    EXPECT_EQ (static_cast<juce::int64> (written["Sort"]), 11);
    EXPECT_EQ (static_cast<int> (written["Category"]), 4);

    // An existing file with keys b then a.
    file.replaceWithText ("{\"b\":1,\"a\":2}");
    manager.writeItemDescription (file, NewsDescription());
    // For a news record the existing properties are kept and written back in key order; whitespace
    // is removed before comparing.
    EXPECT_EQ (file.loadFileAsString().removeCharacters (" \n\r\t"), "{\"a\":2,\"b\":1}");
}

// ---- The compensation bundle ----

namespace
{
HeadphoneCompensationBundleDescription bundleRecord (juce::int64 version)
{
    HeadphoneCompensationBundleDescription bundle;
    // The bundle is always ID 1; only its version varies between tests.
    bundle.ID = 1;
    bundle.Version = version;
    bundle.Name = "Bundle";
    bundle.zipFileLink = "https://cdn.example.test/bundle.zip";
    return bundle;
}

/** A bundle archive listing the IDs, its binary readable unless `corrupt`. */
void writeBundleArchive (const juce::File& archive, const std::vector<juce::uint32>& ids, bool corrupt = false)
{
    CompensationsBinWriter::File bin;
    // A changed header text makes the binary unreadable while the list stays valid.
    if (corrupt)
        bin.headerText = "compensationX";
    for (const auto id : ids)
        bin.records.push_back (CompensationsBinWriter::makeRecord (id, 8));
    const auto bytes = CompensationsBinWriter::makeBytes (bin);
    juce::Array<juce::var> list;
    // A JSON list entry for each ID, so the list and the binary name the same compensations.
    for (const auto id : ids)
    {
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("id", juce::int64 (id));
        entry->setProperty ("version", 1);
        entry->setProperty ("name", "Model " + juce::String (id));
        entry->setProperty ("brand", "Brand");
        entry->setProperty ("binFileBaseName", "COMP");
        list.add (juce::var (entry));
    }
    // Both files sit below a "Bundle" top folder in the archive.
    writeArchive (archive, { { "Bundle/compensations.json", jsonText (list) }, { "Bundle/compensations.bin", std::string (static_cast<const char*> (bytes.getData()), bytes.getSize()) } });
}
}

TEST_F (InstallArchiveTest, ANewerBundleReplacesThePairAndTheSingleCompensations)
{
    const auto folder = kind ("Compensations");
    // The stored pair lists ID 1, and a single compensation folder stands beside it.
    writeCompensationBundle (folder, { 1 });
    folder.getChildFile ("12_Acme_Single").createDirectory();

    // A newer bundle at version 2 lists IDs 2 and 3.
    writeBundleArchive (archiveFor (1), { 2, 3 });
    ASSERT_TRUE (install (archiveFor (1), eDCCompensationBundle, bundleRecord (2)));
    EXPECT_TRUE (bundleInstalled);
    // A bundle's installed folder is the Compensations kind folder itself.
    EXPECT_EQ (installedFolder, folder.getFullPathName());
    // Installing the newer bundle removes the single compensation folder.
    EXPECT_FALSE (folder.getChildFile ("12_Acme_Single").exists());

    CompensationEntryMap entries;
    ASSERT_TRUE (readCompensationsFile (folder.getChildFile ("compensations.bin").getFullPathName(),
                                        folder.getChildFile ("CompensationsBundle.json").getFullPathName(), entries));
    EXPECT_EQ (entries.size(), 2u);
    EXPECT_EQ (entries.count (2), 1u);
    juce::var stored;
    ASSERT_TRUE (readJSONFile (folder.getChildFile ("CompensationsBundle.json"), stored).wasOk());
    EXPECT_EQ (stored["zipFileLink"].toString(), "");
    // The ".*" pattern finds names starting with a dot: no temporary file is left in the kind
    // folder.
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, ".*").size(), 0) << "no temporary file is left";
}

TEST_F (InstallArchiveTest, ABundleThatIsNotNewerOrDoesNotReadKeepsTheStoredPair)
{
    const auto folder = kind ("Compensations");
    // The stored pair and the single compensation folder are recorded so that each case can be
    // compared against them.
    writeCompensationBundle (folder, { 1 }); // version 1
    folder.getChildFile ("12_Acme_Single").createDirectory();
    const auto storedBin = folder.getChildFile ("compensations.bin").loadFileAsString();
    const auto storedJson = folder.getChildFile ("CompensationsBundle.json").loadFileAsString();

    struct Case
    {
        const char* what;
        juce::int64 version;
        bool corrupt;
        bool outcome;
    };
    // The same version counts as success with nothing installed; an unreadable binary at a newer
    // version fails; both keep the stored pair.
    for (const auto& c : { Case { "same version", 1, false, true }, Case { "unreadable binary", 2, true, false } })
    {
        writeBundleArchive (archiveFor (1), { 2 }, c.corrupt);
        EXPECT_EQ (install (archiveFor (1), eDCCompensationBundle, bundleRecord (c.version)), c.outcome) << c.what;
        EXPECT_FALSE (bundleInstalled) << c.what;
        EXPECT_EQ (folder.getChildFile ("compensations.bin").loadFileAsString(), storedBin) << c.what;
        EXPECT_EQ (folder.getChildFile ("CompensationsBundle.json").loadFileAsString(), storedJson) << c.what;
        EXPECT_TRUE (folder.getChildFile ("12_Acme_Single").isDirectory()) << c.what;
        EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, ".*").size(), 0) << c.what;
    }
}

// ---- An archive must carry the whole item before it replaces one ----

namespace
{
/** A bundle as its archive carries it: the list and the binary, readable unless `corrupt`. */
juce::File writeBundleFolder (const juce::File& scratch, bool corrupt = false)
{
    const auto folder = scratch.getChildFile ("bundle");
    // Deleted first so each call starts from an empty folder.
    folder.deleteRecursively();
    folder.createDirectory();
    CompensationsBinWriter::File bin;
    if (corrupt)
        bin.headerText = "compensationX";
    // One record for ID 2, matching the single list entry written next.
    bin.records.push_back (CompensationsBinWriter::makeRecord (2, 8));
    CompensationsBinWriter::write (folder.getChildFile ("compensations.bin"), bin);
    folder.getChildFile ("compensations.json")
        .replaceWithText (R"([{"id":2,"version":1,"name":"Model 2","brand":"Brand","binFileBaseName":"COMP"}])");
    return folder;
}

void flipLastByte (const juce::File& file)
{
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes) && bytes.getSize() > 0) << file.getFullPathName();
    // XOR with a nonzero mask always changes the byte, so the file's checksum or CRC no longer
    // matches.
    bytes[bytes.getSize() - 1] = char (bytes[bytes.getSize() - 1] ^ 0x5a);
    // An ASSERT in this void helper returns only from the helper; the calling test carries on
    // after a failure.
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
}
}

TEST_F (InstallArchiveTest, AnArchiveWithoutTheWholeItemFailsWithItsReasonAndTheInstalledItemStaysByteForByte)
{
    const auto items = environment.tempRoot.getChildFile ("items");

    HeadphonesContentDescription headphones;
    headphones.ID = 7;
    headphones.Name = "Hall A";
    BinauralProfileDescription profile;
    profile.ID = 7;
    profile.Name = "Hall A";
    profile.BinFileBaseName = itemarchives::profileBase;
    HeadphoneCompensationDescription compensation;
    compensation.ID = 7;
    compensation.Brand = "Acme";
    compensation.Name = "Hall A";
    compensation.BinFileBaseName = itemarchives::compensationBase;
    HeadphoneCompensationBundleDescription bundle;
    bundle.ID = 1;
    bundle.Name = "Bundle";

    // Each kind names its record factory, its complete-item writer and the 48000 file that the
    // damages remove or spoil.
    struct Kind
    {
        const char* name;
        int kind;
        const char* kindFolder;
        std::function<ContentDescriptionVariant (int version)> record;
        std::function<juce::File()> writeComplete; // the item's folder as its archive carries it
        const char* file48000; // below the item's folder
    };
    const Kind kinds[] = {
        { "space", eDCSpace, "Spaces", [] (int v) { return ContentDescriptionVariant (spaceRecord (7, v)); },
          [&] { return itemarchives::writeCompleteItem (items, eDCSpace, 7); }, "PS1/ENC_VST_48000.bin" },
        { "headphones", eDCHeadphones, "Headphones",
          [&] (int v) {
              auto record = headphones;
              record.Version = v;
              return ContentDescriptionVariant (record);
          },
          [&] { return itemarchives::writeCompleteItem (items, eDCHeadphones, 7); }, "ENC_VST_48000.wav" },
        { "profile", eDCBinauralProfile, "BinauralProfiles",
          [&] (int v) {
              auto record = profile;
              record.Version = v;
              return ContentDescriptionVariant (record);
          },
          [&] { return itemarchives::writeCompleteItem (items, eDCBinauralProfile, 7); }, "DEC_48000.bin" },
        { "compensation", eDCCompensation, "Compensations",
          [&] (int v) {
              auto record = compensation;
              record.Version = v;
              return ContentDescriptionVariant (record);
          },
          [&] { return itemarchives::writeCompleteItem (items, eDCCompensation, 7); }, "COMP_48000.wav" },
        { "bundle", eDCCompensationBundle, "Compensations",
          [&] (int v) {
              auto record = bundle;
              record.Version = v;
              return ContentDescriptionVariant (record);
          },
          [&] { return writeBundleFolder (items); }, "compensations.json" },
    };

    // An archive with only an empty top folder, one whose 48000 data does not read, and one that
    // lacks that data.
    enum Damage
    {
        onlyAnEmptyFolder,
        dataRefused,
        dataMissing,
    };
    struct Case
    {
        const char* kind;
        Damage damage;
        const char* reason;
    };
    // Profiles and compensations with only an empty folder fail on their first data file, not on
    // the description, because their description comes from the service.
    const Case cases[] = {
        { "space", onlyAnEmptyFolder, "The archive holds no readable description of the item" },
        { "space", dataRefused, "The archive's render data PS1/ENC_VST_48000.bin is damaged (its CRC-32 differs)" },
        { "space", dataMissing, "The archive lacks the render data PS1/ENC_VST_48000.bin" },
        { "headphones", onlyAnEmptyFolder, "The archive holds no readable description of the item" },
        { "headphones", dataRefused, "The archive's impulse response ENC_VST_48000.wav does not read" },
        { "headphones", dataMissing, "The archive lacks the impulse response ENC_VST_48000.wav" },
        { "profile", onlyAnEmptyFolder, "The archive lacks the render data DEC_44100.bin" },
        { "profile", dataRefused, "The archive's render data DEC_48000.bin is damaged (its CRC-32 differs)" },
        { "profile", dataMissing, "The archive lacks the render data DEC_48000.bin" },
        { "compensation", onlyAnEmptyFolder, "The archive lacks the impulse response COMP_44100.wav" },
        { "compensation", dataRefused, "The archive's impulse response COMP_48000.wav does not read" },
        { "compensation", dataMissing, "The archive lacks the impulse response COMP_48000.wav" },
        { "bundle", onlyAnEmptyFolder, "The archive lacks compensations.bin" },
        { "bundle", dataRefused, "The archive's compensations.bin does not read" },
        { "bundle", dataMissing, "The archive's compensations.json lists no compensation" },
    };

    for (const auto& c : cases)
    {
        // Every kind named in the cases is in the table, so the found iterator is always
        // dereferenceable.
        const auto& k = *std::find_if (std::begin (kinds), std::end (kinds), [&c] (const Kind& k) { return juce::String (k.name) == c.kind; });
        const auto trace = juce::String (c.kind) + ", " + juce::String (c.reason);
        // The whole user library is deleted so each case starts without any installed item.
        kind ("Spaces").getParentDirectory().deleteRecursively();

        // Version 2 installed from a complete archive (a bundle: its pair as the library keeps it).
        if (k.kind == eDCCompensationBundle)
        {
            // A bundle's stored pair is written directly rather than installed from an archive.
            writeCompensationBundle (kind ("Compensations"), { 1 });
            kind ("Compensations").getChildFile ("12_Acme_Single").createDirectory();
        }
        else
        {
            writeArchive (archiveFor (7), itemarchives::entriesOf (k.writeComplete(), "Item"));
            ASSERT_TRUE (install (archiveFor (7), k.kind, k.record (2))) << trace << ": " << whyNot;
        }
        const auto before = snapshotOf (kind (k.kindFolder));
        // A non-empty snapshot ensures the later byte-for-byte comparison compares real content.
        ASSERT_FALSE (before.empty()) << trace;

        std::vector<RawZipEntry> entries;
        if (c.damage == onlyAnEmptyFolder)
        {
            // The folder entry carries a folder mode, so the archive holds a top folder and
            // nothing in it.
            RawZipEntry folder { "Item/", "" };
            folder.unixMode = 040755;
            entries.push_back (folder);
        }
        else
        {
            // A bundle is spoiled through its corrupt binary header; the other kinds start from a
            // complete item.
            const auto source = k.kind == eDCCompensationBundle ? writeBundleFolder (items, c.damage == dataRefused) : k.writeComplete();
            if (c.damage == dataMissing)
                ASSERT_TRUE (source.getChildFile (k.file48000).deleteFile()) << trace;
            else if (k.kind != eDCCompensationBundle && juce::String (k.file48000).endsWith (".wav"))
                ASSERT_TRUE (source.getChildFile (k.file48000).replaceWithText ("RIFF, but no audio")) << trace;
            else if (k.kind != eDCCompensationBundle)
                flipLastByte (source.getChildFile (k.file48000));
            entries = rawEntries (itemarchives::entriesOf (source, "Item"));
        }
        const auto archive = archiveFor (7);
        writeBytes (archive, testsupport::rawZip (entries));

        LogList::clear();
        EXPECT_FALSE (install (archive, k.kind, k.record (3))) << trace;
        // The returned reason must equal the expected text exactly; the log only has to contain
        // it.
        EXPECT_EQ (whyNot, c.reason) << trace;
        EXPECT_TRUE (LogList::getMessages().joinIntoString ("\n").contains (c.reason)) << trace;
        EXPECT_FALSE (bundleInstalled) << trace;
        // The installed item stays byte for byte in its kind folder, checked with the same
        // snapshot as before.
        EXPECT_TRUE (snapshotOf (kind (k.kindFolder)) == before) << trace << ": the installed item is kept byte for byte";
        EXPECT_FALSE (archive.getParentDirectory().exists()) << trace << ": no download folder is left";
    }
}

TEST_F (InstallArchiveTest, APictureTheItemNeedsThatDoesNotDecodeFailsTheInstallationAndOneItDoesNotNeedIsSkipped)
{
    // Bytes no decoder takes and real GIFs whose headers claim pictures of huge or no size,
    // named like the picture the description names and like one it does not name. The
    // framework's GIF reader would allocate whatever such a header claims (16 GiB for
    // 65535 x 65535).
    struct Case
    {
        const char* what;
        std::string bytes;
    };
    // Bytes that no decoder takes, and GIFs whose headers claim 65535 x 65535, 65535 x 1 and 0 x
    // 0.
    const Case cases[] = {
        { "bytes no decoder takes", "GIF89a\xff\xff\xff\xff but nothing after" },
        { "a GIF of 65535 x 65535", testsupport::gifClaiming (65535, 65535) },
        { "a GIF of 65535 x 1", testsupport::gifClaiming (65535, 1) },
        { "a GIF of 0 x 0", testsupport::gifClaiming (0, 0) },
    };
    // Version 2 is installed first; every refused case must leave it unchanged.
    ASSERT_TRUE (install (spaceArchive (2), eDCSpace, spaceRecord (7, 2)));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto before = snapshotOf (kind ("Spaces"));
        auto entries = spaceEntries (3);
        for (auto& entry : entries)
            if (entry.path == "Hall/TileImage.jpg")
                entry.bytes = c.bytes;
        writeArchive (archiveFor (7), entries);

        LogList::clear();
        std::size_t largestAllocation = 0;
        bool installed = true;
        {
            // The guard records the largest allocation during the install; the 16 MiB bound is
            // checked only where the guard counts malloc.
            testsupport::RealTimeGuard guard;
            installed = install (archiveFor (7), eDCSpace, spaceRecord (7, 3));
            largestAllocation = guard.largestAllocation();
        }
        EXPECT_FALSE (installed);
        EXPECT_EQ (whyNot, "The archive lacks the picture TileImage.jpg");
        EXPECT_TRUE (LogList::getMessages().joinIntoString ("\n").contains ("TileImage@2x.jpg")) << "the refused picture is logged";
        EXPECT_TRUE (snapshotOf (kind ("Spaces")) == before);
        EXPECT_FALSE (archiveFor (7).getParentDirectory().exists());
        if (testsupport::RealTimeGuard::countsMalloc())
        {
            // 65535 x 65535 pixels would take about 16 GiB, so an allocation under 16 MiB shows
            // that the header alone refused the picture.
            EXPECT_LT (largestAllocation, 16u * 1024 * 1024) << "bytes: no pixel memory for the header's size";
        }

        for (const char* name : { "Hall/Extra.jpg", "Hall/Extra.gif" })
        {
            SCOPED_TRACE (name);
            // The same bytes under a name the description does not use are skipped, and version 3
            // installs.
            EXPECT_TRUE (install (spaceArchive (3, { { name, c.bytes } }), eDCSpace, spaceRecord (7, 3))) << whyNot;
            EXPECT_EQ (versionOf (kind ("Spaces").getChildFile ("7_Hall_A")), 3);
            EXPECT_FALSE (archiveFor (7).getParentDirectory().exists());
            // Version 2 is put back so that the next case starts from the same installed item.
            ASSERT_TRUE (install (spaceArchive (2), eDCSpace, spaceRecord (7, 2))) << whyNot;
        }
    }
}

TEST_F (InstallArchiveTest, ThePicturesTheItemNamesAreReadBackAsTheLibraryReadsThemBeforeAnythingIsReplaced)
{
    // PNG names: the installer leaves such pictures as they come, so only the read-back sees
    // them. Pictures of the item's whole budget and past it are real; one that is refused from
    // its header costs no pixel memory.
    const auto over = testsupport::plainPng (4097, 4096);
    const auto whole = testsupport::plainPng (4096, 4096);
    struct Case
    {
        const char* what;
        std::vector<std::pair<juce::String, std::string>> files; // below the item folder
        std::map<juce::String, juce::String> described;
        juce::String reason; // empty: installed
    };
    // Each case sets description keys to picture names and adds files; an empty reason means the
    // install must succeed.
    const Case cases[] = {
        { "a GIF under the tile's PNG name", { { "TileImage.png", testsupport::gifClaiming (64, 32) } }, { { "TileImage", "TileImage.png" } },
          "The archive's picture TileImage.png does not read: a GIF picture; only PNG and JPEG pictures are read" },
        { "a tile past the item's budget", { { "TileImage.png", over } }, { { "TileImage", "TileImage.png" } },
          "The archive's picture TileImage.png does not read: 4097 x 4096 pixels, more than the 16777216 its item's pictures may still take" },
        { "a preview picture past what the tile left", { { "Preview.png", whole } }, { { "PreviewDialogImage", "Preview.png" } },
          // The archive's 24 x 12 tile becomes its scale-2 picture and a 12 x 6 copy.
          "The archive's picture Preview.png does not read: 4096 x 4096 pixels, more than the "
              + juce::String (MRImagesContainer::itemPixelBudget - 24 * 12 - 12 * 6) + " its item's pictures may still take" },
        { "pictures past the budget that the item does not name",
          { { "Extra1.png", over }, { "Extra2@2x.png", over }, { "PS1/Extra.png", over }, { "Deeper/PS1/Front.png", over } }, {}, {} },
    };
    ASSERT_TRUE (install (spaceArchive (2), eDCSpace, spaceRecord (7, 2))) << whyNot;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto before = snapshotOf (kind ("Spaces"));
        auto entries = spaceEntries (3);
        for (auto& entry : entries)
            if (entry.path == "Hall/Description.json")
            {
                // The description is parsed, given the case's picture names, and written back into
                // the same entry.
                auto description = juce::JSON::parse (juce::String (entry.bytes));
                for (const auto& [key, value] : c.described)
                    description.getDynamicObject()->setProperty (key, value);
                entry.bytes = juce::JSON::toString (description).toStdString();
            }
        for (const auto& [path, bytes] : c.files)
            entries.push_back ({ "Hall/" + path, bytes });
        writeArchive (archiveFor (7), entries);

        LogList::clear();
        std::size_t largestAllocation = 0;
        bool installed = false;
        {
            testsupport::RealTimeGuard guard;
            installed = install (archiveFor (7), eDCSpace, spaceRecord (7, 3));
            largestAllocation = guard.largestAllocation();
        }
        EXPECT_EQ (whyNot, c.reason);
        EXPECT_EQ (installed, c.reason.isEmpty());
        if (! installed)
        {
            EXPECT_TRUE (LogList::getMessages().joinIntoString ("\n").contains (c.reason));
            // On refusal the installed version 2 stays byte for byte.
            EXPECT_TRUE (snapshotOf (kind ("Spaces")) == before) << "the installed item is kept byte for byte";
        }
        else
        {
            EXPECT_EQ (versionOf (kind ("Spaces").getChildFile ("7_Hall_A")), 3);
            // After a success version 2 is installed again so that the next case compares against
            // the same tree.
            ASSERT_TRUE (install (spaceArchive (2), eDCSpace, spaceRecord (7, 2))) << whyNot;
        }
        EXPECT_FALSE (archiveFor (7).getParentDirectory().exists()) << "no download folder is left";
        if (testsupport::RealTimeGuard::countsMalloc())
        {
            EXPECT_LT (largestAllocation, 16u * 1024 * 1024) << "bytes: only the pictures named and within the budget are decoded";
        }
    }
}
