/*
 * Tests for the content loader that build item folders with ContentFixtureWriter under the factory
 * and user kind folders of a LibraryTestEnvironment, then check scans, single-item loads, lookups,
 * picture preloading and folder cleanup. Each test makes its own environment and loader, fills
 * folders before any call, and reads back the loader's maps, its image cache and the file system.
 * LogList is a shared global log, so the tests that compare it clear it first and compare it
 * sorted, which keeps scan order out of the result. The small helpers build writer records with
 * only the fields a case needs.
 */
#include "content/VeldhallDCLoader.h"
#include "contentfixtures/ContentFixtureWriter.h"
#include "processor/foundation/LogList.h"

#include "LibraryTestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using Writer = ContentFixtureWriter;

namespace
{
// Collects the first member of each entry in the view's iteration order, so the comparisons
// against literal vectors below also check that order.
template <typename View>
std::vector<juce::int64> keysOf (const View& view)
{
    std::vector<juce::int64> keys;
    for (const auto& entry : view)
        keys.push_back (entry.first);
    return keys;
}

// The false argument asks for a case-sensitive sort; the result is copied into a std::vector so it
// compares directly with an expected vector sorted by std::sort.
std::vector<juce::String> sortedLog()
{
    auto messages = LogList::getMessages();
    messages.sort (false);
    return { messages.begin(), messages.end() };
}

// Defaults give an installed item (description type 0) with sort value 1; the cases below use type
// 1 for previews and other sort values to keep a space off the default.
Writer::Space space (juce::int64 id, const juce::String& name, int descriptionType = 0, juce::int64 sort = 1)
{
    Writer::Space s;
    s.id = id;
    s.name = name;
    s.descriptionType = descriptionType;
    s.sort = sort;
    return s;
}

Writer::Headphones headphones (juce::int64 id, const juce::String& name)
{
    Writer::Headphones h;
    h.id = id;
    h.name = name;
    return h;
}

Writer::BinauralProfile profile (juce::int64 id, const juce::String& name, bool isDefault)
{
    Writer::BinauralProfile p;
    p.id = id;
    p.name = name;
    p.isDefaultProfile = isDefault;
    return p;
}

/** Sets one key of an item's description file. */
void editDescription (const juce::File& itemFolder, const char* key, const juce::var& value)
{
    const auto file = itemFolder.getChildFile ("Description.json");
    // The file must already hold a JSON object, because the key is set on its dynamic object
    // before the whole document is written back.
    auto json = juce::JSON::parse (file.loadFileAsString());
    json.getDynamicObject()->setProperty (key, value);
    Writer::writeJson (file, json);
}

// Gives the path the loader puts into its parse and validation messages for an item.
juce::String descriptionPath (const juce::File& itemFolder)
{
    return itemFolder.getChildFile ("Description.json").getFullPathName();
}
}

