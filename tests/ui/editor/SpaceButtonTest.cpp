/*
 * Tests the tiles of the content grid. A SpaceButton is built from a size, a picture, the shared
 * images and a content record. It shows the record's name with HTML entities decoded, a frame only
 * while toggled, a cloud icon for an item not installed, and a progress ring while downloading.
 * The tests paint tiles through a look-and-feel with white text and compare pixels, and the
 * helpers find the text by brightness in the bottom 16 rows of a snapshot. A last test checks that
 * headphone tiles are built on the same GridButton base.
 */
#include "ui/editor/SpaceButton.h"
#include "ui/editor/HeadphonesButton.h"

#include "EditorViewFixtures.h"

#include "ui/toolkit/VeldhallLookAndFeel.h"

using namespace editorfixtures;

namespace
{
// Builds a 168 by 72 picture in one colour at scale 1.0, so every pixel of the tile that shows the
// picture has exactly that colour.
std::shared_ptr<AKImage> solidPicture (juce::Colour colour)
{
    auto set = std::make_shared<AKImage::BitmapSet>();
    juce::Image image (juce::Image::ARGB, 168, 72, true);
    juce::Graphics (image).fillAll (colour);
    (*set)[1.0f] = image;
    return std::make_shared<AKImage> (std::shared_ptr<const AKImage::BitmapSet> (set));
}

SpaceContentDescription space (const juce::String& name, int descriptionType = 0)
{
    SpaceContentDescription record;
    record.ID = 7;
    record.Name = name;
    // The tooltip holds an entity so the tests can check that it is decoded.
    record.Tooltip = "Rock &amp; roll";
    // In these tests, a DescriptionType of 1 goes with a tile that shows the cloud, and the
    // default 0 goes with one that does not.
    record.DescriptionType = descriptionType;
    return record;
}

struct TileTest : ViewTest
{
    // The helpers below look for white text on the dark picture, using a brightness above 0.6.
    TileTest() { lookAndFeel.setColour (juce::TextButton::textColourOffId, juce::Colours::white); }

    juce::Image snapshot (juce::Component& tile)
    {
        // The look-and-feel is set only for the snapshot and removed afterwards, so the tile does
        // not keep pointing at the fixture's object.
        tile.setLookAndFeel (&lookAndFeel);
        auto image = tile.createComponentSnapshot (tile.getLocalBounds(), true, 1.0f);
        tile.setLookAndFeel (nullptr);
        return image;
    }

    /** The columns of the name strip that hold text (white on the darkened picture). */
    static std::vector<int> textColumns (const juce::Image& image)
    {
        std::vector<int> columns;
        for (int x = 0; x < image.getWidth(); ++x)
            for (int y = image.getHeight() - 16; y < image.getHeight(); ++y)
                if (image.getPixelAt (x, y).getBrightness() > 0.6f)
                {
                    columns.push_back (x);
                    break;
                }
        return columns;
    }

    /** How many rows the text covers within the columns [from, to]. */
    static int textRows (const juce::Image& image, int from, int to)
    {
        int top = image.getHeight(), bottom = -1;
        for (int x = from; x <= to; ++x)
            for (int y = image.getHeight() - 16; y < image.getHeight(); ++y)
                if (image.getPixelAt (x, y).getBrightness() > 0.6f)
                {
                    top = juce::jmin (top, y);
                    bottom = juce::jmax (bottom, y);
                }
        // With no bright pixel, top stays at the height and bottom at -1, giving -height, which is
        // -72 for a tile.
        return bottom - top + 1;
    }

    VeldhallLookAndFeel lookAndFeel;
    std::shared_ptr<AKImage> picture = solidPicture (juce::Colour (0xff203048));
};
}

