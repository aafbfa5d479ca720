/*
 * Tests the editor's top bar through one fixture that builds a TopBarComponent 1096 x 32 over a
 * processor, a font and a recording listener; each test then reads the bar's public children. The
 * first test checks each button's picture, state count, bounds, tag and tooltip against a table.
 * The second clicks the four plain buttons and keeps only click events. The bypass test drives the
 * "PluginState" parameter from both sides. The last two render the bar and single spinner frames
 * to images and count pixels.
 */
#include "ui/editor/TopBarComponent.h"

#include "ui/toolkit/VeldhallLookAndFeelFont2.h"

#include "EditorViewFixtures.h"

#include <cmath>

using namespace editorfixtures;

namespace
{
// Keeps every (tag, eventCode) pair in arrival order, so a test must filter out the press and
// release events itself.
struct RecordingListener final : AKControlsListener
{
    void controlChanged (AKControlBase* control, int eventCode) override { events.push_back ({ control->tag, eventCode }); }
    std::vector<std::pair<int, int>> events;
};

// Compares what the pictures are made of rather than the pointers: vector pictures by drawable,
// others by bitmaps. A null on either side never matches, so a missing image fails instead of
// equalling another missing one.
bool samePicture (const std::shared_ptr<AKImage>& a, const std::shared_ptr<AKImage>& b)
{
    if (a == nullptr || b == nullptr)
        return false;
    return a->isVector() ? a->getDrawable() == b->getDrawable() : a->getBitmaps() == b->getBitmaps();
}

/** One frame of the picture at the given top-left corner. */
juce::Rectangle<int> frameAt (const std::shared_ptr<AKImage>& image, int x, int y, int states)
{
    // Takes one state's share of the picture's height. A two-state picture 60 high gives a frame
    // 30 high whose top-left corner is at (x, y).
    return { x, y, juce::roundToInt (image->getWidth()), juce::roundToInt (image->getHeight()) / states };
}

bool isAccentGreen (juce::Colour c)
{
    // A loose colour class. Black fails because its green is 0, and white fails because its blue
    // is 255.
    return c.getGreen() > 120 && c.getRed() > 60 && c.getBlue() < 80;
}

struct TopBarTest : ViewTest
{
    // The bounds are set before any test reads a child's position, because the right-hand buttons
    // sit at x 958 to 1056 of this width.
    TopBarTest() { bar.setBounds (0, 0, 1096, 32); }

    TreesOnlyProcessor processor;
    RecordingListener listener;
    VeldhallLookAndFeelFont2 font2;
    // Members are built in declaration order, so the bar comes last and finds the processor,
    // listener and font already constructed.
    TopBarComponent bar { images, processor, processor.publicParameterSpecs, font2, &listener };
};
}

TEST_F (TopBarTest, EveryChildSitsWithItsPictureTagAndTooltip)
{
    struct Row
    {
        AKButton* button;
        const char* image;
        int x, y, states, tag;
        const char* tooltip;
    };
    // Each row holds the expected picture name, top-left corner, state count, tag and tooltip. The
    // logo is the only one-state button and has an empty tooltip.
    const Row rows[] = {
        { &bar.logoButton, "Logo_white_svg", 8, 6, 1, 4, "" },
        { bar.bypassButton.get(), "VELDHALL_ONOFF_png", 1056, 8, 2, 0, "Bypass" },
        { &bar.syncButton, "VEDLHALL_synchronize_png", 958, 2, 2, 13, "Sync with myARNVEK" },
        { &bar.feedbackButton, "VELDHALL_feedback_png", 990, 2, 2, 10, "Got feedback? Click to let us know." },
        { &bar.settingsButton, "VEDLHALL_settings_png", 1022, 2, 2, 7, "Settings" },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.image);
        const auto image = images.getImage (row.image);
        ASSERT_NE (image, nullptr);
        EXPECT_TRUE (samePicture (row.button->getImage(), image));
        EXPECT_EQ (row.button->getNumStates(), row.states);
        // Only the corner is fixed; the expected width and height come from the picture, so a
        // resized asset still passes.
        EXPECT_EQ (row.button->getBounds(), frameAt (image, row.x, row.y, row.states));
        EXPECT_EQ (row.button->tag, row.tag);
        EXPECT_EQ (row.button->getTooltip(), row.tooltip);
        EXPECT_TRUE (row.button->isVisible());
        EXPECT_EQ (row.button->getParentComponent(), &bar);
    }
    EXPECT_EQ (bar.logoButton.getName(), "logoButton");

    EXPECT_TRUE (samePicture (bar.title.getBackgroundImage(), images.getImage ("VELDHALL_svg")));
    // Only the centre is checked: 548 and 16 are half of 1096 and 32, so the title is centred
    // whatever its size.
    EXPECT_EQ (bar.title.getBounds().getCentre(), juce::Point<int> (548, 16));

    EXPECT_EQ (bar.spinner.getBounds(), juce::Rectangle<int> (930, 4, 24, 24));
    EXPECT_TRUE (bar.spinner.isVisible());
    EXPECT_TRUE (bar.spinner.isOpaque());

    const auto noInternet = images.getImage ("noInternet_png");
    EXPECT_TRUE (samePicture (bar.noInternetIcon.getBackgroundImage(), noInternet));
    EXPECT_EQ (bar.noInternetIcon.getBounds(), frameAt (noInternet, 926, 5, 1));
    EXPECT_EQ (bar.noInternetIcon.getTooltip(), "Could not establish internet connection.");
    // At construction the spinner shows and the no-internet icon stays hidden.
    EXPECT_FALSE (bar.noInternetIcon.isVisible());
}