TEST (VeldhallDCLoader, LoadAllReadsFactoryThenUserContent)
{
    LibraryTestEnvironment env;
    // The log is global, so earlier tests' messages are removed before the exact comparison at the
    // end.
    LogList::clear();

    // Factory content.
    const auto factoryHall = Writer::writeSpace (env.factoryKind ("Spaces"), space (12, "Factory Hall"));
    // The booth has no user twin, so it should survive from the factory scan; its sort value 2
    // plays no part here.
    const auto booth = Writer::writeSpace (env.factoryKind ("Spaces"), space (13, "Booth", 0, 2));
    Writer::writeHeadphones (env.factoryKind ("Headphones"), headphones (21, "Factory Cans"));
    Writer::writeBinauralProfile (env.factoryKind ("BinauralProfiles"), profile (31, "Factory Default", true));
    writeCompensationBundle (env.factoryKind ("Compensations"), { 7, 8 });

    // User content: an override of each kind, previews, and broken items.
    const auto userSpaces = env.userKind ("Spaces");
    const auto userHall = Writer::writeSpace (userSpaces, space (12, "User Hall"));
    Writer::writeSpace (userSpaces, space (14, "Preview Hall", 1));
    // A folder with a file but no Description.json should be reported as missing its description.
    const auto noDescription = userSpaces.getChildFile ("15_No_Description");
    ASSERT_TRUE (noDescription.getChildFile ("notes.txt").create().wasOk());
    const auto unparseable = Writer::writeSpace (userSpaces, space (16, "Unparseable"));
    // The space is written whole and then its description is overwritten with text that is not
    // JSON, so only parsing can fail.
    ASSERT_TRUE (unparseable.getChildFile ("Description.json").replaceWithText ("{ not json"));
    auto withoutPictures = space (17, "Without Pictures");
    // Without its pictures the description parses but should fail validation.
    withoutPictures.writeImages = false;
    const auto noPictures = Writer::writeSpace (userSpaces, withoutPictures);
    // ID 0 should fail validation and never appear in the map.
    const auto zero = Writer::writeSpace (userSpaces, space (0, "Zero"));

    auto userCans = headphones (21, "User Cans");
    // Missing its 48 kHz response, this override of ID 21 is expected to be refused without any
    // log line, leaving the factory headphones in place.
    userCans.writeResponse48000 = false;
    Writer::writeHeadphones (env.userKind ("Headphones"), userCans);
    auto previewCans = headphones (22, "Preview Cans");
    previewCans.descriptionType = 1;
    // Chained assignment clears all three flags; a preview item is expected to load even without
    // its big picture and both responses.
    previewCans.writeBigImage = previewCans.writeResponse44100 = previewCans.writeResponse48000 = false;
    Writer::writeHeadphones (env.userKind ("Headphones"), previewCans);

    const auto userProfiles = env.userKind ("BinauralProfiles");
    Writer::writeBinauralProfile (userProfiles, profile (32, "Second", false));
    auto corrupt = profile (33, "Corrupt", true);
    // Broken 48 kHz render data should fail validation although the description itself is valid.
    corrupt.corruptRenderData48000 = true;
    const auto corruptProfile = Writer::writeBinauralProfile (userProfiles, corrupt);
    const auto unparseableProfile = Writer::writeBinauralProfile (userProfiles, profile (34, "Unparseable", true));
    // Profiles report a parse failure with different wording ("Can not parse file") from spaces
    // ("Could not parse").
    ASSERT_TRUE (unparseableProfile.getChildFile ("Description.json").replaceWithText ("["));

    VeldhallDCLoader library (nullptr);
    library.loadAll();

    using Check = std::function<bool()>;
    // Each check carries its own text so a failing one is named, and EXPECT_TRUE lets the
    // remaining checks run after one fails.
    const std::pair<const char*, Check> expectations[] = {
        { "the user space replaces the factory space of its ID",
          [&] {
              auto spaces = library.getSpacesMap();
              const auto& hall = spaces->at (12);
              return hall.Name == "User Hall" && hall.folder == userHall.getFullPathName();
          } },
        { "a factory space without a user twin stays",
          [&] { return library.getSpacesMap()->at (13).folder == booth.getFullPathName(); } },
        { "a preview space loads", [&] { return library.getSpacesMap()->at (14).DescriptionType == 1; } },
        { "broken spaces and the ID 0 are left out",
          [&] { return keysOf (library.getSpacesMap()) == std::vector<juce::int64> { 12, 13, 14 }; } },
        { "scanned items are not new", [&] { return ! library.getSpacesMap()->at (12).isNew; } },
        { "a user headphone item without its 48 kHz response leaves the factory entry",
          [&] {
              auto map = library.getHeadphonesMap();
              const auto& cans = map->at (21);
              return cans.description.Name == "Factory Cans" && cans.impulseResponse48000.getNumSamples() > 0;
          } },
        { "a preview headphone item loads without responses",
          [&] {
              auto map = library.getHeadphonesMap();
              const auto& cans = map->at (22);
              return cans.impulseResponse44100.getNumSamples() == 0 && cans.impulseResponse48000.getNumSamples() == 0;
          } },
        { "the first default profile stays default when a later profile is not one",
          [&] { return library.getDefaultBinauralProfile().ID == 31; } },
        { "broken profiles are left out",
          [&] { return keysOf (library.getBinauralProfilesMap()) == std::vector<juce::int64> { 31, 32 }; } },
        { "the factory compensations load",
          [&] { return keysOf (library.getCompensationsMap()) == std::vector<juce::int64> { 7, 8 }; } },
    };
    for (const auto& [what, holds] : expectations)
        EXPECT_TRUE (holds()) << what;

    // Every broken item says so once, with its path; the headphone item without its response
    // is refused silently, and nothing is said about the factory content.
    std::vector<juce::String> expectedLog {
        "Can not find Description.json file in " + noDescription.getFullPathName(),
        "Could not parse " + descriptionPath (unparseable),
        "Validation failed for " + descriptionPath (noPictures),
        "Validation failed for " + descriptionPath (zero),
        "Validation failed for " + descriptionPath (corruptProfile),
        "Can not parse file " + descriptionPath (unparseableProfile),
    };
    // Sorting both sides makes the comparison independent of the order in which folders are
    // scanned.
    std::sort (expectedLog.begin(), expectedLog.end());
    EXPECT_EQ (sortedLog(), expectedLog);

    // A profile marked as default replaces the default when it loads later.
    const auto later = Writer::writeBinauralProfile (userProfiles, profile (35, "Later Default", true));
    // A single-item load after the scan should add profile 35 and, since it is marked default,
    // take the default over from profile 31.
    ASSERT_TRUE (library.loadBinauralProfileItem (later));
    EXPECT_EQ (library.getDefaultBinauralProfile().Name, "Later Default");

    // A second scan does nothing: a new folder stays unseen and nothing more is logged.
    Writer::writeSpace (userSpaces, space (18, "Added Later"));
    // A repeated loadAll is expected to do nothing: space 18 stays unknown and the log is
    // unchanged.
    library.loadAll();
    EXPECT_EQ (library.getSpace (18), nullptr);
    EXPECT_EQ (sortedLog(), expectedLog);
}

