/*
 * Checks the resources compiled into the binary: the exact list of resource names in table order,
 * lookup by name, the two decoder render-data blocks, the embedded typeface, and that every
 * picture from the art table decodes at the size the table gives. Lookups go through
 * EmbeddedResources::getNamedResource, which returns the data and writes the size. Kinds are
 * counted from the text after each name's last underscore. Picture sizes come from
 * artgen::pictureTable, with bitmaps at scale 1 and 2 and vectors at scale 1 only.
 */
#include "artgen/PictureTable.h"
#include "dsp/RenderDataBlock.h"

#include <EmbeddedResources.h>
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstring>
#include <map>

namespace
{

// Order matters: the list is compared entry by entry with namedResourceList.
const char* const expectedNames[] = {
    "button_small_png",
    "button_small2x_png",
    "Onboarding_btn1_svg",
    "Onboarding_btn2_svg",
    "Onboarding_btn3_svg",
    "Image_1_png",
    "Image_12x_png",
    "Image_2_png",
    "Image_22x_png",
    "Image_3_png",
    "Image_32x_png",
    "Image_4_png",
    "Image_42x_png",
    "Image_5_png",
    "Image_52x_png",
    "Image_6_png",
    "Image_62x_png",
    "VELDHALL_trigger_login_png",
    "VELDHALL_trigger_login2x_png",
    "button_large_png",
    "button_large2x_png",
    "Frame_5_png",
    "Frame_52x_png",
    "Lock_svg",
    "PreviewDlgBtn_png",
    "PreviewDlgBtn2x_png",
    "Preview_bg_position_bott_png",
    "Preview_bg_position_bott2x_png",
    "Preview_bg_position_top_png",
    "Preview_bg_position_top2x_png",
    "PreviewDlgBckg_png",
    "PreviewDlgBckg2x_png",
    "UnionCloud_svg",
    "Toggle_L_center_slice_png",
    "Toggle_L_center_slice2x_png",
    "Toggle_L_left_slice_png",
    "Toggle_L_left_slice2x_png",
    "Toggle_L_right_slice_png",
    "Toggle_L_right_slice2x_png",
    "Toggle_S_center_slice_png",
    "Toggle_S_center_slice2x_png",
    "Toggle_S_left_slice_png",
    "Toggle_S_left_slice2x_png",
    "Toggle_S_right_slice_png",
    "Toggle_S_right_slice2x_png",
    "VELDHALL_svg",
    "VELDHALL_gain_wheel_png",
    "VELDHALL_gain_wheel2x_png",
    "VELDHALL_yaw_wheel_png",
    "VELDHALL_yaw_wheel2x_png",
    "VELDHALL_headtracker_reset2x_png",
    "VELDHALL_headtracker_reset_png",
    "VELDHALL_ONOFF_png",
    "VELDHALL_ONOFF2x_png",
    "VELDHALL_feedback2x_png",
    "VELDHALL_feedback_png",
    "VEDLHALL_settings2x_png",
    "VEDLHALL_settings_png",
    "VEDLHALL_synchronize_png",
    "VEDLHALL_synchronize2x_png",
    "VELDHALL_menu_png",
    "VELDHALL_menu2x_png",
    "VELDHALL_Startscreen_jpg",
    "VELDHALL_Startscreen2x_jpg",
    "VELDHALL_trigger_L2x_png",
    "VELDHALL_trigger_L_png",
    "FavouriteStar_png",
    "FavouriteStar2x_png",
    "bottomPanel_png",
    "bottomPanel2x_png",
    "bg_position_png",
    "bg_position2x_png",
    "Favourite_toggle_svg",
    "InterRegular_ttf",
    "Logo_white_svg",
    "noInternet_png",
    "noInternet2x_png",
    "Speaker_svg",
    "VELDHALL_filter_svg",
    "VELDHALL_sort_svg",
    "Meter_bckg_png",
    "Meter_bckg2x_png",
    "Meter_green_png",
    "Meter_green2x_png",
    "Peak_bckg_png",
    "Peak_bckg2x_png",
    "Peak_red_png",
    "Peak_red2x_png",
    "Single_item_menu_png",
    "Single_item_menu2x_png",
    "Scale_svg",
    "DEC_nh999_default_VST_44100_bin",
    "DEC_nh999_default_VST_48000_bin",
};

// size starts at -1, so a lookup that never writes it can be told apart from one that reports 0.
struct Resource
{
    const char* data = nullptr;
    int size = -1;
};

// Returns the data pointer and the size the lookup wrote; a miss gives null data and size 0, as
// the cases below expect.
Resource lookUp (const char* name)
{
    Resource resource;
    resource.data = EmbeddedResources::getNamedResource (name, resource.size);
    return resource;
}

}

TEST (EmbeddedResources, ListsTheNamesInTableOrderWithTheirKinds)
{
    // Both the generated count and this file's list must be 93, so the loop cannot run past either
    // of them.
    ASSERT_EQ (EmbeddedResources::namedResourceListSize, 93);
    ASSERT_EQ (std::size (expectedNames), 93u);
    std::map<juce::String, int> kinds;
    for (int i = 0; i < EmbeddedResources::namedResourceListSize; ++i)
    {
        EXPECT_STREQ (EmbeddedResources::namedResourceList[i], expectedNames[i]) << "entry " << i;
        const juce::String name (EmbeddedResources::namedResourceList[i]);
        // The kind is the text after the last underscore, so "Lock_svg" counts as svg. The
        // per-kind counts must add up to 93: 76 + 12 + 2 + 1 + 2.
        ++kinds[name.fromLastOccurrenceOf ("_", false, false)];
        // Every listed name must also be found by name, with a positive size.
        EXPECT_GT (lookUp (name.toRawUTF8()).size, 0) << name;
    }
    EXPECT_EQ (kinds, (std::map<juce::String, int> { { "png", 76 }, { "svg", 12 }, { "jpg", 2 }, { "ttf", 1 }, { "bin", 2 } }));
}

