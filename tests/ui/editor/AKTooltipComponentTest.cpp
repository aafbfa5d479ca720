/*
 * Checks the tooltip line, which shows the tip of whatever component pollComponentUnderMouse is
 * given. The fixture builds a window like the editor's: the top bar, a bottom strip holding the
 * line, and a plain component that is no tooltip client. The tests pass components directly
 * instead of moving a mouse. They show when the line is emptied or left as it is, how disabling
 * and modal components block tips, and that the line takes the scale of the last polled component.
 */
#include "ui/editor/AKTooltipComponent.h"
#include "ui/editor/TopBarComponent.h"

#include "ui/toolkit/VeldhallLookAndFeelFont2.h"

#include "EditorViewFixtures.h"

using namespace editorfixtures;

namespace
{
// This is a bare tooltip client for components outside the top bar.
struct Tipped final : juce::Component, juce::SettableTooltipClient
{
};

/** A window as the editor builds it: the top bar above, the tooltip line in the bottom strip. */
struct TooltipLineTest : ViewTest
{
    TooltipLineTest()
    {
        window.setSize (1096, 632);
        window.addAndMakeVisible (bar);
        bar.setBounds (0, 0, 1096, 32);
        window.addAndMakeVisible (strip);
        strip.setBounds (0, 608, 1096, 24);
        strip.addAndMakeVisible (line);
        line.setBounds (0, 0, 1096, 24);
        // plain needs no size; it only has to sit in the same window without being a tooltip
        // client.
        window.addAndMakeVisible (plain);
    }

    TreesOnlyProcessor processor;
    VeldhallLookAndFeelFont2 font2;
    juce::Component window, strip, plain;
    TopBarComponent bar { images, processor, processor.publicParameterSpecs, font2, nullptr };
    AKTooltipComponent line;
};
}

TEST_F (TooltipLineTest, TheLineShowsTheTipOfWhatIsUnderTheMouse)
{
    struct Row
    {
        juce::Component* underMouse;
        const char* text;
    };
    // Each empty row follows a row with a tip, so it shows that the line is actually cleared
    // rather than keeping the previous text.
    const Row rows[] = {
        { &bar.syncButton, "Sync with myARNVEK" },
        { &bar.feedbackButton, "Got feedback? Click to let us know." },
        { &bar.title, "" }, // a tooltip client without a tip
        { bar.bypassButton.get(), "Bypass" },
        { &plain, "" }, // no tooltip client
        { &bar.settingsButton, "Settings" },
        { nullptr, "" },
        { &bar.noInternetIcon, "Could not establish internet connection." },
    };
    EXPECT_EQ (line.getText(), "");
    for (const auto& row : rows)
    {
        line.pollComponentUnderMouse (row.underMouse);
        EXPECT_EQ (line.getText(), row.text);
    }

    // A tip that changes under a resting mouse is written at the next poll.
    bar.noInternetIcon.setTooltip ("Offline");
    line.pollComponentUnderMouse (&bar.noInternetIcon);
    EXPECT_EQ (line.getText(), "Offline");
    // The label draws in this grey and fills the whole line.
    EXPECT_EQ (line.label.findColour (juce::Label::textColourId), juce::Colour (0xffd9d9d9));
    EXPECT_EQ (line.label.getBounds(), line.getLocalBounds());

    line.pollComponentUnderMouse (&bar.syncButton);
    writePng (line, "tooltip-line-sync");
}

TEST_F (TooltipLineTest, AComponentOfAnotherWindowLeavesTheLineAsItIs)
{
    // popup is never added to window, so its child lies under a different top-level component.
    juce::Component popup; // another top-level window, such as an open menu
    Tipped item;
    item.setTooltip ("Elsewhere");
    popup.addAndMakeVisible (item);

    line.pollComponentUnderMouse (&bar.syncButton);
    line.pollComponentUnderMouse (&item);
    // The line keeps the sync button's tip; it neither takes "Elsewhere" nor clears.
    EXPECT_EQ (line.getText(), "Sync with myARNVEK");
}

TEST_F (TooltipLineTest, DisabledTheLineStaysEmptyAndReenabledItWaitsForAChange)
{
    line.pollComponentUnderMouse (&bar.syncButton);
    line.setTooltipsDisabled (true);
    EXPECT_TRUE (line.areTooltipsDisabled());
    // Disabling empties the line at once, without waiting for a poll.
    EXPECT_EQ (line.getText(), "");

    for (auto* component : { &bar.feedbackButton, &bar.settingsButton, &bar.syncButton })
    {
        line.pollComponentUnderMouse (component);
        EXPECT_EQ (line.getText(), "");
    }

    // The mouse still rests where it rested before: nothing changed, nothing is written.
    line.setTooltipsDisabled (false);
    // Polling the component that was last under the mouse writes nothing after re-enabling; only a
    // different component brings a tip back.
    line.pollComponentUnderMouse (&bar.syncButton);
    EXPECT_EQ (line.getText(), "");
    line.pollComponentUnderMouse (&bar.settingsButton);
    EXPECT_EQ (line.getText(), "Settings");
}

TEST_F (TooltipLineTest, AControlBlockedByAModalComponentHasNoTip)
{
    Tipped dialog;
    window.addAndMakeVisible (dialog);
    // The dialog sits in the same window, so the modal state blocks the top bar's buttons.
    dialog.enterModalState (false);
    line.pollComponentUnderMouse (&bar.syncButton);
    EXPECT_EQ (line.getText(), "");
    dialog.exitModalState (0);
    // The message loop runs briefly so that the end of the modal state is fully handled before the
    // next poll.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

    line.pollComponentUnderMouse (&bar.settingsButton);
    EXPECT_EQ (line.getText(), "Settings");
}

TEST_F (TooltipLineTest, TheScaleIsThatOfTheLastComponentUnderTheMouse)
{
    // Before any poll, the line uses the desktop's global scale.
    EXPECT_EQ (line.getDesktopScaleFactor(), juce::Desktop::getInstance().getGlobalScaleFactor());
    window.setTransform (juce::AffineTransform::scale (2.0f));
    line.pollComponentUnderMouse (&bar.syncButton);
    // With the window scaled by 2, the line takes the polled component's scale, which is the
    // global factor times 2.
    EXPECT_FLOAT_EQ (line.getDesktopScaleFactor(), 2.0f * juce::Desktop::getInstance().getGlobalScaleFactor());
}