TEST (VeldhallDCLoader, WithoutFactoryContentOnlyTheUserFoldersAreRead)
{
    LibraryTestEnvironment env;
    LogList::clear();
    Writer::writeSpace (env.userKind ("Spaces"), space (12, "User Hall"));

    VeldhallDCLoader library (nullptr);
    library.loadAll();

    EXPECT_NE (library.getSpace (12), nullptr);
    // With only user content present, nothing should be logged at all.
    EXPECT_EQ (LogList::size(), 0);
    // Without factory content the factory folder lookup yields an empty File rather than a path.
    EXPECT_EQ (VeldhallDCLoader::getFactoryContentFolder (eDCSpace), juce::File());
    for (const char* kind : { "Spaces", "Headphones", "BinauralProfiles", "Compensations" })
        EXPECT_TRUE (env.userKind (kind).isDirectory()) << kind;
    // Reading the user folders must not create the factory root.
    EXPECT_FALSE (env.factoryRoot.exists());
}

TEST (VeldhallDCLoader, WithoutAUserLibraryRootNothingIsCreated)
{
    LibraryTestEnvironment env;
    // A relative documents path is expected to count as no user library root, so the user folder
    // and favourites file both come back as empty Files.
    testsupport::ScopedEnvironmentVariable relative ("AURELITH_DOCUMENTS_DIR", "relative-documents");
    Writer::writeSpace (env.factoryKind ("Spaces"), space (12, "Factory Hall"));

    EXPECT_EQ (VeldhallDCLoader::getUserContentFolder (eDCSpace), juce::File());
    EXPECT_EQ (VeldhallDCLoader::getFavouritesFile (eDCSpace), juce::File());

    VeldhallDCLoader library (nullptr);
    library.loadAll();
    // These calls would each touch user files; the check below proves none of them created the
    // relative folder under the working directory.
    library.setSpaceFavourite (12, true);
    library.loadNews();
    library.deleteAllUserContent();

    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("relative-documents").exists());
    // Deleting user content must leave factory items alone.
    EXPECT_TRUE (env.factoryKind ("Spaces").getChildFile ("12_Factory_Hall").isDirectory());
}

