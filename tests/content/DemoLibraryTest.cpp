/*
 * Tests the demo library, found at the path in AURELITH_DEMO_LIBRARY and copied into the user root
 * of a LibraryTestEnvironment. The fixture loads it through VeldhallDCLoader: items first, then
 * their images, then news. The tests then check the spaces' mix of types, categories, sort values
 * and names, and each picture's scale-1 size, its @2x twin, its own tile colour and its drawn
 * name. They also check the counts of headphones, compensations, profiles and news, and that the
 * whole load logged nothing.
 */
#include "content/VeldhallDCLoader.h"
#include "processor/foundation/LogList.h"
#include "ui/toolkit/AKImage.h"
#include "ui/toolkit/EmbeddedTypeface.h"

#include "content/LibraryTestEnvironment.h"

#include <gtest/gtest.h>

#include <bitset>
#include <set>

// The demo library the command line wrote into the build folder, loaded through the content
// library as a user's own library: every case the editor's screenshots rely on must be there.

namespace
{
// Each test gets a fresh copy of the demo library and a freshly loaded library object.
struct DemoLibrary : ::testing::Test
{
    LibraryTestEnvironment env;
    std::unique_ptr<VeldhallDCLoader> library;

    void SetUp() override
    {
        const juce::File written (AURELITH_DEMO_LIBRARY);
        ASSERT_TRUE (written.isDirectory()) << written.getFullPathName();
        ASSERT_TRUE (env.userRoot().createDirectory());
        ASSERT_TRUE (written.copyDirectoryTo (env.userRoot()));
        // Clears the shared log before loading, so the last test sees only messages from this
        // load.
        LogList::clear();
        library = std::make_unique<VeldhallDCLoader> (nullptr);
        library->loadAll();
        library->preloadItemImages();
        library->loadNews();
    }

    /** The picture's logical size at scale 1, and whether its "@2x" twin is twice as large. */
    juce::Point<int> sizeOf (const juce::String& name, bool& hasTwin) const
    {
        hasTwin = false;
        // Reads the image's bitmaps keyed by scale. The result is (0, 0) and no twin when the
        // image, its bitmaps or the scale-1 bitmap is missing.
        const auto image = library->getImages()->getImage (name);
        if (image == nullptr || image->getBitmaps() == nullptr)
            return {};
        const auto& bitmaps = *image->getBitmaps();
        const auto one = bitmaps.find (1.0f), two = bitmaps.find (2.0f);
        if (one == bitmaps.end())
            return {};
        // A twin counts only when the 2.0 bitmap exists and is exactly twice the scale-1 bitmap in
        // both dimensions.
        hasTwin = two != bitmaps.end() && two->second.getWidth() == 2 * one->second.getWidth()
            && two->second.getHeight() == 2 * one->second.getHeight();
        return { one->second.getWidth(), one->second.getHeight() };
    }

    juce::Image scaleOne (const juce::String& name) const
    {
        const auto image = library->getImages()->getImage (name);
        return image != nullptr ? image->getBitmaps()->at (1.0f) : juce::Image();
    }
};

/** The fill is the corner's colour; the name is drawn in its contrasting colour above the strip. */
bool carriesText (const juce::Image& image)
{
    // The pixel at (1, 1) is taken as the fill. Any pixel above the bottom 16 rows that differs
    // from it by more than 100 in a colour channel counts as drawn text.
    const auto fill = image.getPixelAt (1, 1);
    for (int y = 0; y < image.getHeight() - 16; ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto p = image.getPixelAt (x, y);
            if (std::max ({ std::abs (p.getRed() - fill.getRed()), std::abs (p.getGreen() - fill.getGreen()),
                            std::abs (p.getBlue() - fill.getBlue()) })
                > 100)
                return true;
        }
    return false;
}
} // namespace

TEST_F (DemoLibrary, SpacesCoverEveryCaseOfTheBrowser)
{
    const auto spaces = library->getSpacesMap();
    EXPECT_EQ (spaces.size(), 12u);

    int installed = 0, previews = 0, combined = 0, categoryZero = 0, single = 0, sameNamedPair = 0, encoded = 0;
    std::set<int> singleCategories;
    std::map<juce::int64, int> sortUses;
    juce::String longest;
    for (const auto& [id, space] : *spaces)
    {
        (space.DescriptionType == 0 ? installed : previews)++;
        // Counts the set bits in Category: zero bits means no category, one bit a single category,
        // more than one a combined category.
        const auto bits = std::bitset<4> ((unsigned) space.Category).count();
        if (space.Category == 0)
            ++categoryZero;
        else if (bits == 1)
            singleCategories.insert (space.Category);
        else
            ++combined;
        // Counts spaces per Sort value; at least one value must be shared, so ties in sorting are
        // covered.
        ++sortUses[space.Sort];
        // Names holding the literal "&amp;" are counted as names with encoded text.
        if (space.Name.contains ("&amp;"))
            ++encoded;
        if (space.Name.length() > longest.length())
            longest = space.Name;

        if (space.DescriptionType == 0)
        {
            ASSERT_FALSE (space.playbackSystems.empty()) << space.Name;
            if (space.playbackSystems.size() == 1)
                ++single;
            if (space.playbackSystems.size() == 2 && space.playbackSystems.at (1).Name == space.playbackSystems.at (2).Name)
                ++sameNamedPair;
            // An installed space must start with the playback system under key 1 selected.
            EXPECT_EQ (space.selectedPlaybackSystem, space.playbackSystems.at (1).ID) << space.Name;
        }
    }
    EXPECT_GE (installed, 6);
    EXPECT_GE (previews, 3);
    EXPECT_EQ (singleCategories, (std::set<int> { 1, 2, 4, 8 }));
    EXPECT_GE (combined, 1);
    EXPECT_EQ (categoryZero, 1);
    EXPECT_EQ (single, 1);
    EXPECT_EQ (sameNamedPair, 1);
    EXPECT_GE (encoded, 2);
    EXPECT_GE (std::count_if (sortUses.begin(), sortUses.end(), [] (const auto& use) { return use.second > 1; }), 1);

    // Too long for the 168-pixel name strip even in small type.
    const auto font = juce::Font (createEmbeddedTypeface()).withHeight (12.0f);
    EXPECT_GT (font.getStringWidthFloat (longest), 168.0f) << longest;
}

