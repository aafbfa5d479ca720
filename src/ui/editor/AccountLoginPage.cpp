/*
 * Runs the account dialog: three panels share one frame picture. They are the login form, the
 * account panel with Log out and Close, and a message panel raised above the others.
 * updateVisibility, called repeatedly, opens the form while logged out and hides everything once
 * logged in, acting at most once per second. showPanel refuses to switch while the message or
 * account panel is up. A submit hands user and password to onSubmit, raises a flag that
 * takeSubmitPending reads and resets, and empties the password field.
 */
#include "ui/editor/AccountLoginPage.h"

#include "platform/PlatformServices.h"
#include "processor/foundation/InterfaceTexts.h"

namespace
{
const juce::Colour lightText { 0xffd9d9d9 };

// The hi-res millisecond counter truncated to whole milliseconds; it only ever grows, so the
// throttle is not fooled by clock changes.
juce::int64 monotonicMilliseconds()
{
    return (juce::int64) juce::Time::getMillisecondCounterHiRes();
}
}

AccountLoginPage::AccountLoginPage (MRImagesContainer& imagesToUse)
    : passwordEditor ({}, (juce::juce_wchar) 0x2022),
      submitButton (-1, nullptr, 6),
      logOutButton (-1, nullptr, 6),
      closeButton (-1, nullptr, 6),
      okButton (-1, nullptr, 6),
      images (imagesToUse)
{
    // The clock is replaceable; updateVisibility falls back to the counter when it is empty.
    clock = &monotonicMilliseconds;
}

AccountLoginPage::~AccountLoginPage()
{
    // Empties the password field before its memory goes.
    passwordEditor.clear();
}

void AccountLoginPage::constructor()
{
    const auto frame = images.getImage ("Frame_5_png");
    for (auto* panel : { &formPanel, &accountPanel, &messagePanel })
    {
        panel->setBackgroundImage (frame);
        // Each panel is centred on the page's size at this point, so the page must be sized before
        // constructor() runs.
        panel->setCentrePosition (getWidth() / 2, getHeight() / 2);
        addChildComponent (*panel);
    }
    const auto w = formPanel.getWidth();
    const auto h = formPanel.getHeight();
    const auto cx = w / 2;
    // All layout below derives from the form panel's size; with w = 400, l = 320 and labels span x
    // 40 to 360.
    const auto l = (int) (w * 0.8);

    const auto button = [this] (AKKickButton& b, const juce::String& text, juce::Component& panel, juce::Point<int> centre) {
        b.setImage ({ 0, 0 }, images.getImage ("button_large_png"), 6);
        b.setButtonTexts (text, {});
        b.setCentrePosition (centre);
        b.addListener (this);
        panel.addAndMakeVisible (b);
    };
    const auto label = [] (juce::Label& lb, const juce::String& text, juce::Component& panel, juce::Rectangle<int> bounds) {
        lb.setText (text, juce::dontSendNotification);
        lb.setJustificationType (juce::Justification::centred);
        lb.setColour (juce::Label::textColourId, lightText);
        lb.setBounds (bounds);
        panel.addAndMakeVisible (lb);
    };
    const auto editor = [this, cx] (juce::TextEditor& e, int centreY) {
        e.setMultiLine (false);
        e.setJustification (juce::Justification::centred);
        e.setColour (juce::TextEditor::backgroundColourId, lightText);
        e.setColour (juce::TextEditor::textColourId, juce::Colour (0xff000000));
        e.setSize (200, 32);
        e.setCentrePosition (cx, centreY);
        formPanel.addAndMakeVisible (e);
    };

    label (promptLabel, "Please log into your myARNVEK account ", formPanel, { cx - l / 2, 82, l, 40 });
    label (userCaption, "Username or email address", formPanel, { cx - l / 2, 114, l, 40 });
    editor (userEditor, 168);
    label (passwordCaption, "Password", formPanel, { cx - l / 2, 184, l, 40 });
    editor (passwordEditor, 238);
    passwordEditor.addListener (this);
    button (submitButton, "Submit", formPanel, { cx, 300 });

    // With w = 400 the links are 220 wide and centred, at y 320 and 340; a panel under 180 wide
    // gives zero width.
    const auto k = juce::jmax (0, w - 180);
    const auto linkFont = promptLabel.getFont().boldened();
    const std::pair<juce::HyperlinkButton*, const char*> links[] = { { &createAccountLink, "Create account" },
                                                                     { &forgotPasswordLink, "Forgot password?" } };
    int y = 320;
    for (const auto& [link, text] : links)
    {
        link->setButtonText (text);
        link->setFont (linkFont, false, juce::Justification::centred);
        link->setTooltip ({});
        link->setBounds (cx - k / 2, y, k, 20);
        link->addListener (this);
        formPanel.addAndMakeVisible (*link);
        y += 20;
    }

    label (accountLine, "myARNVEK user name: ", accountPanel, { cx - (w - 40) / 2, 170, w - 40, 20 });
    button (logOutButton, "Log out", accountPanel, { cx, 223 });
    button (closeButton, "Close", accountPanel, { cx, 340 });

    // With h = 400, rest is 300 and the message box is 200 high; with h = 150, rest is 50 and the
    // box height becomes 0.
    const auto rest = juce::jmax (0, h - 100);
    messageText.setMultiLine (true, true);
    messageText.setReadOnly (true);
    messageText.setJustification (juce::Justification::centred);
    messageText.setColour (juce::TextEditor::textColourId, lightText);
    messageText.setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    messageText.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    messageText.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    // Clicks pass through the text so the message panel and its OK button receive them.
    messageText.setInterceptsMouseClicks (false, false);
    messageText.setBounds (20, 50, w - 40, rest - juce::jmin (100, rest));
    messagePanel.addAndMakeVisible (messageText);
    button (okButton, "OK", messagePanel, { cx, 233 });
}