TEST (VeldhallDCLoader, ItemFoldersWithNothingVisibleAreRemoved)
{
    LibraryTestEnvironment env;

    struct Case
    {
        const char* folder;
        std::vector<const char*> entries; // a trailing "/" makes a folder
        bool stays;
    };
    // A folder stays only if it holds a visible entry at its top level: a visible file inside a
    // hidden folder does not save it, and a folder whose own name is hidden goes even when empty.
    const Case cases[] = {
        { "Empty", {}, false },
        { "HiddenFileOnly", { ".DS_Store" }, false },
        { "HiddenFolderOnly", { ".cache/", ".cache/visible inside.txt" }, false },
        { ".HiddenItem", {}, false },
        { "VisibleFile", { ".DS_Store", "Description.json" }, true },
        { "VisibleFolder", { "PS1/" }, true },
    };

    auto populate = [&] (const juce::File& kindFolder) {
        for (const auto& c : cases)
        {
            const auto folder = kindFolder.getChildFile (c.folder);
            ASSERT_TRUE (folder.createDirectory().wasOk());
            for (const juce::String entry : c.entries)
                ASSERT_TRUE (entry.endsWith ("/") ? folder.getChildFile (entry.dropLastCharacters (1)).createDirectory().wasOk()
                                                  : folder.getChildFile (entry).create().wasOk());
        }
    };
    for (const char* kind : { "Spaces", "Headphones", "BinauralProfiles", "Compensations" })
        populate (env.userKind (kind));

    auto expectCleaned = [&] (const char* kind, bool cleaned) {
        for (const auto& c : cases)
            EXPECT_EQ (env.userKind (kind).getChildFile (c.folder).isDirectory(), c.stays || ! cleaned) << kind << "/" << c.folder;
    };

    // The main kinds first; the compensations folder only when asked for.
    VeldhallDCLoader::createUserContentFolders (true, eDCNone);
    for (const char* kind : { "Spaces", "Headphones", "BinauralProfiles" })
        expectCleaned (kind, true);
    expectCleaned ("Compensations", false);

    VeldhallDCLoader::createUserContentFolders (false, eDCCompensation);
    expectCleaned ("Compensations", true);
}

TEST (VeldhallDCLoader, PicturesArePreloadedOnceAfterTheScan)
{
    LibraryTestEnvironment env;
    Writer::writeSpace (env.userKind ("Spaces"), space (12, "Hall"));
    Writer::writeHeadphones (env.userKind ("Headphones"), headphones (21, "Cans"));

    VeldhallDCLoader library (nullptr);
    // The image cache is taken before any scan, so the same cache is seen before and after
    // preloading.
    const auto images = library.getImages();
    // A preload before any scan finds nothing and must not use up the one preload that follows the
    // scan.
    library.preloadItemImages(); // before the scan: nothing, and it may run again
    library.loadAll();
    const auto spaceTile = library.getSpace (12)->TileImage;
    const auto cansTile = library.getHeadphones (21)->description.TileImage;
    // The scan alone is expected not to decode pictures; the tile is absent until
    // preloadItemImages runs.
    EXPECT_EQ (images->getImage (spaceTile), nullptr);

    library.preloadItemImages();
    EXPECT_NE (images->getImage (spaceTile), nullptr);
    EXPECT_NE (images->getImage (cansTile), nullptr);

    // Later calls do nothing; single items bring their pictures with the ...WithImages loaders.
    const auto added = Writer::writeSpace (env.userKind ("Spaces"), space (19, "Added"));
    // After the first preload further preloads do nothing, so a space added later has no tile
    // until it is loaded with the WithImages variant.
    ASSERT_TRUE (library.loadSpaceItem (added, true));
    library.preloadItemImages();
    EXPECT_EQ (images->getImage (library.getSpace (19)->TileImage), nullptr);
    ASSERT_TRUE (library.loadSpaceItemWithImages (added, true));
    EXPECT_NE (images->getImage (library.getSpace (19)->TileImage), nullptr);
}

