#include "ArchiveBuilder.h"
#include "DownloadTestEnvironment.h"

#include "content/CompensationFiles.h"
#include "content/DescriptionConversions.h"
#include "content/DescriptionFileReaders.h"
#include "content/VeldhallDCParserDownloader.h"
#include "contentfixtures/CompensationsBinWriter.h"
#include "processor/JSONFileStore.h"

#include <gtest/gtest.h>

namespace
{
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
    juce::File kind (const char* name) const { return environment.library.userKind (name); }

    /** The archive of item `id`, in a download folder of its own. */
    juce::File archiveFor (juce::int64 id) const { return environment.tempRoot.getChildFile ("dl/" + juce::String (id) + "/item.zip"); }

    bool install (const juce::File& archive, int kindValue, const ContentDescriptionVariant& record)
    {
        installedFolder = {};
        bundleInstalled = false;
        return manager.installArchive (archive, kindValue, record, installedFolder, bundleInstalled);
    }

    /** A space archive of item 7 at the version, its description from the archive's side. */
    juce::File spaceArchive (int version, std::vector<ArchiveEntry> extra = {})
    {
        auto archiveSide = spaceRecord (7, version, 1, 1);
        archiveSide.Tooltip = "from the archive";
        std::vector<ArchiveEntry> entries { { "Hall/Description.json", jsonText (spaceDescriptionToVar (archiveSide)) },
                                            { "Hall/Room_44100.bin", "render data" } };
        entries.insert (entries.end(), extra.begin(), extra.end());
        const auto archive = archiveFor (7);
        writeArchive (archive, entries);
        return archive;
    }

    static int versionOf (const juce::File& itemFolder)
    {
        SpaceContentDescription stored;
        return parseSpaceDescriptionFile (itemFolder.getChildFile ("Description.json"), stored) == 0 ? stored.Version : -1;
    }

    DownloadTestEnvironment environment;
    VeldhallDCParserDownloader manager { kind ("Spaces").getFullPathName(), kind ("Headphones").getFullPathName(),
                                         kind ("Compensations").getFullPathName(), kind ("BinauralProfiles").getFullPathName(),
                                         kind ("News").getFullPathName() };
    juce::String installedFolder;
    bool bundleInstalled = false;
};
}

TEST_F (InstallArchiveTest, SpaceInstallsWithTheServicesSortAndCategoryItsPicturesAndNoSpeakerFiles)
{
    const auto archive = spaceArchive (3, { { "Hall/sub/LeftSpeakers.json", "{}" }, { "Hall/Tile.jpeg", jpegBytes (8, 6) } });

    ASSERT_TRUE (install (archive, eDCSpace, spaceRecord (7, 3)));

    const auto folder = kind ("Spaces").getChildFile ("7_Hall_A");
    EXPECT_EQ (installedFolder, folder.getFullPathName());
    SpaceContentDescription stored;
    ASSERT_EQ (parseSpaceDescriptionFile (folder.getChildFile ("Description.json"), stored), 0);
    EXPECT_EQ (stored.Sort, 9);
    EXPECT_EQ (stored.Category, 2);
    EXPECT_EQ (stored.Tooltip, "from the archive");
    EXPECT_TRUE (folder.getChildFile ("Room_44100.bin").existsAsFile());
    EXPECT_FALSE (folder.getChildFile ("sub/LeftSpeakers.json").exists());

    EXPECT_FALSE (folder.getChildFile ("Tile.jpeg").exists());
    ASSERT_TRUE (folder.getChildFile ("Tile@2x.jpg").existsAsFile());
    const auto half = juce::ImageFileFormat::loadFrom (folder.getChildFile ("Tile.jpg"));
    EXPECT_EQ (half.getWidth(), 4);
    EXPECT_EQ (half.getHeight(), 3);

    EXPECT_FALSE (archive.getParentDirectory().exists()) << "the item's download folder goes";
    EXPECT_TRUE (kind ("Spaces").getParentDirectory().getChildFile (".Installing").findChildFiles (juce::File::findFilesAndDirectories, false).isEmpty());
}

