/*
 * Tests for the content description records. They check how item folder names are built from an ID
 * and name, how folderNameOf takes the last path component, and how category codes map to names.
 * They also check defaults and the preview flag, moves that empty texts and maps but keep numbers,
 * variant indices matching eDCType, and image validation that prefixes image keys. The validation
 * tests create empty files whose names match those set by makeSpace and makeHeadphones.
 */
#include "content/ContentDescriptionVariant.h"
#include "content/ContentRecordOperations.h"
#include "contentfixtures/ContentFixtureWriter.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

using testsupport::TemporaryFolder;

namespace
{
// A space with ID 12 named Hall, with relative image names and one playback system under key 1,
// whose image is also checked and prefixed by validation.
SpaceContentDescription makeSpace (const juce::File& folder)
{
    SpaceContentDescription s;
    s.ID = 12;
    s.Name = "Hall";
    s.TileImage = "TileImage.jpg";
    s.PreviewDialogImage = "PreviewImage.jpg";
    s.folder = folder.getFullPathName();
    PlaybackSystemDescription ps;
    ps.ID = 101;
    ps.ImageName = "PS1_Front.png";
    s.playbackSystems[1] = ps;
    return s;
}

// Headphones with all three image names and no ID, enough for the validation tests.
HeadphonesContentDescription makeHeadphones (const juce::File& folder)
{
    HeadphonesContentDescription h;
    h.TileImage = "TileImage.jpg";
    h.PreviewDialogImage = "PreviewImage.jpg";
    h.BigImage = "BigImage.jpg";
    h.folder = folder.getFullPathName();
    return h;
}
}

TEST (ContentRecords, ItemFolderNamesAreUnderscored)
{
    SpaceContentDescription space;
    space.ID = 12;
    space.Name = "Hall A 2.0";
    // The folder name is the ID, an underscore and the name, with spaces and dots turned into
    // underscores: "Hall A 2.0" becomes "12_Hall_A_2_0".
    EXPECT_EQ (space.getItemFolderName(), "12_Hall_A_2_0");

    HeadphoneCompensationDescription compensation;
    compensation.ID = 7;
    compensation.Brand = "Acme";
    compensation.Name = "X 1";
    // For compensations, the brand comes before the name.
    EXPECT_EQ (compensation.getItemFolderName(), "7_Acme_X_1");

    HeadphonesContentDescription headphones;
    headphones.ID = -3;
    headphones.Name = "v.2 beta";
    // A negative ID keeps its minus sign.
    EXPECT_EQ (headphones.getItemFolderName(), "-3_v_2_beta");

    BinauralProfileDescription profile;
    // 1 << 40 is 1099511627776; the whole 64-bit ID appears in the name.
    profile.ID = (juce::int64 (1) << 40);
    profile.Name = "Me";
    EXPECT_EQ (profile.getItemFolderName(), "1099511627776_Me");
}

TEST (ContentRecords, ItemFolderNamesAreOneComponentWhateverTheServiceNamesAnItem)
{
    // The name comes from the content service: a separator in it would make the item folder a
    // folder two or more levels down, where the library never looks, and some characters make
    // no folder at all on Windows.
    struct Case
    {
        const char* name;
        const char* folder;
    };
    // Each separator or reserved character becomes one underscore. In "../../x", the six
    // characters before x become six underscores, giving "12_" + "______x".
    for (const auto& c : { Case { "AC/DC Hall", "12_AC_DC_Hall" }, Case { "Live\\Club: 2?", "12_Live_Club__2_" },
                           Case { "../../x", "12_______x" }, Case { "\"A\" <b>|*", "12__A___b___" } })
    {
        SpaceContentDescription space;
        space.ID = 12;
        space.Name = c.name;
        EXPECT_EQ (space.getItemFolderName(), c.folder) << c.name;
        // The fixture writer applies the same rule, so fixture folders match the names the records
        // compute.
        EXPECT_EQ (ContentFixtureWriter::folderNameFor (12, c.name), c.folder) << c.name;
    }

    HeadphoneCompensationDescription compensation;
    compensation.ID = 7;
    compensation.Brand = "A/B";
    compensation.Name = "X 1";
    EXPECT_EQ (compensation.getItemFolderName(), "7_A_B_X_1");
}

