/*
 * Tests the large picture view shown above the browser. It checks the start picture, and an
 * overlay that disables the view and appears only while there is a picture. It also checks a
 * playback-system menu that reports the id given for each entry, and a single-entry menu that is
 * disabled but drawn at full brightness. The fixture adds the menu to the view itself so that
 * snapshots include it, and records every id the view reports, in order.
 */
#include "ui/editor/SpaceBigImgView.h"

#include "EditorViewFixtures.h"

using namespace editorfixtures;

namespace
{
struct BigImageTest : ViewTest
{
    BigImageTest()
    {
        view.setBounds (0, 32, 1096, 360);
        view.constructor();
        view.playbackSystemBox.setCentrePosition (548, 330);
        view.addAndMakeVisible (view.playbackSystemBox);
        // Each reported id is appended, so the tests can compare the order of the reports.
        view.onPlaybackSystemChanged = [this] (juce::int64 id) { reported.push_back (id); };
    }

    SpaceBigImgView view { images };
    std::vector<juce::int64> reported;
};

/** The largest colour channel of any pixel of the area: the text is the lightest thing there. */
int brightest (const juce::Image& image, juce::Rectangle<int> area)
{
    // Starts at 0, so an empty area returns 0.
    int best = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            // jmax over four values keeps the largest channel seen so far.
            best = juce::jmax (best, (int) c.getRed(), (int) c.getGreen(), (int) c.getBlue());
        }
    return best;
}
}

TEST_F (BigImageTest, StartsOnTheStartPictureAndTheOverlayNeedsAPicture)
{
    ASSERT_NE (view.getBackgroundImage(), nullptr);
    view.setTitle ("Concert Hall");
    writePng (view, "big-image-start");

    view.setOverlayShown (true);
    EXPECT_FALSE (view.isEnabled());
    EXPECT_TRUE (view.overlay.isVisible());
    writePng (view, "big-image-off");

    view.setOverlayShown (false);
    EXPECT_TRUE (view.isEnabled());
    EXPECT_FALSE (view.overlay.isVisible());

    view.setOverlayShown (true);
    // The overlay was requested, but with no picture it hides and the view paints black. Pixels
    // near two corners of rows 100 to 199 are checked.
    view.setBackgroundImage (nullptr);
    EXPECT_FALSE (view.overlay.isVisible());
    const auto black = view.createComponentSnapshot ({ 0, 100, 1096, 100 }, true, 1.0f);
    EXPECT_EQ (black.getPixelAt (10, 10), juce::Colour (0xff000000));
    EXPECT_EQ (black.getPixelAt (1000, 90), juce::Colour (0xff000000));
    view.setOverlayShown (false);
    writePng (view, "big-image-no-picture");
}

TEST_F (BigImageTest, TwoPlaybackSystemsOfOneNameReportTheirOwnIds)
{
    view.clearPlaybackSystems();
    // Both entries are named Stereo, but menu ids 1 and 2 keep them apart, and each maps to its
    // own reported id, 501 and 502.
    view.addPlaybackSystem (1, "Stereo", 501);
    view.addPlaybackSystem (2, "Stereo", 502);
    view.addPlaybackSystem (3, "", 503); // no name: no entry
    EXPECT_EQ (view.playbackSystemBox.getNumItems(), 2);

    view.playbackSystemBox.setSelectedId (2, juce::sendNotificationSync);
    view.playbackSystemBox.setSelectedId (1, juce::sendNotificationSync);
    // Selecting id 2 and then id 1 gives the reports 502 and then 501.
    EXPECT_EQ (reported, (std::vector<juce::int64> { 502, 501 }));

    view.clearPlaybackSystems();
    EXPECT_EQ (view.playbackSystemBox.getNumItems(), 0);
    EXPECT_TRUE (view.playbackSystemIds.isEmpty());
}

TEST_F (BigImageTest, ASingleItemMenuIsDisabledWithItsTextAtFullStrength)
{
    view.clearPlaybackSystems();
    view.addPlaybackSystem (1, "Surround 5.1", 601);
    // dontSendNotification selects the entry without a report, which is why reported stays empty
    // at the end.
    view.playbackSystemBox.setSelectedId (1, juce::dontSendNotification);

    const auto area = view.playbackSystemBox.getBounds();
    view.setSingleItemMenu (false);
    const auto enabled = view.createComponentSnapshot (area, true, 1.0f);
    view.setSingleItemMenu (true);
    EXPECT_FALSE (view.playbackSystemBox.isEnabled());
    const auto disabled = view.createComponentSnapshot (area, true, 1.0f);
    writePng (view, "big-image-single-menu");

    const juce::Rectangle<int> text (0, 0, area.getWidth(), area.getHeight());
    const auto enabledText = brightest (enabled, text);
    // A channel above 180 out of 255 shows the text is there. The disabled snapshot must come
    // within 12 of it, so disabling the menu does not dim its text.
    EXPECT_GT (enabledText, 180);
    EXPECT_NEAR (brightest (disabled, text), enabledText, 12);
    EXPECT_TRUE (reported.empty());
}