TEST (EmbeddedResources, LookupByNameMissesWhatIsNoResourceNameAndSwitchesOnTheHashAlone)
{
    const auto lock = lookUp ("Lock_svg");
    ASSERT_NE (lock.data, nullptr);
    EXPECT_GT (lock.size, 0);
    // A found resource is the same pointer and size as the named symbol, not a copy.
    EXPECT_EQ (lock.data, EmbeddedResources::Lock_svg);
    EXPECT_EQ (lock.size, EmbeddedResources::Lock_svgSize);

    struct Case
    {
        const char* name;
        const char* expected; // the data the lookup gives: null, or the resource's own
    };
    // A null name is among the cases: the lookup must report it as a miss with size 0.
    const Case cases[] = {
        { "Lock.svg", nullptr }, // a file name, not a resource name
        { "lock_svg", nullptr }, // names are case-sensitive
        { "", nullptr },
        { nullptr, nullptr },
        { "MPck_svg", lock.data }, // same signed-byte hash as "Lock_svg": only the hash is compared
    };
    for (const auto& c : cases)
    {
        const auto found = lookUp (c.name);
        EXPECT_EQ (found.data, c.expected) << (c.name == nullptr ? "null" : c.name);
        // On a miss the size is 0; on a hit it is Lock_svg's size.
        EXPECT_EQ (found.size, c.expected == nullptr ? 0 : lock.size) << (c.name == nullptr ? "null" : c.name);
    }
}

TEST (EmbeddedResources, CarriesBothDecodersAsDecoderBlocks)
{
    for (const char* name : { "DEC_nh999_default_VST_44100_bin", "DEC_nh999_default_VST_48000_bin" })
    {
        const auto decoder = lookUp (name);
        // Both decoder blocks have the same byte size before any parsing.
        ASSERT_EQ (decoder.size, 74560) << name;
        const adsp::RenderDataBlock block (decoder.data, (size_t) decoder.size);
        adsp::RenderDataBlock::Counts counts;
        const char* error = nullptr;
        // readCounts parses the header and reports a reason through error when it fails; that
        // reason is printed with the name.
        ASSERT_TRUE (block.readCounts (counts, &error)) << name << ": " << (error != nullptr ? error : "");
        EXPECT_TRUE (block.isDecoder()) << name;
        EXPECT_EQ (counts.frameSize, 64u) << name;
        EXPECT_EQ (counts.channels, 36u) << name;
        // The checksum covers the whole block, so a truncated or altered embedded file fails here.
        EXPECT_TRUE (adsp::RenderDataBlock::verifyChecksum (block)) << name;
    }
}

TEST (EmbeddedResources, CarriesTheInterTypeface)
{
    const auto typeface = lookUp ("InterRegular_ttf");
    ASSERT_EQ (typeface.size, 258992);
    EXPECT_EQ (typeface.data, EmbeddedResources::InterRegular_ttf);
    EXPECT_EQ (EmbeddedResources::InterRegular_ttfSize, 258992);
    // The first four bytes "OTTO" mark an OpenType font with CFF outlines.
    EXPECT_EQ (std::memcmp (typeface.data, "OTTO", 4), 0);
    // Loading the bytes through JUCE checks that they form a usable typeface whose family name
    // reads "Inter".
    const auto face = juce::Typeface::createSystemTypefaceFor (typeface.data, (size_t) typeface.size);
    ASSERT_NE (face, nullptr);
    EXPECT_EQ (face->getName(), "Inter");
}

TEST (EmbeddedResources, EveryPictureDecodesAtItsDrawnSize)
{
    int bitmaps = 0, vectors = 0;
    for (const auto& picture : artgen::pictureTable())
    {
        for (int scale : { 1, 2 })
        {
            // Vectors exist only at scale 1, so the scale-2 pass skips them.
            if (picture.isVector() && scale == 2)
                continue;
            const auto name = picture.resourceName (scale);
            const auto resource = lookUp (name.toRawUTF8());
            ASSERT_NE (resource.data, nullptr) << name;

            if (picture.isVector())
            {
                auto drawable = juce::Drawable::createFromImageData (resource.data, (size_t) resource.size);
                auto* composite = dynamic_cast<juce::DrawableComposite*> (drawable.get());
                ASSERT_NE (composite, nullptr) << name;
                // A vector's content area must be its width by its full strip height.
                EXPECT_EQ (composite->getContentArea(), juce::Rectangle<float> ((float) picture.width, (float) picture.stripHeight())) << name;
                ++vectors;
                continue;
            }

            const auto image = juce::ImageFileFormat::loadFrom (resource.data, (size_t) resource.size);
            ASSERT_TRUE (image.isValid()) << name;
            EXPECT_EQ (image.getWidth(), picture.width * scale) << name;
            // Bitmaps stack their frames vertically: the height is one frame's height times the
            // frame count times the scale. For example, a 3-frame picture 20 pixels high is 120
            // pixels tall at scale 2.
            EXPECT_EQ (image.getHeight(), picture.height * picture.frames * scale) << name;
            EXPECT_EQ (image.getHeight() % picture.frames, 0) << name;
            ++bitmaps;
        }
    }
    // The 78 bitmaps are the 76 PNGs and 2 JPEGs, and the 12 vectors are the 12 SVGs, matching the
    // kinds counted earlier.
    EXPECT_EQ (bitmaps, 78);
    EXPECT_EQ (vectors, 12);
}
