#include "ArchiveBuilder.h"
#include "DownloadTestEnvironment.h"

#include "content/DescriptionConversions.h"
#include "content/VeldhallDCParserDownloader.h"
#include "processor/foundation/JSONFileStore.h"

#include <gtest/gtest.h>

using test_support::StandInContentService;

namespace
{
class StorePreviewsTest : public ::testing::Test
{
protected:
    StorePreviewsTest()
    {
        // The served sizes differ so a test can tell the pictures apart: the tests expect each
        // stored plain-scale picture at half the first size served, TileImage.jpg 4 wide from 8
        // and PreviewImage.jpg 8 wide from 16.
        service.setFile ("tile.jpg", jpegBytes (8, 4));
        service.setFile ("preview.jpg", jpegBytes (16, 8));
        service.setFile ("news.jpg", jpegBytes (4, 4));
    }

    juce::File kind (const char* name) const { return environment.library.userKind (name); }
    // An offered record names its pictures by the service's address. A stored item names them by
    // local file name, and that difference shows whether a store call kept the stored description
    // or downloaded a new one.
    juce::String address (const char* name) const { return juce::String (service.fileUrl (name)); }

    SpaceContentDescription spacePreview (juce::int64 id, int version, juce::int64 sort = 1, int category = 1) const
    {
        SpaceContentDescription space;
        space.ID = id;
        space.Name = "Hall";
        space.Version = version;
        space.Sort = sort;
        space.Category = category;
        space.DescriptionType = 1;
        space.TileImage = address ("tile.jpg");
        space.PreviewDialogImage = address ("preview.jpg");
        return space;
    }

    /** An item folder of space 7 holding a description; returns the folder. */
    juce::File storedSpace (const SpaceContentDescription& description) const
    {
        // The folder name comes from the description itself: ID 7 named "Hall" gives "7_Hall", the
        // folder the first test expects the manager to create.
        const auto folder = kind ("Spaces").getChildFile (description.getItemFolderName());
        folder.createDirectory();
        writeJSONFile (folder.getChildFile ("Description.json"), spaceDescriptionToVar (description));
        return folder;
    }

    NewsDescription newsItem (juce::int64 id, const char* image = "news.jpg") const
    {
        NewsDescription news;
        news.ID = id;
        news.Title = "Title " + juce::String (id);
        news.ImgName = address (image);
        return news;
    }

    // The stored News.json has to parse: a failed read is reported as a test failure, and the
    // WasRead flag of whatever was read is still returned.
    bool storedNewsWasRead() const
    {
        juce::var stored;
        EXPECT_TRUE (readJSONFile (kind ("News").getChildFile ("News.json"), stored).wasOk());
        return newsDescriptionFromVar (stored).WasRead;
    }

    DownloadTestEnvironment environment;
    StandInContentService service;
    VeldhallDCParserDownloader manager { kind ("Spaces").getFullPathName(), kind ("Headphones").getFullPathName(),
                                         kind ("Compensations").getFullPathName(), kind ("BinauralProfiles").getFullPathName(),
                                         kind ("News").getFullPathName() };
    // Out-parameters that each store call sets. A test resets them before any call whose result it
    // checks after an earlier call.
    bool alreadyStored = false;
    bool sortUpdated = false;
};
}

// A space not on disk is downloaded. Both flags stay false, the record's picture fields are
// rewritten to local names, each picture also exists at scale 2, and Description.json is left to
// the caller.
TEST_F (StorePreviewsTest, ANewPreviewGetsBothPicturesAtTwoScales)
{
    auto record = spacePreview (7, 2);
    ASSERT_TRUE (manager.storeSpacePreview (&record, alreadyStored, sortUpdated));
    EXPECT_FALSE (alreadyStored);
    EXPECT_FALSE (sortUpdated);

    const auto folder = kind ("Spaces").getChildFile ("7_Hall");
    EXPECT_EQ (record.folder, folder.getFullPathName());
    EXPECT_EQ (record.TileImage, "TileImage.jpg");
    EXPECT_EQ (record.PreviewDialogImage, "PreviewImage.jpg");
    EXPECT_TRUE (folder.getChildFile ("TileImage@2x.jpg").existsAsFile());
    EXPECT_EQ (juce::ImageFileFormat::loadFrom (folder.getChildFile ("TileImage.jpg")).getWidth(), 4);
    EXPECT_EQ (juce::ImageFileFormat::loadFrom (folder.getChildFile ("PreviewImage.jpg")).getWidth(), 8);
    EXPECT_FALSE (folder.getChildFile ("Description.json").exists()) << "the caller writes it";
}