TEST_F (DemoLibrary, EveryPictureHasItsDrawnSizeAnAt2xTwinAColourOfItsOwnAndItsName)
{
    struct Expected
    {
        juce::String name;
        int width, height;
    };
    std::vector<Expected> pictures;
    {
        const auto spaces = library->getSpacesMap();
        for (const auto& [id, space] : *spaces)
        {
            pictures.push_back ({ space.TileImage, 168, 72 });
            pictures.push_back ({ space.PreviewDialogImage, 504, 216 });
            for (const auto& [key, system] : space.playbackSystems)
                pictures.push_back ({ system.ImageName, 1096, 360 });
        }
    }
    {
        const auto headphones = library->getHeadphonesMap();
        for (const auto& [id, entry] : *headphones)
        {
            pictures.push_back ({ entry.description.TileImage, 168, 72 });
            pictures.push_back ({ entry.description.PreviewDialogImage, 504, 216 });
            if (entry.description.DescriptionType == 0)
                pictures.push_back ({ entry.description.BigImage, 1096, 360 });
        }
    }
    const auto news = library->getNews();
    ASSERT_EQ (news.size(), 1u);
    pictures.push_back ({ news.front().ImgName, 522, 160 });
    // 12 spaces with 2 pictures each, 15 playback system images, 5 headphones with 2 each, 3
    // installed big images and 1 news image give 53 pictures.
    EXPECT_EQ (pictures.size(), 12u * 2 + 15 + 5 * 2 + 3 + 1);

    std::set<juce::uint32> tileColours;
    for (const auto& expected : pictures)
    {
        bool hasTwin = false;
        EXPECT_EQ (sizeOf (expected.name, hasTwin), juce::Point<int> (expected.width, expected.height)) << expected.name;
        EXPECT_TRUE (hasTwin) << expected.name;
        const auto image = scaleOne (expected.name);
        EXPECT_TRUE (image.isValid() && carriesText (image)) << expected.name;
        // Only tiles are 168 wide. Their corner colours must give 17 different values, one for
        // each of the 12 spaces and 5 headphones.
        if (expected.width == 168)
            tileColours.insert (image.getPixelAt (1, 1).getARGB());
    }
    EXPECT_EQ (tileColours.size(), 12u + 5u);
}

TEST_F (DemoLibrary, HeadphonesCompensationsProfilesAndNews)
{
    {
        const auto headphones = library->getHeadphonesMap();
        EXPECT_EQ (headphones.size(), 5u);
        std::set<int> installedCategories, previewCategories;
        for (const auto& [id, entry] : *headphones)
            (entry.description.DescriptionType == 0 ? installedCategories : previewCategories).insert (entry.description.Category);
        // The installed headphones must cover exactly categories 1, 2 and 3, and at least one
        // headphone must be a preview.
        EXPECT_EQ (installedCategories, (std::set<int> { 1, 2, 3 }));
        EXPECT_FALSE (previewCategories.empty());
    }
    {
        const auto compensations = library->getCompensationsMap();
        EXPECT_EQ (compensations.size(), 5u);
        std::set<juce::String> brands;
        std::map<juce::String, int> displayNames;
        for (const auto& [id, entry] : *compensations)
        {
            brands.insert (entry.description.Brand);
            ++displayNames[entry.description.Brand + " " + entry.description.Name];
        }
        EXPECT_EQ (brands, (std::set<juce::String> { "Acme", "Acme Pro" }));
        // Five compensations under two brands give four display names of brand plus name.
        EXPECT_EQ (displayNames.size(), 4u); // one display name is shared by two compensations
    }
    {
        const auto profiles = library->getBinauralProfilesMap();
        const auto defaultProfile = library->getDefaultBinauralProfile();
        EXPECT_TRUE (defaultProfile.Name.isNotEmpty());
        EXPECT_EQ (profiles.size(), 4u);
        // Of the four profiles, three have an ID other than the default profile's, so the default
        // is one of them.
        EXPECT_EQ (std::count_if (profiles.begin(), profiles.end(),
                                  [&] (const auto& p) { return p.first != defaultProfile.ID; }),
                   3);
    }
    const auto news = library->getNews();
    ASSERT_EQ (news.size(), 1u);
    EXPECT_FALSE (news.front().WasRead);
    EXPECT_TRUE (news.front().Link.startsWith ("https://"));

    // The whole load, including images and news, must leave the log empty; any messages are
    // printed on failure.
    EXPECT_TRUE (LogList::getMessages().isEmpty()) << LogList::getMessages().joinIntoString ("\n");
}
