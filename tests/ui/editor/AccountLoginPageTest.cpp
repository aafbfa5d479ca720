/*
 * Checks the account login page. It covers the form's submit rules, the gate that decides when the
 * page shows, the account panel, log-out, and that the password ends up nowhere. The fixture fixes
 * the page's clock to now, so gateAt sets the time and runs one updateVisibility check, and
 * onSubmit records each user and password pair. formShows, accountShows and message tell which
 * panel is up. collectTexts gathers every label, editor and button text, so a search for the
 * password covers the whole page.
 */
#include "ui/editor/AccountLoginPage.h"

#include "processor/foundation/InterfaceTexts.h"
#include "processor/foundation/LogList.h"
#include "support/RecordingLinkLauncher.h"
#include "ui/toolkit/VeldhallLookAndFeel.h"

#include "EditorViewFixtures.h"

using namespace editorfixtures;

namespace
{
struct LoginPageTest : ViewTest
{
    LoginPageTest()
    {
        page.setLookAndFeel (&lookAndFeel);
        page.setBounds (0, 0, 1096, 632);
        page.setBackgroundColour (juce::Colour (0xd4707070));
        page.constructor();
        page.setVisible (false);
        // Time comes only from gateAt, so the gate's one-second rule can be tested to the
        // millisecond.
        page.clock = [this] { return now; };
        page.onSubmit = [this] (const juce::String& user, const juce::String& password) { submitted.push_back ({ user, password }); };
        // The page starts logged out with no user name.
        page.setLoginState (false, {});
    }

    // The look-and-feel is detached in the destructor body, before either member is destroyed.
    ~LoginPageTest() override { page.setLookAndFeel (nullptr); }

    /** One gate check at the given time. */
    void gateAt (juce::int64 ms)
    {
        now = ms;
        page.updateVisibility();
    }

    // The form counts as showing only if the submit button is shown within the page as well.
    bool formShows() const { return page.isVisible() && page.formPanel.isVisible() && shows (page.submitButton, page); }
    bool accountShows() const { return page.isVisible() && page.accountPanel.isVisible(); }
    // The result is empty while the message panel is hidden, so an old message text does not
    // count.
    juce::String message() const { return page.messagePanel.isVisible() ? page.messageText.getText() : juce::String(); }

    VeldhallLookAndFeel lookAndFeel;
    AccountLoginPage page { images };
    juce::int64 now = 0;
    std::vector<std::pair<juce::String, juce::String>> submitted;
};

/** Every text the page's labels, editors and buttons hold, depth first. */
void collectTexts (juce::Component& component, juce::StringArray& texts)
{
    if (auto* label = dynamic_cast<juce::Label*> (&component))
        texts.add (label->getText());
    if (auto* editor = dynamic_cast<juce::TextEditor*> (&component))
        texts.add (editor->getText());
    // The tooltip is appended to the button text, so text in either one is found.
    if (auto* button = dynamic_cast<juce::Button*> (&component))
        texts.add (button->getButtonText() + button->getTooltip());
    for (auto* child : component.getChildren())
        collectTexts (*child, texts);
}
}

TEST_F (LoginPageTest, EitherTextEmptyGivesTheMessageAndNoSubmit)
{
    // The cases are: user only, password only, and neither.
    const std::pair<const char*, const char*> cases[] = { { "ann", "" }, { "", "secret" }, { "", "" } };
    for (const auto& [user, password] : cases)
    {
        page.userEditor.setText (user);
        page.passwordEditor.setText (password);
        click (page.submitButton);
        EXPECT_EQ (message(), "Username or password not set.\n") << user << "/" << password;
        // OK closes each message before the next case, so each check sees that case's own message.
        click (page.okButton);
    }
    EXPECT_TRUE (submitted.empty());
    // Nothing was submitted, so no submit is pending.
    EXPECT_FALSE (page.takeSubmitPending());
}

TEST_F (LoginPageTest, ReturnInThePasswordEditorSubmitsAndEmptiesThePasswordKeepingTheUserName)
{
    page.userEditor.setText ("ann");
    page.passwordEditor.setText ("secret");
    page.passwordEditor.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (10); // the editor posts its Return

    ASSERT_EQ (submitted.size(), 1u);
    EXPECT_EQ (submitted[0].first, "ann");
    EXPECT_EQ (submitted[0].second, "secret");
    EXPECT_EQ (page.userEditor.getText(), "ann");
    EXPECT_TRUE (page.passwordEditor.getText().isEmpty());
    EXPECT_FALSE (page.messagePanel.isVisible()); // the answer comes later, through the editor
    // takeSubmitPending reports and clears the flag: true once, then false.
    EXPECT_TRUE (page.takeSubmitPending());
    EXPECT_FALSE (page.takeSubmitPending());

    page.passwordEditor.setText ("again");
    click (page.submitButton);
    // The kept user name with a new password submits again.
    EXPECT_EQ (submitted.size(), 2u);
}

