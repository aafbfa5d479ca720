#pragma once

#include "ui/toolkit/AKComponentWithBackgroundImg.h"
#include "ui/toolkit/AKComponentWithBackroundClr.h"
#include "ui/toolkit/AKKickButton.h"
#include "ui/toolkit/MRImagesContainer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/**
    The account page over the whole editor: a login form (user name, password, Submit and the
    sign-up and password-reset links), an account panel (the account line, Log out, Close) and a
    message panel over both. The page makes no request itself: Submit hands the two texts to
    onSubmit (the editor starts the login thread with them) and the answer arrives later
    through the editor's timer; Log out runs onLogOut.

    While nobody is logged in, the gate (updateVisibility, on every editor tick) reopens the
    form within about a second; once a user is logged in it closes the page.

    The password is masked and leaves the page only through onSubmit: the editor is emptied as
    soon as Submit has handed it over, and on log-out; it never goes into a label, a message or
    the log. The user name stays.

    Thread contract: message thread only.
*/
class AccountLoginPage : public AKComponentWithBackroundClr, public juce::Button::Listener, public juce::TextEditor::Listener
{
public:
    enum class Panel
    {
        none,
        account,
        loginForm
    };

    explicit AccountLoginPage (MRImagesContainer& images);
    ~AccountLoginPage() override;

    /** Builds the three panels; called once the page has its full-window size. */
    void constructor();

    /** The text and a line break in the message panel, which shows over the others. */
    void showMessage (const juce::String& text);
    /** The form's widgets show exactly when not logged in. */
    void setLoginState (bool loggedIn, const juce::String& userName);
    /** The account line for the stored user, then the account panel. */
    void updateAccountLine();
    /** Unless the panel already shows, or the message or account panel is visible: the page
        shows exactly when a panel is asked for, with that panel only. */
    void showPanel (Panel panel);
    /** The login gate; at most one check per 1000 ms of the clock. */
    void updateVisibility();
    /** Hides the account panel, the form and the page. */
    void close();

    /** Whether a Submit handed texts over since the last call; clears the mark. The editor
        reports a failed login only when one did. */
    bool takeSubmitPending();

    bool isLoggedIn() const noexcept { return loggedIn; }
    Panel getShownPanel() const noexcept { return shownPanel; }

    void buttonClicked (juce::Button* button) override;
    void textEditorReturnKeyPressed (juce::TextEditor& editor) override;

    /** Starts the login with the user name and password. */
    std::function<void (const juce::String& userName, const juce::String& password)> onSubmit;
    /** The editor's log-out action. */
    std::function<bool()> onLogOut;
    /** The editor's login-state refresh. */
    std::function<void()> onLoginStateChanged;
    /** Monotonic milliseconds for the gate (a wall clock set back would stop it). */
    std::function<juce::int64()> clock;

    AKComponentWithBackgroundImg formPanel;
    AKComponentWithBackgroundImg accountPanel;
    AKComponentWithBackgroundImg messagePanel;

    juce::Label promptLabel;
    juce::Label userCaption;
    juce::TextEditor userEditor;
    juce::Label passwordCaption;
    juce::TextEditor passwordEditor;
    AKKickButton submitButton;
    /** Neither link carries an address: the page opens them through the platform's launcher. */
    juce::HyperlinkButton createAccountLink;
    juce::HyperlinkButton forgotPasswordLink;

    juce::Label accountLine;
    AKKickButton logOutButton;
    AKKickButton closeButton;

    juce::TextEditor messageText;
    AKKickButton okButton;

private:
    void submit();
    void logOut();

    MRImagesContainer& images;
    bool loggedIn = false;
    juce::String userName;
    Panel shownPanel = Panel::none;
    juce::int64 lastCheckMs = 0;
    bool submitPending = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AccountLoginPage)
};