TEST_F (StorePreviewsTest, RefusedRecordsChangeNothingOnDisk)
{
    // A folder that exists before the calls. The count of 1 below then means the refused records
    // added nothing beside it.
    const auto loose = kind ("Spaces").getChildFile ("Loose");
    ASSERT_TRUE (loose.createDirectory());
    auto installed = spacePreview (7, 2);
    installed.DescriptionType = 0;
    auto noId = spacePreview (0, 2);
    auto badImage = spacePreview (9, 2);
    badImage.TileImage = "not a web address";

    // An item already installed (DescriptionType 0) and a record with ID 0 are both refused before
    // anything is written in the Spaces folder.
    for (auto* record : { &installed, &noId })
    {
        EXPECT_FALSE (manager.storeSpacePreview (record, alreadyStored, sortUpdated));
        EXPECT_EQ (kind ("Spaces").findChildFiles (juce::File::findFilesAndDirectories, true).size(), 1);
    }
    // A null record and a tile address that is no web address are refused as well, and the
    // existing folder survives every refusal.
    EXPECT_FALSE (manager.storeSpacePreview (nullptr, alreadyStored, sortUpdated));
    EXPECT_FALSE (manager.storeSpacePreview (&badImage, alreadyStored, sortUpdated));
    EXPECT_TRUE (loose.isDirectory());
    EXPECT_FALSE (alreadyStored);
}

TEST_F (StorePreviewsTest, AStoredDescriptionOfTheSameVersionDownloadsNothing)
{
    struct Case
    {
        const char* what;
        int storedType;
        juce::int64 offeredSort;
        int offeredCategory;
        bool expectSortUpdated;
    };
    // One stored space of version 2 is offered again at version 2. Only a changed sort sets
    // sortUpdated, and it then rewrites category as well: "sort changed" (5, 3) stores Sort 5 and
    // Category 3, while "category alone changed" (1, 3) keeps Category 1.
    const Case cases[] = {
        { "same sort", 1, 1, 1, false },
        { "category alone changed", 1, 1, 3, false },
        { "sort changed", 1, 5, 3, true },
        { "installed item", 0, 1, 1, false },
    };
    for (const auto& c : cases)
    {
        auto stored = spacePreview (7, 2);
        stored.DescriptionType = c.storedType;
        // A local picture name. The offered record must come back with it in place of the
        // service's address.
        stored.TileImage = "7_Hall_TileImage_jpg";
        const auto folder = storedSpace (stored);
        // Cleared per case, so an empty request list means this case downloaded nothing.
        service.clearRequests();
        alreadyStored = sortUpdated = false;

        auto offered = spacePreview (7, 2, c.offeredSort, c.offeredCategory);
        ASSERT_TRUE (manager.storeSpacePreview (&offered, alreadyStored, sortUpdated)) << c.what;
        EXPECT_TRUE (alreadyStored) << c.what;
        EXPECT_EQ (sortUpdated, c.expectSortUpdated) << c.what;
        EXPECT_TRUE (service.requests().empty()) << c.what;
        EXPECT_EQ (offered.DescriptionType, c.storedType) << c.what;
        EXPECT_EQ (offered.TileImage, "7_Hall_TileImage_jpg") << c.what;

        juce::var written;
        ASSERT_TRUE (readJSONFile (folder.getChildFile ("Description.json"), written).wasOk());
        EXPECT_EQ (static_cast<juce::int64> (written["Sort"]), c.expectSortUpdated ? c.offeredSort : 1) << c.what;
        EXPECT_EQ (static_cast<int> (written["Category"]), c.expectSortUpdated ? c.offeredCategory : 1) << c.what;
        // Removed so that the next case starts from a fresh stored description.
        folder.deleteRecursively();
    }
}