TEST (VeldhallDCLoader, EachItemDecodesOnlyThePicturesItNames)
{
    // Beside each item's pictures, files no decoder takes: a file that were read would leave a
    // line, and a folder of large pictures would cost their pixels.
    LibraryTestEnvironment env;
    const auto spaceFolder = Writer::writeSpace (env.userKind ("Spaces"), space (12, "Hall"));
    const auto cansFolder = Writer::writeHeadphones (env.userKind ("Headphones"), headphones (21, "Cans"));
    const auto addedFolder = Writer::writeSpace (env.userKind ("Spaces"), space (19, "Added"));
    Writer::writeNews (env.userKind ("News"), {});
    // Each extra holds text, so decoding any of them would fail and leave a log line; the empty
    // log at the end shows only named pictures were read.
    for (const auto& folder : { spaceFolder, cansFolder, addedFolder, env.userKind ("News") })
        for (const char* extra : { "Extra.png", "Extra@2x.jpg", "PS1/Extra.png", "Extra.svg" })
        {
            // The PS1 entry needs its parent folder; that call's result is not checked, but the
            // write below is.
            folder.getChildFile (extra).getParentDirectory().createDirectory();
            ASSERT_TRUE (folder.getChildFile (extra).replaceWithText ("not a picture"));
        }

    VeldhallDCLoader library (nullptr);
    library.loadAll();
    // Loaded first without pictures so that the later WithImages call has to decode them itself.
    ASSERT_TRUE (library.loadSpaceItem (addedFolder, false)); // brought in below with its pictures
    // Cleared after the scan so that only messages from picture decoding and the news load can
    // reach the final check.
    LogList::clear();
    library.preloadItemImages();
    ASSERT_TRUE (library.loadSpaceItemWithImages (addedFolder, true));
    ASSERT_TRUE (library.loadHeadphonesItemWithImages (cansFolder, false));
    library.loadNews();

    const auto images = library.getImages();
    for (const auto id : { 12, 19 })
    {
        const auto* record = library.getSpace (id);
        ASSERT_NE (record, nullptr);
        for (const auto& key : record->pictureKeys())
            EXPECT_NE (images->getImage (key), nullptr) << key;
        // A space names three pictures: its tile, its preview and the playback system's picture.
        EXPECT_EQ (record->pictureKeys().size(), 3) << "tile, preview and the playback system's picture";
    }
    const auto& cans = library.getHeadphones (21)->description;
    // Headphones name exactly their tile, preview dialog and big image, in that order.
    EXPECT_EQ (cans.pictureKeys(), juce::StringArray (cans.TileImage, cans.PreviewDialogImage, cans.BigImage));
    for (const auto& key : cans.pictureKeys())
        EXPECT_NE (images->getImage (key), nullptr) << key;
    ASSERT_EQ (library.getNews().size(), 1u);
    EXPECT_NE (images->getImage (library.getNews()[0].ImgName), nullptr);
    EXPECT_TRUE (LogList::getMessages().isEmpty()) << LogList::getMessages().joinIntoString ("\n");
}

TEST (VeldhallDCLoader, ImageKeyNames)
{
    // Spaces and dots become underscores and "@" is dropped: "Tile Image @2x.jpg" becomes Tile,
    // "_", Image, "_" for the space before "@", 2x, "_" for the dot, jpg; a double "@@" vanishes
    // entirely.
    const std::pair<const char*, const char*> cases[] = {
        { "Tile Image @2x.jpg", "Tile_Image_2x_jpg" },
        { "NewsImage.jpg", "NewsImage_jpg" },
        { "a.b c@@d.png", "a_b_cd_png" },
    };
    for (const auto& [name, key] : cases)
        EXPECT_EQ (VeldhallDCLoader::toImageKeyName (name), key) << name;
}

