/*
 * Checks two background panels: one takes its picture's logical size and draws it, bitmap or
 * vector, and the other paints a fill colour only once one is set. Pixels are read back from
 * snapshots at scale 1.
 */
#include "ui/toolkit/AKComponentWithBackgroundImg.h"
#include "ui/toolkit/AKComponentWithBackroundClr.h"

#include "ToolkitFixtures.h"

using namespace toolkitfixtures;

TEST (AKComponentWithBackgroundImg, TakesThePicturesLogicalSizeAndKeepsItWithoutAPicture)
{
    AKComponentWithBackgroundImg panel;
    panel.setBounds (30, 40, 5, 5);
    // The bounds become the picture's 100 x 50 at the existing position 30, 40, replacing the 5 x
    // 5.
    panel.setBackgroundImage (std::make_shared<AKImage> (colourSet ({ { 2.0f, juce::Colours::red } }, 100, 50)));
    EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (30, 40, 100, 50));
    EXPECT_EQ (snapshot (panel, 1.0f).getPixelAt (50, 25), juce::Colours::red);

    // Clearing the picture keeps the size and leaves the panel transparent.
    panel.setBackgroundImage (nullptr);
    EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (30, 40, 100, 50));
    EXPECT_TRUE (snapshot (panel, 1.0f).getPixelAt (50, 25).isTransparent());
}

TEST (AKComponentWithBackgroundImg, DrawsAVectorPictureInItsOwnCoordinates)
{
    // The left half of the 20 x 10 drawing is empty and the right half green, so the probes show
    // it is drawn unscaled in the panel's own coordinates.
    const juce::String svg ("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"10\" viewBox=\"0 0 20 10\">"
                            "<rect x=\"10\" y=\"0\" width=\"10\" height=\"10\" fill=\"#00ff00\"/></svg>");
    AKComponentWithBackgroundImg panel (std::make_shared<AKImage> (
        std::shared_ptr<juce::Drawable> (juce::Drawable::createFromImageData (svg.toRawUTF8(), svg.getNumBytesAsUTF8()))));
    ASSERT_EQ (panel.getBounds(), juce::Rectangle<int> (20, 10));
    const auto image = snapshot (panel, 1.0f);
    EXPECT_TRUE (image.getPixelAt (4, 5).isTransparent());
    EXPECT_EQ (image.getPixelAt (15, 5), juce::Colour (0xff00ff00));
}

TEST (AKComponentWithBackroundClr, PaintsNothingUntilAColourIsSet)
{
    juce::Component behind;
    behind.setSize (10, 10);
    struct Fill : juce::Component
    {
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::blue); }
    } back;
    back.setBounds (0, 0, 10, 10);
    AKComponentWithBackroundClr panel;
    panel.setBounds (0, 0, 10, 10);
    behind.addAndMakeVisible (back);
    behind.addAndMakeVisible (panel);

    // With no colour the panel is transparent and the blue sibling behind shows; a colour with
    // alpha 0xd4 blends over it, and opaque black covers it.
    EXPECT_EQ (snapshot (behind, 1.0f).getPixelAt (5, 5), juce::Colours::blue);
    panel.setBackgroundColour (juce::Colour (0xd4707070));
    const auto blended = snapshot (behind, 1.0f).getPixelAt (5, 5);
    EXPECT_EQ (blended, juce::Colours::blue.overlaidWith (juce::Colour (0xd4707070)));
    panel.setBackgroundColour (juce::Colours::black);
    EXPECT_EQ (snapshot (behind, 1.0f).getPixelAt (5, 5), juce::Colours::black);
}