TEST_F (InstallArchiveTest, ANewVersionReplacesTheFolderWholeAndOlderVersionsGo)
{
    ASSERT_TRUE (install (spaceArchive (2, { { "Hall/Stale.txt", "only in version 2" } }), eDCSpace, spaceRecord (7, 2)));
    const auto olderName = kind ("Spaces").getChildFile ("7_Old_Name");
    ASSERT_TRUE (kind ("Spaces").getChildFile ("7_Hall_A").copyDirectoryTo (olderName));

    ASSERT_TRUE (install (spaceArchive (3), eDCSpace, spaceRecord (7, 3)));
    const auto folder = kind ("Spaces").getChildFile ("7_Hall_A");
    EXPECT_EQ (versionOf (folder), 3);
    EXPECT_FALSE (folder.getChildFile ("Stale.txt").exists());
    EXPECT_FALSE (olderName.exists());
}

TEST_F (InstallArchiveTest, AnArchiveWithoutATopLevelFolderFailsAfterTheArchiveIsDeleted)
{
    const auto archive = archiveFor (7);
    writeArchive (archive, { { "Description.json", "{}" } });
    EXPECT_FALSE (install (archive, eDCSpace, spaceRecord (7, 3)));
    EXPECT_FALSE (archive.exists());
    EXPECT_TRUE (archive.getSiblingFile ("unzip").isDirectory());
    EXPECT_FALSE (kind ("Spaces").exists());
}