TEST (VeldhallDCLoader, LookupsByIdentifier)
{
    LibraryTestEnvironment env;
    Writer::writeSpace (env.userKind ("Spaces"), space (12, "Hall"));
    Writer::writeHeadphones (env.userKind ("Headphones"), headphones (21, "Cans"));
    writeCompensationBundle (env.userKind ("Compensations"), { 7 });
    VeldhallDCLoader library (nullptr);
    library.loadAll();

    // An unknown ID and ID 0 both report eDCNone.
    const std::pair<juce::int64, eDCType> cases[] = {
        { 12, eDCSpace },
        { 21, eDCHeadphones },
        { 7, eDCCompensation },
        { 99, eDCNone },
        { 0, eDCNone },
    };
    for (const auto& [id, kind] : cases)
        EXPECT_EQ (library.getContentType (id), kind) << id;

    EXPECT_EQ (library.getSpace (0), nullptr);
    // Lookups are per kind: ID 12 is a space, so the headphones and profile lookups for it return
    // null.
    EXPECT_EQ (library.getHeadphones (12), nullptr);
    EXPECT_EQ (library.getBinauralProfile (12), nullptr);
    ASSERT_NE (library.getCompensation (7), nullptr);
    EXPECT_EQ (library.getCompensation (7)->impulseResponse44100.getNumSamples(), 16);
}

TEST (VeldhallDCLoader, TheDefaultSpaceIsTheFirstInstalledOneSortedFirst)
{
    struct Case
    {
        const char* what;
        std::vector<Writer::Space> spaces;
        std::optional<juce::int64> expected;
    };
    // Only installed spaces with sort value 1 qualify, and the lowest such ID wins: in the third
    // case 30 has sort 2, 25 is a preview, leaving 50 and 40, so 40.
    const Case cases[] = {
        { "only previews", { space (12, "A", 1, 1), space (13, "B", 1, 1) }, std::nullopt },
        { "no space sorted first", { space (12, "A", 0, 2), space (13, "B", 0, 0) }, std::nullopt },
        { "the lowest installed ID sorted first", { space (30, "C", 0, 2), space (25, "P", 1, 1), space (50, "E", 0, 1), space (40, "D", 0, 1) }, 40 },
    };
    for (const auto& c : cases)
    {
        // A fresh environment per case keeps one case's spaces out of the next.
        LibraryTestEnvironment env;
        for (const auto& s : c.spaces)
            Writer::writeSpace (env.userKind ("Spaces"), s);
        VeldhallDCLoader library (nullptr);
        library.loadAll();
        EXPECT_EQ (library.findDefaultSpaceId(), c.expected) << c.what;
    }
}

TEST (VeldhallDCLoader, AReloadReplacesTheRecordInPlaceOnlyOnceTheNewOneLoaded)
{
    LibraryTestEnvironment env;
    LogList::clear();
    const auto folder = Writer::writeSpace (env.userKind ("Spaces"), space (12, "Hall"));
    VeldhallDCLoader library (nullptr);
    ASSERT_TRUE (library.loadSpaceItem (folder, false));
    auto* const record = library.getSpace (12);

    editDescription (folder, "Name", "Renamed Hall");
    // Reloading the same folder updates the existing record rather than allocating a new one, and
    // passing true marks it new.
    ASSERT_TRUE (library.loadSpaceItem (folder, true));
    EXPECT_EQ (library.getSpace (12), record);
    EXPECT_EQ (record->Name, "Renamed Hall");
    EXPECT_TRUE (record->isNew);

    // A reload that fails validation leaves the earlier record as it was.
    editDescription (folder, "Name", "Broken Hall");
    // Deleting the tile picture makes the renamed description fail validation, so the reload is
    // refused and the earlier name remains.
    folder.getChildFile ("TileImage.jpg").deleteFile();
    EXPECT_FALSE (library.loadSpaceItem (folder, false));
    EXPECT_EQ (library.getSpace (12), record);
    EXPECT_EQ (record->Name, "Renamed Hall");
    EXPECT_EQ (sortedLog(), std::vector<juce::String> { "Validation failed for " + descriptionPath (folder) });
}