void AccountLoginPage::showMessage (const juce::String& text)
{
    messageText.setText (text + "\n", false);
    messagePanel.setVisible (true);
    messagePanel.toFront (false);
}

void AccountLoginPage::setLoginState (bool isLoggedIn, const juce::String& userNameToUse)
{
    loggedIn = isLoggedIn;
    userName = userNameToUse;
    // Only the form controls change visibility here; which panel shows is left to showPanel and
    // updateVisibility.
    for (juce::Component* c : { (juce::Component*) &promptLabel, (juce::Component*) &userCaption, (juce::Component*) &userEditor,
                                (juce::Component*) &passwordCaption, (juce::Component*) &passwordEditor,
                                (juce::Component*) &submitButton, (juce::Component*) &createAccountLink,
                                (juce::Component*) &forgotPasswordLink })
        c->setVisible (! loggedIn);
}

// Close always shows, Log out only when logged in; showPanel may still refuse while the message or
// account panel is visible.
void AccountLoginPage::updateAccountLine()
{
    accountLine.setText ("myARNVEK account: " + userName, juce::dontSendNotification);
    accountLine.setVisible (loggedIn);
    logOutButton.setVisible (loggedIn);
    closeButton.setVisible (true);
    showPanel (Panel::account);
}

void AccountLoginPage::showPanel (Panel panel)
{
    // Returns early on the panel already shown and while the message or account panel is up, so
    // those stay until OK, Close or Log out removes them.
    if (panel == shownPanel || messagePanel.isVisible() || accountPanel.isVisible())
        return;

    // Panel::none hides the whole page.
    setVisible (panel != Panel::none);
    formPanel.setVisible (panel == Panel::loginForm);
    accountPanel.setVisible (panel == Panel::account);
    shownPanel = panel;
}

void AccountLoginPage::updateVisibility()
{
    const auto now = clock ? clock() : monotonicMilliseconds();
    // Throttles to once per second: with the last check at 5000, a call at 5800 returns and one at
    // 6001 proceeds.
    if (now - lastCheckMs <= 1000)
        return;
    lastCheckMs = now;

    if (loggedIn)
    {
        showPanel (Panel::none);
        return;
    }

    // While logged out the account panel is hidden on every check that passes the throttle.
    accountPanel.setVisible (false);
    // An already open form or a visible message is left as it is.
    if (shownPanel == Panel::loginForm || messagePanel.isVisible())
        return;
    setVisible (true);
    formPanel.setVisible (true);
    shownPanel = Panel::loginForm;
}

void AccountLoginPage::close()
{
    accountPanel.setVisible (false);
    formPanel.setVisible (false);
    setVisible (false);
    // Nothing shows any more, so the gate may open the form again.
    shownPanel = Panel::none;
}

bool AccountLoginPage::takeSubmitPending()
{
    // Returns the flag and resets it, so a second call without a new submit returns false.
    return std::exchange (submitPending, false);
}

void AccountLoginPage::submit()
{
    const auto user = userEditor.getText();
    auto password = passwordEditor.getText();
    // An empty field shows a message only; onSubmit is not called and nothing becomes pending.
    if (user.isEmpty() || password.isEmpty())
    {
        showMessage ("Username or password not set.");
        return;
    }

    submitPending = true;
    if (onSubmit)
        onSubmit (user, password);
    // The local copy and the field are emptied after the callback has taken the values.
    password = {};
    passwordEditor.clear();
}

void AccountLoginPage::logOut()
{
    if (onLogOut)
        onLogOut();
    passwordEditor.clear();

    // The account panel has nothing left to show: the form takes its place under the message.
    accountPanel.setVisible (false);
    // Must come before showMessage: showPanel returns early while the message panel is visible, as
    // it does for the account panel hidden just above.
    showPanel (Panel::loginForm);
    showMessage ("You have been successfully logged out.");
}

void AccountLoginPage::buttonClicked (juce::Button* button)
{
    if (button == &submitButton)
        submit();
    else if (button == &logOutButton)
        logOut();
    else if (button == &okButton)
        messagePanel.setVisible (false);
    else if (button == &closeButton)
        close();
    else if (button == &createAccountLink)
        PlatformServices::openWebLink (kCreateAccountLink.toString (true));
    else if (button == &forgotPasswordLink)
        PlatformServices::openWebLink (kForgotPasswordLink.toString (true));
}

// Return in the password field submits; in the user field it does nothing.
void AccountLoginPage::textEditorReturnKeyPressed (juce::TextEditor& editor)
{
    if (&editor == &passwordEditor)
        submit();
}
