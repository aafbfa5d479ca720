/*
 * Tests how AKImage picks a bitmap from a set keyed by scale, the logical size it reports for a
 * bitmap set or a vector picture, and that drawing through it shows the bitmap that matches the
 * context's pixel scale, including one frame cut from a strip. Fixture sets hold a 20-pixel-wide
 * bitmap at scale 1, scaled up at higher scales. Snapshots render a component at a chosen scale
 * and are sampled by pixel.
 */
#include "ui/toolkit/AKImage.h"
#include "ui/toolkit/AKComponentWithBackgroundImg.h"

#include "ToolkitFixtures.h"

using namespace toolkitfixtures;

TEST (AKImage, PicksTheFirstBitmapAtLeastAsFineAsTheScaleElseTheFinest)
{
    const auto set = colourSet ({ { 1.0f, juce::Colours::red }, { 2.0f, juce::Colours::blue } });
    struct Case
    {
        float requested, chosen;
    };
    // 0.5 and 1.0 take the scale-1 bitmap, 1.25 takes the first finer one, 2, and 3.0 falls back
    // to the finest, 2.
    for (const auto& c : { Case { 0.5f, 1.0f }, Case { 1.0f, 1.0f }, Case { 1.25f, 2.0f }, Case { 2.0f, 2.0f }, Case { 3.0f, 2.0f } })
    {
        float scale = c.requested;
        // scale is passed by reference and rewritten to the scale of the bitmap chosen.
        const auto image = AKImage::getBitmapForScale (*set, scale);
        EXPECT_FLOAT_EQ (scale, c.chosen) << c.requested;
        EXPECT_EQ (image.getWidth(), (int) (20.0f * c.chosen)) << c.requested;
    }

    float untouched = 1.5f;
    // An empty set yields an invalid image and leaves the scale as it was.
    EXPECT_FALSE (AKImage::getBitmapForScale ({}, untouched).isValid());
    EXPECT_FLOAT_EQ (untouched, 1.5f);
}

TEST (AKImage, LogicalSizeIsTheScaleOneBitmapsElseTheSmallestScaledDown)
{
    struct Case
    {
        const char* what;
        AKImage::BitmapSet set;
        juce::Point<int> size;
    };
    // The scale-1 size is used as is. Otherwise each size is divided by its scale, with the
    // fraction dropped: 101 x 51 at 2 gives 50 x 25, and 31 x 16 at 1.5 gives 20 x 10, smaller
    // than the 20 x 20 from the scale-2 bitmap.
    const Case cases[] = {
        { "empty", {}, { 0, 0 } },
        { "scale 1 present", { { 1.0f, makeImage (30, 20) }, { 2.0f, makeImage (61, 41) } }, { 30, 20 } },
        { "scale 2 only, odd", { { 2.0f, makeImage (101, 51) } }, { 50, 25 } },
        { "smallest of 1.5 and 2", { { 1.5f, makeImage (31, 16) }, { 2.0f, makeImage (40, 40) } }, { 20, 10 } },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (AKImage::getLogicalBitmapSize (c.set), c.size) << c.what;
        // An AKImage built on the set reports the same size as float bounds at the origin.
        const AKImage image (&c.set);
        EXPECT_EQ (image.getBounds(), juce::Rectangle<float> ((float) c.size.x, (float) c.size.y)) << c.what;
    }
}