TEST (VeldhallDCLoader, SingleItemLoadersRefuseWhatDoesNotLoad)
{
    LibraryTestEnvironment env;
    LogList::clear();

    Writer::Compensation compensation;
    // The writer's default compensation has ID 7, as the map check below confirms.
    const auto good = Writer::writeCompensation (env.userKind ("Compensations"), compensation);
    compensation.id = 0;
    compensation.name = "Zero";
    const auto zero = Writer::writeCompensation (env.userKind ("Compensations"), compensation);
    compensation.id = 9;
    compensation.name = "No Response";
    const auto noResponse = Writer::writeCompensation (env.userKind ("Compensations"), compensation);
    // Unlike the headphones override, a compensation missing its 48 kHz response is expected to
    // log a validation failure.
    noResponse.getChildFile ("COMP_48000.wav").deleteFile();
    const auto missing = env.userKind ("Compensations").getChildFile ("Missing");

    VeldhallDCLoader library (nullptr);
    EXPECT_TRUE (library.loadCompensationItem (good));
    EXPECT_FALSE (library.loadCompensationItem (zero));
    EXPECT_FALSE (library.loadCompensationItem (noResponse));
    EXPECT_FALSE (library.loadCompensationItem (missing));
    // An empty File is refused and logged with an empty path, matching the last expected message.
    EXPECT_FALSE (library.loadSpaceItem ({}, false));

    EXPECT_EQ (keysOf (library.getCompensationsMap()), std::vector<juce::int64> { 7 });
    std::vector<juce::String> expectedLog {
        "Validation failed for " + descriptionPath (zero),
        "Validation failed for " + descriptionPath (noResponse),
        "Can not find Description.json file in " + missing.getFullPathName(),
        "Can not find Description.json file in ",
    };
    std::sort (expectedLog.begin(), expectedLog.end());
    EXPECT_EQ (sortedLog(), expectedLog);
}

TEST (VeldhallDCLoader, AUserBundleReplacesTheFactoryBundleOnlyWhenItReads)
{
    struct Case
    {
        const char* what;
        std::vector<juce::uint32> factory; // empty: none
        enum
        {
            none,
            good,
            corrupt
        } user;
        std::vector<juce::int64> expected;
    };
    // A user bundle replaces the whole factory set only when it reads; a corrupt one falls back to
    // the factory set, or to nothing when there is none.
    const Case cases[] = {
        { "a good user bundle replaces the factory set", { 7, 8 }, Case::good, { 5 } },
        { "a corrupt user bundle keeps the factory set", { 7, 8 }, Case::corrupt, { 7, 8 } },
        { "no user bundle keeps the factory set", { 7, 8 }, Case::none, { 7, 8 } },
        { "without factory content a corrupt user bundle gives none", {}, Case::corrupt, {} },
    };
    for (const auto& c : cases)
    {
        // Each case gets a fresh environment so bundles from an earlier case cannot be read.
        LibraryTestEnvironment env;
        if (! c.factory.empty())
            writeCompensationBundle (env.factoryKind ("Compensations"), c.factory);
        if (c.user == Case::good)
            writeCompensationBundle (env.userKind ("Compensations"), { 5 });
        if (c.user == Case::corrupt)
            writeCorruptCompensationBundle (env.userKind ("Compensations"), { 5 });

        VeldhallDCLoader library (nullptr);
        library.loadAll();
        EXPECT_EQ (keysOf (library.getCompensationsMap()), c.expected) << c.what;
    }
}