TEST (ContentRecords, FolderNameIsTheLastPathComponent)
{
    struct Case
    {
        const char* folder;
        const char* name;
    };
    const Case cases[] = {
        { "/library/Spaces/12_Hall", "12_Hall" },
        { "/library/Spaces/12_Hall/", "12_Hall" },
        { "12_Hall", "12_Hall" }, // no separator: the whole text
        { "C:\\Spaces\\12_Hall", "C:\\Spaces\\12_Hall" }, // not a separator on this system
        { "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ContentRecordOperations::folderNameOf (c.folder), c.name) << c.folder;
}

TEST (ContentRecords, CategoryNames)
{
    struct Case
    {
        int code;
        const char* name;
    };
    // The single-bit codes 1, 2, 4 and 8 have names. 0, the combined 3, the unknown 16 and -1 all
    // give "None".
    for (const auto& c : { Case { 0, "None" }, Case { 1, "Studios" }, Case { 2, "Consumer" }, Case { 3, "None" },
                           Case { 4, "Live venues" }, Case { 8, "Other" }, Case { 16, "None" }, Case { -1, "None" } })
        EXPECT_EQ (getSpaceCategoryName (c.code), c.name) << c.code;
}

TEST (ContentRecords, DefaultsAndPreviewFlag)
{
    // A default NewsDescription counts as read.
    EXPECT_TRUE (NewsDescription().WasRead);
    SpaceContentDescription space;
    EXPECT_EQ (space.ID, 0);
    EXPECT_TRUE (space.playbackSystems.empty());
    EXPECT_FALSE (space.isPreview());
    // Only DescriptionType 1 marks a preview; 0 and 2 do not.
    space.DescriptionType = 1;
    EXPECT_TRUE (space.isPreview());
    space.DescriptionType = 2;
    EXPECT_FALSE (space.isPreview());
    HeadphonesContentDescription headphones;
    headphones.DescriptionType = 1;
    EXPECT_TRUE (headphones.isPreview());
}

TEST (ContentRecords, MovingEmptiesTextsAndMapsButKeepsNumbers)
{
    SpaceContentDescription space;
    space.ID = 12;
    space.Version = 3;
    space.isFavourite = true;
    space.Name = "Hall";
    space.folder = "/x/12_Hall";
    space.playbackSystems[1].Name = "Stereo";

    // Move construction: texts and maps move to the target and are left empty in the source, while
    // numbers and flags keep their values in the source.
    const SpaceContentDescription moved (std::move (space));
    EXPECT_EQ (moved.Name, "Hall");
    ASSERT_EQ (moved.playbackSystems.size(), 1u);
    EXPECT_TRUE (space.Name.isEmpty());
    EXPECT_TRUE (space.folder.isEmpty());
    EXPECT_TRUE (space.playbackSystems.empty());
    EXPECT_EQ (space.ID, 12);
    EXPECT_EQ (space.Version, 3);
    EXPECT_TRUE (space.isFavourite);

    HeadphoneCompensationBundleDescription bundle;
    bundle.ID = 5;
    bundle.Name = "Bundle";
    bundle.compensations[1].Name = "One";
    HeadphoneCompensationBundleDescription target;
    // Move assignment behaves the same way: the compensations map and Name are emptied and ID
    // stays 5.
    target = std::move (bundle);
    EXPECT_EQ (target.compensations.size(), 1u);
    EXPECT_TRUE (bundle.compensations.empty());
    EXPECT_TRUE (bundle.Name.isEmpty());
    EXPECT_EQ (bundle.ID, 5);
}

TEST (ContentRecords, VariantIndexIsTheContentKind)
{
    // A default variant holds a null void* at index eDCNone.
    EXPECT_EQ (ContentDescriptionVariant().index(), (size_t) eDCNone);
    EXPECT_EQ (std::get<void*> (ContentDescriptionVariant()), nullptr);

    const std::pair<ContentDescriptionVariant, eDCType> cases[] = {
        { SpaceContentDescription(), eDCSpace },
        { PlaybackSystemDescription(), eDCPlaybackSystem },
        { HeadphonesContentDescription(), eDCHeadphones },
        { HeadphoneCompensationDescription(), eDCCompensation },
        { HeadphoneCompensationBundleDescription(), eDCCompensationBundle },
        { BinauralProfileDescription(), eDCBinauralProfile },
        { NewsDescription(), eDCNews },
    };
    for (const auto& [variant, kind] : cases)
        EXPECT_EQ (variant.index(), (size_t) kind);

    NewsDescription news;
    news.ID = 41;
    news.Title = "Hello";
    news.WasRead = false;
    const ContentDescriptionVariant original (news);
    const ContentDescriptionVariant copy (original);
    // NewsDescription sits at index 7; copying keeps every field, including WasRead false.
    ASSERT_EQ (copy.index(), 7u);
    EXPECT_EQ (std::get<NewsDescription> (copy).Title, "Hello");
    EXPECT_EQ (std::get<NewsDescription> (copy).ID, 41);
    EXPECT_FALSE (std::get<NewsDescription> (copy).WasRead);

    ContentDescriptionVariant movedFrom (SpaceContentDescription { makeSpace (juce::File ("/x")) });
    const ContentDescriptionVariant movedTo (std::move (movedFrom));
    EXPECT_EQ (std::get<SpaceContentDescription> (movedTo).playbackSystems.size(), 1u);
    // Moving a variant moves the contained space, so the source's playbackSystems map is left
    // empty.
    EXPECT_TRUE (std::get<SpaceContentDescription> (movedFrom).playbackSystems.empty());
}

TEST (ContentRecords, SpaceValidationChecksPicturesAndPrefixesKeys)
{
    TemporaryFolder temp;
    const auto folder = temp.child ("12_Hall A");
    folder.getChildFile ("TileImage.jpg").create();
    folder.getChildFile ("PreviewImage.jpg").create();
    // A directory named like an image must not count as the image.
    folder.getChildFile ("AFolder.jpg").createDirectory();

    struct Case
    {
        const char* what;
        std::function<void (SpaceContentDescription&)> change;
        bool valid;
    };
    const Case cases[] = {
        { "installed with a playback system", [] (auto&) {}, true },
        { "installed without playback systems", [] (auto& s) { s.playbackSystems.clear(); }, false },
        { "preview without playback systems", [] (auto& s) { s.playbackSystems.clear(); s.DescriptionType = 1; }, true },
        { "empty tile image", [] (auto& s) { s.TileImage = ""; }, false },
        { "missing tile image", [] (auto& s) { s.TileImage = "Other.jpg"; }, false },
        { "preview image names a folder", [] (auto& s) { s.PreviewDialogImage = "AFolder.jpg"; }, false },
        { "empty folder", [] (auto& s) { s.folder = ""; }, false },
        { "relative folder", [] (auto& s) { s.folder = "12_Hall A"; }, false },
    };
    for (const auto& c : cases)
    {
        auto space = makeSpace (folder);
        c.change (space);
        // Keeps a copy so that a failed validation can be shown to leave the image names
        // unprefixed.
        const auto before = space;
        EXPECT_EQ (space.validateAndPrefixImages(), c.valid) << c.what;
        if (! c.valid)
        {
            EXPECT_EQ (space.TileImage, before.TileImage) << c.what;
            EXPECT_EQ (space.PreviewDialogImage, before.PreviewDialogImage) << c.what;
        }
    }

    auto space = makeSpace (folder);
    ASSERT_TRUE (space.validateAndPrefixImages());
    // The prefix is the folder name with spaces turned into underscores, then the image name with
    // its dot turned into an underscore: "12_Hall A" plus "TileImage.jpg" gives
    // "12_Hall_A_TileImage_jpg".
    EXPECT_EQ (space.TileImage, "12_Hall_A_TileImage_jpg");
    EXPECT_EQ (space.PreviewDialogImage, "12_Hall_A_PreviewImage_jpg");
    EXPECT_EQ (space.playbackSystems.at (1).ImageName, "12_Hall_A_PS1_Front_png");

    // The library validates once; a second pass would prefix again.
    folder.getChildFile ("12_Hall_A_TileImage_jpg").create();
    folder.getChildFile ("12_Hall_A_PreviewImage_jpg").create();
    ASSERT_TRUE (space.validateAndPrefixImages());
    EXPECT_EQ (space.TileImage, "12_Hall_A_12_Hall_A_TileImage_jpg");
}

TEST (ContentRecords, HeadphonesValidationNeedsTheBigImageOnlyWhenInstalled)
{
    TemporaryFolder temp;
    const auto folder = temp.child ("21_Cans");
    folder.getChildFile ("TileImage.jpg").create();
    folder.getChildFile ("PreviewImage.jpg").create();

    auto preview = makeHeadphones (folder);
    preview.DescriptionType = 1;
    // A preview needs no BigImage file, and its BigImage name is left unprefixed.
    ASSERT_TRUE (preview.validateAndPrefixImages());
    EXPECT_EQ (preview.BigImage, "BigImage.jpg");
    EXPECT_EQ (preview.TileImage, "21_Cans_TileImage_jpg");

    auto installed = makeHeadphones (folder);
    // An installed item without BigImage.jpg fails and leaves TileImage unprefixed.
    EXPECT_FALSE (installed.validateAndPrefixImages());
    EXPECT_EQ (installed.TileImage, "TileImage.jpg");

    folder.getChildFile ("BigImage.jpg").create();
    ASSERT_TRUE (installed.validateAndPrefixImages());
    EXPECT_EQ (installed.BigImage, "21_Cans_BigImage_jpg");
    EXPECT_EQ (installed.PreviewDialogImage, "21_Cans_PreviewImage_jpg");

    auto noPreviewImage = makeHeadphones (folder);
    noPreviewImage.PreviewDialogImage = "";
    // An empty preview image name fails validation.
    EXPECT_FALSE (noPreviewImage.validateAndPrefixImages());
}