TEST (AKImage, AVectorPictureIsAsLargeAsItsContentAreaOrElseItsDrawing)
{
    const juce::String svg ("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"14\" height=\"18\" viewBox=\"0 0 14 18\">"
                            "<rect x=\"2\" y=\"2\" width=\"4\" height=\"4\" fill=\"#ff0000\"/></svg>");
    const AKImage composite (std::shared_ptr<juce::Drawable> (juce::Drawable::createFromImageData (svg.toRawUTF8(), svg.getNumBytesAsUTF8())));
    // The SVG's declared size of 14 x 18 wins over the 4 x 4 square it draws.
    EXPECT_EQ (composite.getBounds(), juce::Rectangle<float> (14.0f, 18.0f));

    // A bitmap that came in under a vector picture's name is no composite.
    const auto png = encodePng (makeImage (7, 5));
    const AKImage notComposite (std::shared_ptr<juce::Drawable> (juce::Drawable::createFromImageData (png.getData(), png.getSize())));
    EXPECT_EQ (notComposite.getBounds(), juce::Rectangle<float> (7.0f, 5.0f));

    // A null drawable gives an empty rectangle.
    EXPECT_EQ (AKImage (std::shared_ptr<juce::Drawable>()).getBounds(), juce::Rectangle<float>());
}

TEST (AKImage, DrawsTheBitmapOfTheContextsPixelScale)
{
    // A component showing a red picture at scale 1 and a blue one at scale 2: what a display
    // of each density shows.
    AKComponentWithBackgroundImg panel (std::make_shared<AKImage> (colourSet ({ { 1.0f, juce::Colours::red }, { 2.0f, juce::Colours::blue } })));
    ASSERT_EQ (panel.getBounds(), juce::Rectangle<int> (20, 10));
    struct Case
    {
        float scale;
        juce::Colour expected;
    };
    // 1.5 takes the scale-2 bitmap, the first at least as fine, so it shows blue.
    for (const auto& c : { Case { 1.0f, juce::Colours::red }, Case { 1.5f, juce::Colours::blue }, Case { 2.0f, juce::Colours::blue } })
    {
        const auto image = snapshot (panel, c.scale);
        ASSERT_EQ (image.getWidth(), juce::roundToInt (20.0f * c.scale));
        EXPECT_EQ (image.getPixelAt (image.getWidth() / 2, image.getHeight() / 2), c.expected) << c.scale;
    }
}

TEST (AKImage, DrawsOneFrameOfAStripFromTheSourceInLogicalUnits)
{
    // Two frames of 20 x 10: top frame red / blue, bottom frame green / yellow at scales 1 / 2.
    auto strip = std::make_shared<AKImage::BitmapSet>();
    for (const auto& [scale, top, bottom] : { std::tuple { 1, juce::Colours::red, juce::Colours::green }, std::tuple { 2, juce::Colours::blue, juce::Colours::yellow } })
    {
        juce::Image image (juce::Image::RGB, 20 * scale, 20 * scale, true);
        juce::Graphics g (image);
        g.setColour (top);
        g.fillRect (0, 0, 20 * scale, 10 * scale);
        g.setColour (bottom);
        g.fillRect (0, 10 * scale, 20 * scale, 10 * scale);
        (*strip)[(float) scale] = image;
    }

    struct SecondFrame : juce::Component
    {
        const AKImage::BitmapSet* set = nullptr;
        // Draws the lower 20 x 10 logical region of the 20 x 20 bitmap into the component's whole
        // area. At scale 2 the source coordinates double within the 40 x 40 bitmap, so yellow is
        // expected.
        void paint (juce::Graphics& g) override { AKImage::drawBitmapRegion (g, set, { 0, 0, 20, 10 }, { 0, 10, 20, 10 }); }
    } component;
    component.set = strip.get();
    component.setSize (20, 10);

    for (const auto& [scale, expected] : { std::pair { 1.0f, juce::Colours::green }, std::pair { 2.0f, juce::Colours::yellow } })
    {
        const auto image = snapshot (component, scale);
        // Sampled one pixel in from opposite corners. A region shifted or scaled wrongly would
        // show the top colour or an unpainted pixel at one of them.
        for (const auto& at : { juce::Point<int> (1, 1), juce::Point<int> (image.getWidth() - 2, image.getHeight() - 2) })
            EXPECT_EQ (image.getPixelAt (at.x, at.y), expected) << scale;
    }

    component.set = nullptr; // nothing to draw, nothing drawn
    EXPECT_TRUE (snapshot (component, 1.0f).getPixelAt (5, 5).isTransparent());
}