TEST_F (TileTest, BuildsItsPartsWhereTheyBelong)
{
    SpaceButton tile (168, 72, picture, images, space ("Hall &amp; Co", 1));
    // The name keeps the raw entity, while the button text is decoded.
    EXPECT_EQ (tile.getName(), "Hall &amp; Co");
    EXPECT_EQ (tile.getButtonText(), "Hall & Co");
    EXPECT_EQ (tile.getTooltip(), "Rock & roll");
    EXPECT_TRUE (tile.isToggleable());
    EXPECT_FALSE (tile.getClickingTogglesState());
    // The ring sits at 149,56 with a size of 15 by 15, and the cloud sits at 147,58, both near the
    // bottom-right corner.
    EXPECT_EQ (tile.progressIndicator.getBounds(), juce::Rectangle<int> (149, 56, 15, 15));
    EXPECT_FALSE (tile.progressIndicator.isVisible());
    EXPECT_EQ (tile.cloudIcon.getPosition(), juce::Point<int> (147, 58));
    EXPECT_NE (tile.cloudIcon.getBackgroundImage(), nullptr);
    EXPECT_TRUE (tile.cloudIcon.isVisible()) << "a new tile of an item that is not installed shows the cloud";

    tile.updateFromDescription (space ("Hall"), picture);
    EXPECT_FALSE (tile.cloudIcon.isVisible());
    EXPECT_FALSE (tile.isCloudIconShown());
    EXPECT_EQ (tile.getButtonText(), "Hall");
}

TEST_F (TileTest, TheFrameShowsOnlyWhileToggled)
{
    SpaceButton tile (168, 72, picture, images, space ("Hall"));
    const auto plain = snapshot (tile);
    EXPECT_EQ (plain.getPixelAt (1, 30), juce::Colour (0xff203048));
    EXPECT_EQ (plain.getPixelAt (84, 30), juce::Colour (0xff203048));
    EXPECT_EQ (plain.getPixelAt (0, 30).getAlpha(), 0) << "outside the rounded clip";

    tile.setToggleState (true, juce::dontSendNotification);
    const auto framed = snapshot (tile);
    writePng (tile, "tile-framed");
    // Once toggled, the edge pixels at x 1, x 166 and y 1 take the frame colour, while the centre
    // keeps the picture.
    for (const auto& point : { juce::Point<int> (1, 30), juce::Point<int> (166, 30), juce::Point<int> (84, 1) })
        EXPECT_EQ (framed.getPixelAt (point.x, point.y), juce::Colour (0xff96be0d)) << point.toString();
    EXPECT_EQ (framed.getPixelAt (84, 30), juce::Colour (0xff203048));

    // Hovering draws nothing extra.
    tile.setState (juce::Button::buttonOver);
    const auto hovered = snapshot (tile);
    EXPECT_EQ (hovered.getPixelAt (84, 30), framed.getPixelAt (84, 30));
    EXPECT_EQ (hovered.getPixelAt (1, 30), framed.getPixelAt (1, 30));
}

TEST_F (TileTest, EntitiesAreDrawnAsTheirCharacters)
{
    SpaceButton coded (168, 72, picture, images, space ("Rock &amp; Roll &#39;n&#39; Co"));
    SpaceButton plain (168, 72, picture, images, space ("Rock & Roll 'n' Co"));
    const auto a = snapshot (coded);
    const auto b = snapshot (plain);
    ASSERT_FALSE (textColumns (a).empty());
    // Counts every differing pixel over the whole 168 by 72 tile. Zero means the entity-coded name
    // and the plain name draw identically.
    int differing = 0;
    for (int y = 0; y < 72; ++y)
        for (int x = 0; x < 168; ++x)
            differing += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
    EXPECT_EQ (differing, 0);
    writePng (coded, "tile-entities");
}