TEST_F (TopBarTest, TheFourButtonsReportTheirTagsAndTheRightOnesNeverToggle)
{
    for (auto* button : { &bar.logoButton, &bar.syncButton, &bar.feedbackButton, &bar.settingsButton })
    {
        click (*button);
        // Checked after each click, so any button left toggled on is reported with its tag.
        EXPECT_FALSE (button->getToggleState()) << button->tag;
    }
    std::vector<std::pair<int, int>> clicks; // the listener also hears the press and release states
    for (const auto& event : listener.events)
        if (event.second == AKControlsListener::buttonClickedEvent)
            clicks.push_back (event);
    // The expected pairs carry event code 0, so this also requires buttonClickedEvent to be 0. The
    // tags must arrive in click order.
    EXPECT_EQ (clicks, (std::vector<std::pair<int, int>> { { 4, 0 }, { 13, 0 }, { 10, 0 }, { 7, 0 } }));
}

TEST_F (TopBarTest, TheBypassSwitchWorksThroughPluginStateAlone)
{
    auto* pluginState = processor.publicTreeState.getParameter ("PluginState");
    ASSERT_NE (pluginState, nullptr);
    const bool before = bar.bypassButton->getToggleState();
    // The switch treats a parameter value above 0.5 as on.
    EXPECT_EQ (before, pluginState->getValue() > 0.5f);

    click (*bar.bypassButton);
    EXPECT_NE (bar.bypassButton->getToggleState(), before);
    EXPECT_EQ (pluginState->getValue() > 0.5f, ! before);
    // The bypass switch raises no listener event at all.
    EXPECT_TRUE (listener.events.empty()); // the editor hears of it through the parameter

    // The message loop runs for 20 ms so that a change delivered through the message queue reaches
    // the button before the check.
    pluginState->setValueNotifyingHost (before ? 1.0f : 0.0f);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (bar.bypassButton->getToggleState(), before);
}

TEST_F (TopBarTest, StatusMarksFollowTheEditorAndShowInTheBar)
{
    bar.setBackgroundColour (juce::Colour (0xff000000)); // as the editor does
    bar.setSpinnerVisible (false);
    bar.setNoInternetVisible (false);
    const auto quiet = writePng (bar, "top-bar-quiet");
    // (940, 16) lies inside the spinner's 24 x 24 square at (930, 4), so with both marks hidden
    // that pixel must show the black background.
    EXPECT_EQ (quiet.getPixelAt (940, 16), juce::Colour (0xff000000));

    bar.setSpinnerVisible (true);
    bar.setNoInternetVisible (true);
    EXPECT_TRUE (bar.spinner.isVisible());
    EXPECT_TRUE (bar.noInternetIcon.isVisible());
    const auto busyOffline = writePng (bar, "top-bar-spinner-no-internet");

    // The spinner's arc lies right of the icon; the icon covers the spinner's left part.
    int green = 0, changed = 0;
    // The scan covers x 926 to 953 and y 4 to 27, which spans the icon's corner and the whole
    // spinner. Green pixels prove the arc is drawn, and changed pixels prove the icon is drawn.
    for (int y = 4; y < 28; ++y)
        for (int x = 926; x < 954; ++x)
        {
            green += isAccentGreen (busyOffline.getPixelAt (x, y)) ? 1 : 0;
            changed += busyOffline.getPixelAt (x, y) != quiet.getPixelAt (x, y) ? 1 : 0;
        }
    EXPECT_GT (green, 10);
    EXPECT_GT (changed, 60);
}

TEST (StartUpSpinner, TheArcLeavesAGapThatTurnsWithTheFrames)
{
    // Points on the arc's circle, radius 8 around the centre of a 24 x 24 spinner.
    const auto pixelAt = [] (const juce::Image& image, float angle) {
        // Angle 0 points straight down from the centre (12, 12). For 0.96, sin is 0.819 and cos is
        // 0.574, which gives the pixel (18, 16).
        return image.getPixelAt ((int) std::floor (12.0f + 8.0f * std::sin (angle)), (int) std::floor (12.0f + 8.0f * std::cos (angle)));
    };
    const auto frame = [] (int number) {
        juce::Image image (juce::Image::ARGB, 24, 24, true);
        juce::Graphics g (image);
        StartUpSpinner::paintFrame (g, 24, 24, number);
        return image;
    };

    const auto first = frame (0); // arc from 0 to 4.56 radians, a point every 0.24
    // The frame fills its background opaque black, so the corner is pure black.
    EXPECT_EQ (first.getPixelAt (0, 0), juce::Colour (0xff000000));
    EXPECT_TRUE (isAccentGreen (pixelAt (first, 0.96f)));
    EXPECT_TRUE (isAccentGreen (pixelAt (first, 3.6f)));
    // 5.4 radians lies past the arc's end at 4.56, inside the gap.
    EXPECT_EQ (pixelAt (first, 5.4f), juce::Colour (0xff000000));

    // Twenty frames turn the arc by 1.6 radians, which is 0.08 per frame. Angle 0.8 now falls in
    // the gap, and 5.44 lies within the new span.
    const auto later = frame (20); // 1.6 radians on: from 1.6 to 6.16
    EXPECT_EQ (pixelAt (later, 0.8f), juce::Colour (0xff000000));
    EXPECT_TRUE (isAccentGreen (pixelAt (later, 1.6f + 3.84f)));
}
