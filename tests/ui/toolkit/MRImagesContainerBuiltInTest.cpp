/*
 * Tests how MRImagesContainer loads pictures from a table of embedded resources. ExposedContainer
 * makes the protected maps readable, so the tests can count vector drawables and bitmap sets. The
 * first two tests use the default built-in table: a load must register every picture without
 * decoding any pixels, and two containers must share the pixels they decode. The third swaps in
 * seamNames with seamLookup, where each entry is broken or clashes in one way, to check what the
 * loader skips, which duplicate it keeps, and that a scale-2 bitmap joins its scale-1 set.
 */
#include "ui/toolkit/MRImagesContainer.h"

#include "ToolkitFixtures.h"
#include "ui/toolkit/DecodedPixelBudget.h"
#include "ui/toolkit/DeferredImagePixelData.h"

#include <map>
#include <string>

using namespace toolkitfixtures;

namespace
{

// The using declarations make the two protected maps public and inherit the container's
// constructors.
struct ExposedContainer : MRImagesContainer
{
    using MRImagesContainer::bitmapSets;
    using MRImagesContainer::drawables;
    using MRImagesContainer::MRImagesContainer;
};

// An SVG whose declared width, height and viewBox are all size, so the container's reported bounds
// show which copy it kept.
juce::MemoryBlock svgBytes (int size)
{
    const auto text = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + juce::String (size) + "\" height=\"" + juce::String (size)
        + "\" viewBox=\"0 0 " + juce::String (size) + " " + juce::String (size) + "\"><rect width=\"4\" height=\"4\"/></svg>";
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

// A small table for the seam: each name shows one way a resource can be unusable or clash.
const char* const seamNames[] = {
    "SeamDuplicate_svg",
    "SeamShort_png",
    "SeamCorrupt_png",
    "SeamTile_png",
    "SeamTile2x_png",
    "SeamDuplicate_svg",
    "SeamBitmapAsVector_svg",
    "SeamMissing_svg",
    "SeamEmpty_svg",
    "SeamFont_ttf",
};

// Returns a name's bytes and sets size; a name in no table, such as SeamMissing_svg, gives null
// with size 0, and an empty block gives its own data pointer with size 0.
const char* seamLookup (const char* name, int& size)
{
    // Built once, on the first call, and reused by every later lookup.
    static const std::map<std::string, juce::MemoryBlock> table = [] {
        std::map<std::string, juce::MemoryBlock> t;
        t["SeamShort_png"] = juce::MemoryBlock ("\x89PNG", 4);
        auto corrupt = encodePng (makeImage (8, 4));
        corrupt.removeSection (20, corrupt.getSize() - 20); // a PNG signature and header cut short
        t["SeamCorrupt_png"] = corrupt;
        t["SeamTile_png"] = encodePng (makeImage (8, 4, juce::Colours::red));
        t["SeamTile2x_png"] = encodePng (makeImage (16, 8, juce::Colours::blue));
        // PNG bytes under an svg name; the loader keeps them and reports the bitmap's 7 x 5
        // bounds.
        t["SeamBitmapAsVector_svg"] = encodePng (makeImage (7, 5));
        t["SeamEmpty_svg"] = juce::MemoryBlock();
        // Eight bytes under a font name, which the loader must not take for a picture.
        t["SeamFont_ttf"] = juce::MemoryBlock ("OTTO....", 8);
        return t;
    }();
    // The same name asked twice gives a different picture each time: the first must stay.
    static int duplicateCalls = 0;
    static const juce::MemoryBlock duplicates[] = { svgBytes (10), svgBytes (20) };

    const std::string key (name);
    const juce::MemoryBlock* block = nullptr;
    // The call count is capped at 1 by jmin, so the first lookup gets the 10-pixel SVG and every
    // later one the 20-pixel SVG.
    if (key == "SeamDuplicate_svg")
        block = &duplicates[juce::jmin (duplicateCalls++, 1)];
    else if (auto it = table.find (key); it != table.end())
        block = &it->second;

    if (block == nullptr || block->isEmpty())
    {
        size = 0;
        return block == nullptr ? nullptr : static_cast<const char*> (block->getData());
    }
    size = (int) block->getSize();
    return static_cast<const char*> (block->getData());
}

}

TEST (MRImagesContainerBuiltIn, LoadsEveryPictureOfTheEmbeddedTableAndDecodesNoneOfThem)
{
    // Pixels that earlier tests' drawings left are given up first: what is decoded after the
    // load, the load decoded.
    auto& budget = DecodedPixelBudget::process();
    // The limit and shown time are saved, both set to zero to force the release, then restored.
    const auto limit = budget.getLimit();
    const auto shown = budget.getShownMilliseconds();
    budget.setShownMilliseconds (0);
    budget.setLimit (0);
    budget.setLimit (limit);
    budget.setShownMilliseconds (shown);

    ExposedContainer images (MRImagesContainer::BuiltInResources {});
    // 51 resources: 12 drawables plus 39 bitmap sets.
    EXPECT_EQ (images.loadBinaryResources(), 51);
    EXPECT_EQ (images.drawables.size(), 12u);
    EXPECT_EQ (images.bitmapSets.size(), 39u);
    for (const auto& [name, set] : images.bitmapSets)
        for (const auto& [scale, bitmap] : *set)
        {
            // Every bitmap at every scale still holds undecoded bytes.
            EXPECT_TRUE (DeferredImagePixelData::isDeferred (bitmap)) << name << " at " << scale;
            EXPECT_FALSE (DeferredImagePixelData::isDecoded (bitmap)) << name << " at " << scale;
        }
    // Nothing decoded, so the budget holds no bytes.
    EXPECT_EQ (budget.heldBytes(), 0u);

    const auto lock = images.getImage ("Lock_svg");
    ASSERT_NE (lock, nullptr);
    EXPECT_EQ (lock->isVector(), 1);
    EXPECT_EQ (lock->getBounds(), juce::Rectangle<float> (14.0f, 18.0f));

    const auto page = images.getImage ("Image_1_png");
    ASSERT_NE (page, nullptr);
    ASSERT_EQ (page->getBitmaps()->size(), 2u);
    EXPECT_EQ (page->getBitmaps()->at (1.0f).getBounds(), juce::Rectangle<int> (1096, 632));
    // The scale-2 bitmap is exactly twice the scale-1 size in each dimension.
    EXPECT_EQ (page->getBitmaps()->at (2.0f).getBounds(), juce::Rectangle<int> (2192, 1264));
    EXPECT_EQ (images.getImage ("Frame_5_png")->getBounds(), juce::Rectangle<float> (320.0f, 433.0f));

    // Names that are no pictures, and the scale-2 names themselves, are not answered.
    for (const char* absent : { "InterRegular_ttf", "DEC_nh999_default_VST_44100_bin", "Image_12x_png", "Lock.svg" })
        EXPECT_EQ (images.getImage (absent), nullptr) << absent;

    // A default-constructed container has no built-in table, so it loads nothing.
    MRImagesContainer files;
    EXPECT_EQ (files.loadBinaryResources(), 0);
}

TEST (MRImagesContainerBuiltIn, ASecondEditorSharesTheDecodedPixels)
{
    MRImagesContainer first (MRImagesContainer::BuiltInResources {});
    first.loadBinaryResources();
    MRImagesContainer second (MRImagesContainer::BuiltInResources {});
    second.loadBinaryResources();

    // Equal pixel data pointers at each scale: the two containers decoded each picture once and
    // share it.
    for (const char* name : { "bottomPanel_png", "VELDHALL_Startscreen_jpg", "Meter_green_png" })
        for (float scale : { 1.0f, 2.0f })
            EXPECT_EQ (first.getImage (name)->getBitmaps()->at (scale).getPixelData(),
                       second.getImage (name)->getBitmaps()->at (scale).getPixelData())
                << name << " at " << scale;
}

TEST (MRImagesContainerBuiltIn, SkipsResourcesItCannotUseAndKeepsTheFirstVectorPicture)
{
    ExposedContainer images (MRImagesContainer::BuiltInResources { seamNames, (int) std::size (seamNames), &seamLookup });
    // The duplicate's first copy, the bitmap under a vector name, and one set of two scales.
    EXPECT_EQ (images.loadBinaryResources(), 3);

    // Bounds of 10 prove the first SVG returned for the duplicate name was kept and the 20-pixel
    // one ignored.
    EXPECT_EQ (images.getImage ("SeamDuplicate_svg")->getBounds(), juce::Rectangle<float> (10.0f, 10.0f));
    EXPECT_EQ (images.getImage ("SeamBitmapAsVector_svg")->getBounds(), juce::Rectangle<float> (7.0f, 5.0f));

    const auto tile = images.getImage ("SeamTile_png");
    ASSERT_NE (tile, nullptr);
    ASSERT_EQ (tile->getBitmaps()->size(), 2u);
    // The scale-2 pixel is blue, so SeamTile2x_png joined SeamTile_png's set, while the bounds
    // stay those of the 8 x 4 scale-1 bitmap.
    EXPECT_EQ (tile->getBitmaps()->at (2.0f).getPixelAt (3, 3), juce::Colours::blue);
    EXPECT_EQ (tile->getBounds(), juce::Rectangle<float> (8.0f, 4.0f));

    for (const char* absent : { "SeamShort_png", "SeamCorrupt_png", "SeamMissing_svg", "SeamEmpty_svg", "SeamFont_ttf", "SeamTile2x_png" })
        EXPECT_EQ (images.getImage (absent), nullptr) << absent;
    // No set was left empty by a skipped resource.
    for (const auto& [name, set] : images.bitmapSets)
        EXPECT_FALSE (set->empty()) << name;
}
