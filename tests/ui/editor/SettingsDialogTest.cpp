/*
 * Tests the settings dialog. The fixture gives the dialog its version text before constructor()
 * runs, a processor whose private parameters back its switches, and a listener that records each
 * tagged control's tag and event code. The tests check that the account rows show only when logged
 * in, that log-out calls its action once, that the version line is fixed at set-up, which tags the
 * toggles and buttons report, and that the auto-bypass switch follows its parameter.
 */
#include "ui/editor/SettingsDialog.h"

#include "support/RecordingLinkLauncher.h"

#include "EditorViewFixtures.h"

using namespace editorfixtures;

namespace
{
struct RecordingListener final : AKControlsListener
{
    // Storing the tag with the event code lets a test compare the order of reports against a list
    // of expected tags.
    void controlChanged (AKControlBase* control, int eventCode) override { events.push_back ({ control->tag, eventCode }); }
    std::vector<std::pair<int, int>> events;
};

struct SettingsDialogTest : ViewTest
{
    SettingsDialogTest()
    {
        // The version info must be set before constructor(), because the version line is built
        // there once, as TheVersionLineIsBuiltOnceAtSetUp checks.
        dialog.setVersionInfo ("Aurelith", "1.0.1", {});
        dialog.setSize (1096, 632);
        dialog.constructor();
        dialog.setVisible (false);
    }

    TreesOnlyProcessor processor;
    RecordingListener listener;
    // Members are initialised in declaration order, so processor and listener exist before the
    // dialog is given references to them.
    SettingsDialog dialog { images, &listener, processor, processor.privateParameterSpecs };
};
}

TEST_F (SettingsDialogTest, LoggedOutShowsNoAccountRowsAndLoggedInNamesTheAccount)
{
    dialog.setVisible (true);
    EXPECT_FALSE (dialog.accountLabel.isVisible());
    EXPECT_FALSE (dialog.logOutButton.isVisible());
    writePng (dialog, "settings-logged-out");

    dialog.setAccountInfo (true, "ann");
    dialog.setVisible (true);
    EXPECT_TRUE (dialog.accountLabel.isVisible());
    EXPECT_TRUE (dialog.logOutButton.isVisible());
    EXPECT_EQ (dialog.accountLabel.getText(), "Logged with myARNVEK account: ann");
    writePng (dialog, "settings-logged-in");
}

TEST_F (SettingsDialogTest, LogOutCallsTheActionOnceAndLeavesTheDialogOpenWithTheAccountRowsHidden)
{
    int calls = 0;
    // The action counts its call, clears the account and returns true. The checks then expect the
    // dialog to stay open with both account rows hidden.
    dialog.onLogOut = [&] {
        ++calls;
        dialog.setAccountInfo (false, {}); // what the editor's refresh does
        return true;
    };
    dialog.setAccountInfo (true, "ann");
    dialog.setVisible (true);

    click (dialog.logOutButton);
    EXPECT_EQ (calls, 1);
    EXPECT_TRUE (dialog.isVisible());
    EXPECT_FALSE (dialog.accountLabel.isVisible());
    EXPECT_FALSE (dialog.logOutButton.isVisible());

    click (dialog.closeButton);
    EXPECT_FALSE (dialog.isVisible());
    EXPECT_TRUE (listener.events.empty()); // the dialog's own buttons report nowhere else
}

TEST_F (SettingsDialogTest, TheVersionLineIsBuiltOnceAtSetUp)
{
    EXPECT_EQ (dialog.versionLabel.getText(), "Aurelith version 1.0.1 ");
    // Values given after set-up change nothing, even once the dialog is shown again.
    dialog.setVersionInfo ("Other", "9.9.9", "beta");
    dialog.setVisible (true);
    EXPECT_EQ (dialog.versionLabel.getText(), "Aurelith version 1.0.1 ");
}

TEST_F (SettingsDialogTest, TaggedControlsReportToTheEditorAndTheBugLinkHasNoAddress)
{
    testsupport::RecordingLinkLauncher launcher;
    // The five controls are clicked in this order, and the button-click reports must carry tags 8,
    // 2, 9, 11 and 14 in the same order. The auto-bypass toggle is held by a pointer, which is why
    // .get() is used.
    for (juce::Button* button : { (juce::Button*) &dialog.tooltipsToggle, (juce::Button*) dialog.autoBypassToggle.get(),
                                  (juce::Button*) &dialog.onboardingButton, (juce::Button*) &dialog.reportLink,
                                  (juce::Button*) &dialog.checkUpdatesButton })
        click (*button);

    std::vector<int> clicked;
    for (const auto& [tag, code] : listener.events)
        if (code == AKControlsListener::buttonClickedEvent)
            clicked.push_back (tag);
    EXPECT_EQ (clicked, (std::vector<int> { 8, 2, 9, 11, 14 }));
    // The report link has no URL and the recording launcher sees no link opened, so the click has
    // only the listener to go through.
    EXPECT_TRUE (dialog.reportLink.getURL().isEmpty());
    EXPECT_TRUE (launcher.links.empty()); // the bug-report page opens through the editor's tag 11 only
    EXPECT_EQ (dialog.reportLink.getName(), "fileabug");
}

TEST_F (SettingsDialogTest, TheAutoBypassSwitchFollowsItsPrivateParameter)
{
    auto* parameter = processor.hiddenProcessor.privateTreeState.getParameter ("AutoBypassRender");
    ASSERT_NE (parameter, nullptr);
    parameter->setValueNotifyingHost (1.0f);
    // The parameter change reaches the toggle through the message loop, so the loop runs for 20 ms
    // before the toggle is checked.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_TRUE (dialog.autoBypassToggle->getToggleState());

    const auto eventsBefore = listener.events.size();
    dialog.setShowTooltips (true);
    EXPECT_TRUE (dialog.tooltipsToggle.getToggleState());
    // The toggle changes but the event count stays the same, so setShowTooltips sends no report to
    // the listener.
    EXPECT_EQ (listener.events.size(), eventsBefore); // set without notification
}