TEST_F (TileTest, ALongNameEndsInAnEllipsis)
{
    SpaceButton shortName (168, 72, picture, images, space ("Hall"));
    SpaceButton longName (168, 72, picture, images, space ("Dome of the Hundred Echoes Far Below the Old Town"));
    const auto shortColumns = textColumns (snapshot (shortName));
    const auto image = snapshot (longName);
    const auto longColumns = textColumns (image);
    writePng (longName, "tile-long-name");
    ASSERT_FALSE (shortColumns.empty());
    ASSERT_FALSE (longColumns.empty());

    // The text stays inside the strip and ends in dots: its last glyphs are a few rows tall,
    // where the last letter of a name that fits is not.
    EXPECT_GT (longColumns.front(), 0);
    EXPECT_LT (longColumns.back(), 167);
    // Within its last 9 columns, the long name's dots reach at most 3 rows. Within its last 3
    // columns, the short name's last letter covers more than 3 rows.
    EXPECT_LE (textRows (image, longColumns.back() - 8, longColumns.back()), 3);
    EXPECT_GT (textRows (snapshot (shortName), shortColumns.back() - 2, shortColumns.back()), 3);
}

TEST_F (TileTest, TheCloudHidesWhileDownloadingAndReturnsAfter)
{
    SpaceButton tile (168, 72, picture, images, space ("Hall", 1));
    const auto idle = snapshot (tile);
    tile.setDownloadState (true, 0.25f);
    EXPECT_FALSE (tile.cloudIcon.isVisible());
    EXPECT_TRUE (tile.progressIndicator.isVisible());
    const auto downloading = snapshot (tile);
    writePng (tile, "tile-downloading");

    // The cloud's area at (147, 58) looks different while the ring covers it.
    const juce::Rectangle<int> cloudArea (147, 58, 16, 12);
    int differing = 0;
    // jmin keeps the loop inside the 168 by 72 tile. This area ends at x 163 and y 70, so nothing
    // is cut off here.
    for (int y = cloudArea.getY(); y < juce::jmin (72, cloudArea.getBottom()); ++y)
        for (int x = cloudArea.getX(); x < juce::jmin (168, cloudArea.getRight()); ++x)
            differing += idle.getPixelAt (x, y) != downloading.getPixelAt (x, y) ? 1 : 0;
    EXPECT_GT (differing, 0);

    tile.setDownloadState (false, 0.0f);
    EXPECT_TRUE (tile.cloudIcon.isVisible());
    EXPECT_FALSE (tile.progressIndicator.isVisible());
    const auto after = snapshot (tile);
    // After the download ends, the tile must match the idle snapshot pixel for pixel. ASSERT stops
    // at the first difference, so one failure is reported rather than thousands.
    for (int y = 0; y < 72; ++y)
        for (int x = 0; x < 168; ++x)
            ASSERT_EQ (after.getPixelAt (x, y), idle.getPixelAt (x, y)) << x << ", " << y;

    // A reload while the download runs keeps the ring alone on the tile.
    tile.setDownloadState (true, 1.5f);
    // A progress of 1.5 is clamped to 1.0.
    EXPECT_FLOAT_EQ (tile.progressIndicator.getProgress(), 1.0f);
    // Reloading the record while the download still runs must keep the cloud hidden.
    tile.updateFromDescription (space ("Hall", 1), picture);
    EXPECT_FALSE (tile.cloudIcon.isVisible());

    // An installed item never shows the cloud.
    SpaceButton installed (168, 72, picture, images, space ("Hall"));
    installed.setDownloadState (false, 0.0f);
    EXPECT_FALSE (installed.cloudIcon.isVisible());
}

TEST_F (TileTest, HeadphoneTilesAreBuiltTheSameWay)
{
    HeadphonesContentDescription record;
    record.ID = 3;
    record.Name = "Cans &amp; Buds";
    record.DescriptionType = 1;
    HeadphonesButton tile (168, 72, picture, images, record);
    EXPECT_EQ (tile.getButtonText(), "Cans & Buds");
    EXPECT_TRUE (tile.cloudIcon.isVisible());
    EXPECT_FALSE (tile.progressIndicator.isVisible());
    // The cast shows that HeadphonesButton derives from GridButton, the same base as the space
    // tile.
    EXPECT_NE (dynamic_cast<GridButton*> (&tile), nullptr);
}