TEST_F (InstallArchiveTest, ArchivesReachingOutsideTheUnpackFolderFailWithNothingWritten)
{
    const auto linkOnDisk = environment.tempRoot.getChildFile ("link");
    ASSERT_TRUE (juce::File ("/etc/passwd").createSymbolicLink (linkOnDisk, true));
    const bool etcHadX = juce::File ("/etc/x").exists();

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
        writeArchive (archive, { { "Hall/Description.json", jsonText (spaceDescriptionToVar (spaceRecord (7, 3))) }, entry });
        EXPECT_FALSE (install (archive, eDCSpace, spaceRecord (7, 3))) << entry.path;
        EXPECT_TRUE (archive.existsAsFile()) << entry.path;
        EXPECT_FALSE (archive.getSiblingFile ("unzip").exists()) << entry.path;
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

TEST_F (InstallArchiveTest, AnEntryWhoseUnpackedSizeDiffersFromTheArchiveFails)
{
    const auto archive = spaceArchive (3);
    overstateEntrySize (archive, "Hall/Room_44100.bin");
    EXPECT_FALSE (install (archive, eDCSpace, spaceRecord (7, 3)));
    EXPECT_TRUE (archive.existsAsFile());
    EXPECT_FALSE (kind ("Spaces").exists());
}

TEST_F (InstallArchiveTest, SpacesAndHeadphonesNeedTheArchivesDescription)
{
    HeadphonesContentDescription headphones;
    headphones.ID = 5;
    headphones.Name = "Cans";
    headphones.Version = 1;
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
    ASSERT_TRUE (staging.deleteRecursively());
    ASSERT_TRUE (staging.replaceWithText ("in the way"));

    EXPECT_FALSE (install (spaceArchive (3), eDCSpace, spaceRecord (7, 3)));
    EXPECT_EQ (versionOf (kind ("Spaces").getChildFile ("7_Hall_A")), 2);
    EXPECT_TRUE (kind ("Spaces").getChildFile ("7_Hall_A/Room_44100.bin").existsAsFile());
}

TEST_F (InstallArchiveTest, RefusedRecords)
{
    struct Case
    {
        const char* what;
        int kind;
        ContentDescriptionVariant record;
    };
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
    compensation.zipFileLink = "https://cdn.example.test/c.zip";
    auto archive = archiveFor (12);
    writeArchive (archive, { { "C/Description.json", "{\"Name\":\"from the archive\"}" }, { "C/COMP_44100.wav", "audio" } });
    ASSERT_TRUE (install (archive, eDCCompensation, compensation));
    EXPECT_EQ (installedFolder, kind ("Compensations").getChildFile ("12_Acme_Model_1").getFullPathName());
    HeadphoneCompensationDescription storedCompensation;
    ASSERT_EQ (parseCompensationDescriptionFile (juce::File (installedFolder).getChildFile ("Description.json"), storedCompensation), 0);
    EXPECT_EQ (storedCompensation.Name, "Model 1");
    EXPECT_EQ (storedCompensation.Version, 4);

    BinauralProfileDescription profile;
    profile.ID = 3;
    profile.Version = 2;
    profile.Name = "My Ears";
    profile.zipFileLink = "https://cdn.example.test/p.zip";
    archive = archiveFor (3);
    writeArchive (archive, { { "P/DEC_44100.bin", "data" } });
    ASSERT_TRUE (install (archive, eDCBinauralProfile, profile));
    EXPECT_EQ (installedFolder, kind ("BinauralProfiles").getChildFile ("3_My_Ears").getFullPathName());
    juce::var storedProfile;
    ASSERT_TRUE (readJSONFile (juce::File (installedFolder).getChildFile ("Description.json"), storedProfile).wasOk());
    EXPECT_EQ (storedProfile["Name"].toString(), "My Ears");
    EXPECT_EQ (storedProfile["zipFileLink"].toString(), "");
}

TEST_F (InstallArchiveTest, DeletingOlderVersionsMatchesTheLeadingNumberAndKeepsNewerOnes)
{
    const auto spaces = kind ("Spaces");
    const auto makeItem = [&spaces] (const char* name, int version) {
        const auto folder = spaces.getChildFile (name);
        folder.createDirectory();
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
    manager.writeItemDescription (file, spaceRecord (7, 3, 11, 4));
    juce::var written;
    ASSERT_TRUE (readJSONFile (file, written).wasOk());
    EXPECT_EQ (written.getDynamicObject()->getProperties().size(), 2);
    EXPECT_EQ (static_cast<juce::int64> (written["Sort"]), 11);
    EXPECT_EQ (static_cast<int> (written["Category"]), 4);

    file.replaceWithText ("{\"b\":1,\"a\":2}");
    manager.writeItemDescription (file, NewsDescription());
    EXPECT_EQ (file.loadFileAsString().removeCharacters (" \n\r\t"), "{\"a\":2,\"b\":1}");
}

// ---- The compensation bundle ----

namespace
{
HeadphoneCompensationBundleDescription bundleRecord (juce::int64 version)
{
    HeadphoneCompensationBundleDescription bundle;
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
    if (corrupt)
        bin.headerText = "compensationX";
    for (const auto id : ids)
        bin.records.push_back (CompensationsBinWriter::makeRecord (id, 8));
    const auto bytes = CompensationsBinWriter::makeBytes (bin);
    juce::Array<juce::var> list;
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
    writeArchive (archive, { { "Bundle/compensations.json", jsonText (list) }, { "Bundle/compensations.bin", std::string (static_cast<const char*> (bytes.getData()), bytes.getSize()) } });
}
}

TEST_F (InstallArchiveTest, ANewerBundleReplacesThePairAndTheSingleCompensations)
{
    const auto folder = kind ("Compensations");
    writeCompensationBundle (folder, { 1 });
    folder.getChildFile ("12_Acme_Single").createDirectory();

    writeBundleArchive (archiveFor (1), { 2, 3 });
    ASSERT_TRUE (install (archiveFor (1), eDCCompensationBundle, bundleRecord (2)));
    EXPECT_TRUE (bundleInstalled);
    EXPECT_EQ (installedFolder, folder.getFullPathName());
    EXPECT_FALSE (folder.getChildFile ("12_Acme_Single").exists());

    CompensationEntryMap entries;
    ASSERT_TRUE (readCompensationsFile (folder.getChildFile ("compensations.bin").getFullPathName(),
                                        folder.getChildFile ("CompensationsBundle.json").getFullPathName(), entries));
    EXPECT_EQ (entries.size(), 2u);
    EXPECT_EQ (entries.count (2), 1u);
    juce::var stored;
    ASSERT_TRUE (readJSONFile (folder.getChildFile ("CompensationsBundle.json"), stored).wasOk());
    EXPECT_EQ (stored["zipFileLink"].toString(), "");
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, ".*").size(), 0) << "no temporary file is left";
}

TEST_F (InstallArchiveTest, ABundleThatIsNotNewerOrDoesNotReadKeepsTheStoredPair)
{
    const auto folder = kind ("Compensations");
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
