/*
 * Tests which content the removal calls of VeldhallDCLoader delete, using a six-item tree of
 * factory and user spaces and headphones. RecordingLibrary replaces dropRenderDataOfSpace with a
 * recorder, so each test can see which spaces' render data the loader asked to drop, in call
 * order. One test gives removeSpacesNotListed and removeHeadphonesNotListed lists of IDs and
 * compares the remaining records and folders. The other checks that deleteAllUserContent clears
 * every kind and removes the user folders, while it keeps favourites, the default profile ID and
 * the factory folders.
 */
#include "content/VeldhallDCLoader.h"
#include "contentfixtures/ContentFixtureWriter.h"

#include "LibraryTestEnvironment.h"

#include <gtest/gtest.h>

using Writer = ContentFixtureWriter;

namespace
{
/** A library that notes which spaces' render data it was told to drop. */
class RecordingLibrary : public VeldhallDCLoader
{
public:
    RecordingLibrary() : VeldhallDCLoader (nullptr) {}
    std::vector<juce::int64> droppedRenderData;

private:
    // Records the ID instead of dropping anything, so the list shows exactly the calls the loader
    // made.
    void dropRenderDataOfSpace (juce::int64 spaceId) override { droppedRenderData.push_back (spaceId); }
};

Writer::Space space (juce::int64 id, const juce::String& name, int descriptionType = 0)
{
    Writer::Space s;
    s.id = id;
    s.name = name;
    s.descriptionType = descriptionType;
    return s;
}

Writer::Headphones headphones (juce::int64 id, const juce::String& name, int descriptionType = 0)
{
    Writer::Headphones h;
    h.id = id;
    h.name = name;
    h.descriptionType = descriptionType;
    return h;
}

/** Factory space 13 and headphones 23; user spaces 12 and 14 (a preview), user headphones 21
    and 22 (a preview). */
struct RemovalTree
{
    // Each member is the folder the writer returned for that item, used later to check whether the
    // folder still exists.
    explicit RemovalTree (const LibraryTestEnvironment& env)
        : factorySpace (Writer::writeSpace (env.factoryKind ("Spaces"), space (13, "Factory Hall"))),
          userSpace (Writer::writeSpace (env.userKind ("Spaces"), space (12, "User Hall"))),
          previewSpace (Writer::writeSpace (env.userKind ("Spaces"), space (14, "Preview Hall", 1))),
          factoryHeadphones (Writer::writeHeadphones (env.factoryKind ("Headphones"), headphones (23, "Factory Cans"))),
          userHeadphones (Writer::writeHeadphones (env.userKind ("Headphones"), headphones (21, "User Cans"))),
          previewHeadphones (Writer::writeHeadphones (env.userKind ("Headphones"), headphones (22, "Preview Cans", 1)))
    {
    }

    const juce::File factorySpace, userSpace, previewSpace, factoryHeadphones, userHeadphones, previewHeadphones;
};
}

TEST (VeldhallDCLoaderRemoval, OnlyUnlistedUserItemsGo)
{
    struct Case
    {
        const char* what;
        std::vector<juce::int64> offered;
        std::vector<juce::int64> remainingSpaces, remainingHeadphones, droppedRenderData;
    };
    const Case cases[] = {
        { "an empty list (a failed request) removes nothing", {}, { 12, 13, 14 }, { 21, 22, 23 }, {} },
        { "a list of everything removes nothing", { 14, 22, 13, 23, 12, 21 }, { 12, 13, 14 }, { 21, 22, 23 }, {} },
        { "unlisted user items go, unlisted factory items stay", { 12, 21 }, { 12, 13 }, { 21, 23 }, { 14 } },
        { "a list of other IDs removes every user item", { 99 }, { 13 }, { 23 }, { 12, 14 } },
    };

    for (const auto& c : cases)
    {
        LibraryTestEnvironment env;
        const RemovalTree tree (env);
        RecordingLibrary library;
        library.loadAll();

        // The same list is given to both calls, and IDs that name no item of a kind are ignored
        // there.
        library.removeSpacesNotListed (c.offered);
        library.removeHeadphonesNotListed (c.offered);

        std::vector<juce::int64> spaces, cans;
        for (const auto& [id, record] : library.getSpacesMap())
            spaces.push_back (id);
        for (const auto& [id, entry] : library.getHeadphonesMap())
            cans.push_back (id);
        EXPECT_EQ (spaces, c.remainingSpaces) << c.what;
        EXPECT_EQ (cans, c.remainingHeadphones) << c.what;
        // Render data are dropped only for spaces that were removed; no call is made for
        // headphones.
        EXPECT_EQ (library.droppedRenderData, c.droppedRenderData) << c.what;

        // The folders go with the records; the factory's never do.
        const std::pair<juce::int64, juce::File> folders[] = {
            { 12, tree.userSpace },
            { 13, tree.factorySpace },
            { 14, tree.previewSpace },
            { 21, tree.userHeadphones },
            { 22, tree.previewHeadphones },
            { 23, tree.factoryHeadphones },
        };
        for (const auto& [id, folder] : folders)
        {
            // An ID counts as kept if it remains in either kind; the six IDs are distinct across
            // kinds, so no ID is counted twice.
            const auto kept = std::count (spaces.begin(), spaces.end(), id) + std::count (cans.begin(), cans.end(), id) > 0;
            // A removed user item's folder is deleted; a factory item's folder stays, because
            // factory items are never removed.
            EXPECT_EQ (folder.isDirectory(), kept) << c.what << ": " << id;
        }
    }
}

TEST (VeldhallDCLoaderRemoval, DeletingAllUserContentKeepsFavouritesAndTheFactoryFolders)
{
    LibraryTestEnvironment env;
    const RemovalTree tree (env);
    Writer::writeBinauralProfile (env.userKind ("BinauralProfiles"), {}); // ID 31, the default
    writeCompensationBundle (env.userKind ("Compensations"), { 5 });
    Writer::writeNews (env.userKind ("News"), {});

    RecordingLibrary library;
    library.loadAll();
    library.loadNews();
    library.setSpaceFavourite (12, true);
    ASSERT_EQ (library.getContentType (5), eDCCompensation);

    library.deleteAllUserContent();

    // The whole user folder of each kind is removed, not just its items.
    for (const char* kind : { "Spaces", "Headphones", "Compensations", "BinauralProfiles", "News" })
        EXPECT_FALSE (env.userKind (kind).exists()) << kind;
    EXPECT_TRUE (tree.factorySpace.isDirectory());
    EXPECT_TRUE (tree.factoryHeadphones.isDirectory());

    EXPECT_TRUE (library.getSpacesMap().empty());
    EXPECT_TRUE (library.getHeadphonesMap().empty());
    EXPECT_TRUE (library.getCompensationsMap().empty());
    EXPECT_TRUE (library.getBinauralProfilesMap().empty());
    EXPECT_TRUE (library.getNews().empty());
    // Factory space 13 is dropped too: every record is cleared, even though the factory folder
    // stays.
    EXPECT_EQ (library.droppedRenderData, (std::vector<juce::int64> { 12, 13, 14 }));

    // Favourites are kept both in memory and in their file.
    EXPECT_TRUE (library.isFavouriteSpace (12));
    EXPECT_TRUE (env.userRoot().getChildFile ("Favourites/Spaces.xml").existsAsFile());
    // The default profile ID is still reported even though the profile map is empty.
    EXPECT_EQ (library.getDefaultBinauralProfile().ID, 31);

    // The scan has run: factory items come back only with the next library.
    library.loadAll();
    EXPECT_TRUE (library.getSpacesMap().empty());
}
