#include "ui/toolkit/AKComponentWithBackgroundImg.h"
#include "ui/toolkit/MRImagesContainer.h"

#include "ToolkitFixtures.h"

#include <atomic>

using namespace toolkitfixtures;

namespace
{

/** Two versions of one item folder: loading either fills the same names. */
struct TwoVersions
{
    TwoVersions()
    {
        for (const auto& [version, colour] : { std::pair { "red", juce::Colours::red }, std::pair { "blue", juce::Colours::blue } })
        {
            const auto item = temp.get().getChildFile (version).getChildFile ("Item");
            writeImage (item.getChildFile ("Tile.png"), makeImage (16, 8, colour));
            writeImage (item.getChildFile ("Tile@2x.png"), makeImage (32, 16, colour));
            writeImage (item.getChildFile ("Sub").getChildFile ("Preview.jpg"), makeImage (24, 12, colour));
            item.getChildFile ("Icon.svg").replaceWithText ("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"6\" height=\"6\"><rect width=\"6\" height=\"6\"/></svg>");
        }
    }
    juce::File item (const char* version) const { return temp.get().getChildFile (version).getChildFile ("Item"); }

    TemporaryFolder temp;
};

}

// The content library's container is filled on other threads while the editor looks up and
// draws its pictures; lookups never see a set that is empty or half replaced.
TEST (MRImagesContainerConcurrency, ALoadingThreadAndADrawingReader)
{
    const TwoVersions versions;
    MRImagesContainer images;
    images.bypassImageCache = true;
    ASSERT_EQ (images.loadImagesFromFolder (versions.item ("red")), 3);

    std::atomic<bool> done { false };
    std::atomic<int> loads { 0 };
    juce::Thread::launch ([&] {
        for (int i = 0; i < 60; ++i)
        {
            images.loadImagesFromFolder (versions.item (i % 2 == 0 ? "blue" : "red"));
            ++loads;
        }
        done = true;
    });

    AKComponentWithBackgroundImg panel;
    int draws = 0;
    while (! done || draws == 0)
    {
        for (const char* name : { "Item_Tile_png", "Item_Sub_Preview_jpg" })
        {
            const auto image = images.getImage (name);
            ASSERT_NE (image, nullptr) << name;
            ASSERT_FALSE (image->getBitmaps()->empty()) << name;
            panel.setBackgroundImage (image);
            const auto pixel = snapshot (panel, 2.0f).getPixelAt (4, 4);
            EXPECT_TRUE (pixel.getRed() > 200 || pixel.getBlue() > 200) << name;
        }
        EXPECT_NE (images.getImage ("Item_Icon_svg"), nullptr);
        ++draws;
    }
    EXPECT_EQ (loads.load(), 60);
}

TEST (MRImagesContainerConcurrency, AHandleTakenBeforeAReloadKeepsDrawingItsBitmaps)
{
    const TwoVersions versions;
    MRImagesContainer images;
    images.bypassImageCache = true;
    images.loadImagesFromFolder (versions.item ("red"));
    const auto before = images.getImage ("Item_Tile_png");

    images.loadImagesFromFolder (versions.item ("blue"));
    const auto after = images.getImage ("Item_Tile_png");

    AKComponentWithBackgroundImg panel (before);
    EXPECT_EQ (snapshot (panel, 1.0f).getPixelAt (4, 4), juce::Colours::red);
    EXPECT_EQ (snapshot (panel, 2.0f).getPixelAt (4, 4), juce::Colours::red);
    panel.setBackgroundImage (after);
    EXPECT_EQ (snapshot (panel, 1.0f).getPixelAt (4, 4), juce::Colours::blue);

    // A load that brings only one scale keeps the other bitmap of the set, shared, not copied.
    const auto half = versions.temp.get().getChildFile ("half").getChildFile ("Item");
    writeImage (half.getChildFile ("Tile.png"), makeImage (16, 8, juce::Colours::green));
    images.loadImagesFromFolder (half);
    const auto mixed = images.getImage ("Item_Tile_png");
    EXPECT_EQ (mixed->getBitmaps()->at (1.0f).getPixelAt (4, 4), juce::Colours::green);
    EXPECT_EQ (mixed->getBitmaps()->at (2.0f).getPixelData(), after->getBitmaps()->at (2.0f).getPixelData());
    EXPECT_EQ (after->getBitmaps()->at (1.0f).getPixelAt (4, 4), juce::Colours::blue);
}