TEST_F (LoginPageTest, TheGateReopensTheFormAfterCloseAtItsNextCheckAndIgnoresChecksWithinASecond)
{
    // The first check while logged out shows the form.
    gateAt (5000);
    EXPECT_TRUE (formShows());
    EXPECT_FALSE (page.accountPanel.isVisible());
    page.userEditor.setText ("ann");
    writePng (page, "login-form");

    page.updateAccountLine(); // the logo, while nobody is logged in
    EXPECT_TRUE (accountShows());
    EXPECT_FALSE (page.formPanel.isVisible());
    EXPECT_FALSE (page.logOutButton.isVisible());
    // While nobody is logged in, the account panel offers Close but no Log out.
    EXPECT_TRUE (page.closeButton.isVisible());

    click (page.closeButton);
    EXPECT_FALSE (page.isVisible());
    gateAt (5900);
    EXPECT_FALSE (page.isVisible());
    gateAt (6000); // exactly 1000 ms after the last check: still too early
    EXPECT_FALSE (page.isVisible());
    // The check at 6001 is 1001 ms after the check at 5000. The ignored checks at 5900 and 6000
    // did not count as checks, so this one reopens the form that Close hid.
    gateAt (6001);
    EXPECT_TRUE (formShows());
}

TEST_F (LoginPageTest, LoggedInTheLogoShowsTheAccountPanelUntilCloseAndOkHidesTheMessage)
{
    gateAt (2000);
    page.userEditor.setText ("ann");
    page.passwordEditor.setText ("secret");
    click (page.submitButton);

    // What the editor does with a successful login report.
    page.setLoginState (true, "ann");
    // The message panel replaces the form, so the user editor is no longer shown.
    page.showMessage ("Successfully logged in.");
    EXPECT_FALSE (shows (page.userEditor, page));
    writePng (page, "login-message");
    gateAt (4000);
    // A gate check does not hide a message still waiting for OK.
    EXPECT_TRUE (page.isVisible()); // the message waits for OK
    click (page.okButton);
    EXPECT_FALSE (page.messagePanel.isVisible());
    gateAt (6000);
    // Once logged in and after OK, the gate leaves the page hidden.
    EXPECT_FALSE (page.isVisible());

    page.updateAccountLine();
    EXPECT_TRUE (accountShows());
    EXPECT_EQ (page.accountLine.getText(), "myARNVEK account: ann");
    EXPECT_TRUE (page.logOutButton.isVisible());
    writePng (page, "login-account");
    gateAt (8000);
    // Gate checks while the account panel is up leave it up.
    gateAt (10000);
    EXPECT_TRUE (accountShows());
    click (page.closeButton);
    EXPECT_FALSE (page.isVisible());
    gateAt (12000);
    // After Close while logged in, the gate does not reopen the page.
    EXPECT_FALSE (page.isVisible());
}

TEST_F (LoginPageTest, LogOutRunsTheActionAndShowsTheFormWithTheUserNameAndAnEmptyPassword)
{
    int logOuts = 0;
    page.onLogOut = [&] {
        ++logOuts;
        page.setLoginState (false, {}); // the editor's refresh with the cleared session
        return true;
    };
    page.userEditor.setText ("ann");
    page.setLoginState (true, "ann");
    page.updateAccountLine();
    // This password is left in the editor to check that log-out empties it.
    page.passwordEditor.setText ("left-over");

    click (page.logOutButton);
    EXPECT_EQ (logOuts, 1);
    EXPECT_EQ (message(), "You have been successfully logged out.\n");
    EXPECT_TRUE (formShows());
    EXPECT_FALSE (page.accountPanel.isVisible());
    EXPECT_EQ (page.userEditor.getText(), "ann");
    EXPECT_TRUE (page.passwordEditor.getText().isEmpty());
    writePng (page, "login-logged-out");
}

TEST_F (LoginPageTest, ThePasswordReachesNoLogLabelOrMessage)
{
    // This value is distinct enough that any text holding it can only have come from the password
    // editor.
    const juce::String password { "pw-7Kq!secret" };
    page.onLogOut = [this] {
        page.setLoginState (false, {});
        return true;
    };
    gateAt (2000);
    page.userEditor.setText ("ann");
    page.passwordEditor.setText (password);
    click (page.submitButton);
    ASSERT_EQ (submitted.size(), 1u);
    EXPECT_EQ (submitted[0].second, password);

    // A failed attempt, then a successful one and a log-out.
    ASSERT_TRUE (page.takeSubmitPending());
    // The page is given what the editor shows after a failed login.
    page.showMessage ("Log in process failed!");
    click (page.okButton);
    page.passwordEditor.setText (password);
    click (page.submitButton);
    page.setLoginState (true, "ann");
    page.updateAccountLine();
    click (page.logOutButton);

    juce::StringArray texts;
    collectTexts (page, texts);
    // The log's messages are searched as well as the page's texts.
    texts.addArray (LogList::getMessages());
    for (const auto& text : texts)
        EXPECT_FALSE (text.contains (password)) << text;
    // The user name is found, so the search did reach the editors and the account line and is not
    // passing on an empty list.
    EXPECT_TRUE (texts.contains ("ann"));
}

TEST_F (LoginPageTest, TheTwoLinksOpenOnlyThroughTheLauncherAndCarryNoAddress)
{
    testsupport::RecordingLinkLauncher launcher;
    click (page.createAccountLink);
    click (page.forgotPasswordLink);
    // The launcher recorded both links in click order.
    EXPECT_EQ (launcher.links, (std::vector<juce::String> { kCreateAccountLink.toString (true), kForgotPasswordLink.toString (true) }));
    EXPECT_TRUE (page.createAccountLink.getURL().isEmpty());
    // The link buttons hold no URL themselves, so clicking them cannot open anything except
    // through the launcher.
    EXPECT_TRUE (page.forgotPasswordLink.getURL().isEmpty());
}