TEST_F (StorePreviewsTest, AnotherVersionIsRebuiltWithFreshPictures)
{
    const auto folder = storedSpace (spacePreview (7, 1));
    folder.getChildFile ("Old.txt").replaceWithText ("from version 1");
    // A second folder of the same ID under another name. Storing version 2 removes it as well as
    // clearing the files left in "7_Hall".
    const auto olderName = storedSpace ([this] { auto s = spacePreview (7, 1); s.Name = "Renamed"; return s; }());

    auto offered = spacePreview (7, 2);
    ASSERT_TRUE (manager.storeSpacePreview (&offered, alreadyStored, sortUpdated));
    EXPECT_FALSE (alreadyStored);
    EXPECT_FALSE (folder.getChildFile ("Old.txt").exists());
    EXPECT_TRUE (folder.getChildFile ("TileImage.jpg").existsAsFile());
    EXPECT_FALSE (olderName.exists());
}

TEST_F (StorePreviewsTest, HeadphonesOfTheStoredVersionKeepTheirImagesAndDataNames)
{
    HeadphonesContentDescription stored;
    stored.ID = 4;
    stored.Name = "Cans";
    stored.Version = 3;
    stored.BigImage = "4_Cans_Big_jpg";
    stored.BinFileBaseName = "HP";
    const auto folder = kind ("Headphones").getChildFile (stored.getItemFolderName());
    folder.createDirectory();
    writeJSONFile (folder.getChildFile ("Description.json"), headphonesDescriptionToVar (stored));

    // Same ID and version as the stored headphones. The offered record takes back the stored type,
    // big-picture name and data base name in place of the offered ones.
    auto offered = stored;
    offered.DescriptionType = 1;
    offered.BigImage = address ("preview.jpg");
    offered.BinFileBaseName = "ENC_VST";
    ASSERT_TRUE (manager.storeHeadphonesPreview (&offered, alreadyStored, sortUpdated));
    EXPECT_TRUE (alreadyStored);
    EXPECT_EQ (offered.DescriptionType, 0);
    EXPECT_EQ (offered.BigImage, "4_Cans_Big_jpg");
    EXPECT_EQ (offered.BinFileBaseName, "HP");

    // Headphones not on disk are downloaded, and their preview picture is stored at both scales.
    HeadphonesContentDescription fresh;
    fresh.ID = 5;
    fresh.Name = "New";
    fresh.DescriptionType = 1;
    fresh.TileImage = address ("tile.jpg");
    fresh.PreviewDialogImage = address ("preview.jpg");
    alreadyStored = false;
    ASSERT_TRUE (manager.storeHeadphonesPreview (&fresh, alreadyStored, sortUpdated));
    EXPECT_FALSE (alreadyStored);
    EXPECT_TRUE (kind ("Headphones").getChildFile ("5_New/PreviewImage@2x.jpg").existsAsFile());
}

TEST_F (StorePreviewsTest, NewsKeepsItsReadStateOnlyForTheSameItem)
{
    auto first = newsItem (10);
    ASSERT_TRUE (manager.storeNewsItem (first));
    EXPECT_EQ (first.ImgName, "NewsImage.jpg");
    EXPECT_FALSE (storedNewsWasRead());
    EXPECT_TRUE (kind ("News").getChildFile ("NewsImage@2x.jpg").existsAsFile());

    // markNewsAsRead writes the flag into the stored News.json.
    manager.markNewsAsRead();
    EXPECT_TRUE (storedNewsWasRead());

    // The same news ID offered again inherits the stored read state.
    auto again = newsItem (10);
    ASSERT_TRUE (manager.storeNewsItem (again));
    EXPECT_TRUE (again.WasRead);
    EXPECT_TRUE (storedNewsWasRead());

    // A different ID starts unread and replaces the stored news, flag included.
    auto next = newsItem (11);
    ASSERT_TRUE (manager.storeNewsItem (next));
    EXPECT_FALSE (next.WasRead);
    EXPECT_FALSE (storedNewsWasRead());
}

TEST_F (StorePreviewsTest, NewsWhoseImageFailsLeavesNoNewsFile)
{
    auto stored = newsItem (10);
    ASSERT_TRUE (manager.storeNewsItem (stored));
    service.setFile ("gone.jpg", "", StandInContentService::FileMode::notFound);
    auto broken = newsItem (11, "gone.jpg");
    EXPECT_FALSE (manager.storeNewsItem (broken));
    EXPECT_TRUE (kind ("News").isDirectory());
    // A failed store leaves no News.json, not even the one the earlier successful call wrote,
    // although the News folder itself stays.
    EXPECT_FALSE (kind ("News").getChildFile ("News.json").exists());

    manager.markNewsAsRead(); // nothing to mark
    EXPECT_FALSE (kind ("News").getChildFile ("News.json").exists());
}
