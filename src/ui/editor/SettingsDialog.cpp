/*
 * Builds the settings overlay in two steps. The constructor chooses how the auto-bypass switch is
 * made and sets the look-and-feel; constructor() later places every row on a centred card. The
 * version and account texts are only stored by their setters and reach the labels when
 * constructor() or updateAccountRows runs, so setVersionInfo must come before constructor().
 */
#include "ui/editor/SettingsDialog.h"

namespace
{
const juce::String autoBypassParameterID { "AutoBypassRender" };
}

// Each control's first argument is its tag for the editor's listener; Close and Log out take -1
// because this dialog handles them itself.
SettingsDialog::SettingsDialog (MRImagesContainer& imagesToUse, AKControlsListener* listener, AKPluginProcessorBase& processor,
                                const ParameterSpecs& privateSpecs)
    : closeButton (-1, nullptr, 2),
      logOutButton (-1, nullptr, 2),
      checkUpdatesButton (14, nullptr, 2),
      reportLink (11),
      tooltipsToggle (8, imagesToUse.getImage ("VELDHALL_ONOFF_png")),
      onboardingButton (9, imagesToUse.getImage ("VELDHALL_ONOFF_png"), 2),
      images (imagesToUse),
      controlsListener (listener)
{
    auto& privateState = processor.hiddenProcessor.privateTreeState;
    // Binding needs two things: the ID listed in the private specs and a parameter of that ID in
    // the private tree. Without both, the switch is a free toggle under the same tag 2, so the
    // editor still hears it but no parameter follows it.
    if (privateSpecs.indexOf (autoBypassParameterID) >= 0 && privateState.getParameter (autoBypassParameterID) != nullptr)
        autoBypassToggle = std::make_unique<AKOnOffButton> (privateState, autoBypassParameterID, 2, images.getImage ("VELDHALL_ONOFF_png"));
    else
        autoBypassToggle = std::make_unique<AKOnOffButton> (2, images.getImage ("VELDHALL_ONOFF_png"));

    // Cleared again in the destructor, because the look-and-feel member is destroyed with this
    // dialog and must not stay set on it.
    setLookAndFeel (&lookAndFeel);
}

SettingsDialog::~SettingsDialog()
{
    setLookAndFeel (nullptr);
}

void SettingsDialog::constructor()
{
    setBackgroundColour (juce::Colour (0xd4707070));

    // The card takes its size from this picture and is centred on the dialog's current size, so
    // the full-window size must already be set.
    card.setBackgroundImage (images.getImage ("PreviewDlgBckg_png"));
    card.setCentrePosition (getWidth() / 2, getHeight() / 2);
    addAndMakeVisible (card);
    const auto cardWidth = card.getWidth();

    // Example: a 600-pixel card gives a 540-pixel title at x = 300 - 270 = 30, leaving 30 pixels
    // on each side.
    const auto titleWidth = (int) (cardWidth * 0.9);
    titleLabel.setText ("Settings", juce::dontSendNotification);
    titleLabel.setFont (titleLabel.getFont().boldened().withHeight (22.0f));
    titleLabel.setJustificationType (juce::Justification::centred);
    titleLabel.setBounds (cardWidth / 2 - titleWidth / 2, 16, titleWidth, 30);
    card.addAndMakeVisible (titleLabel);

    const auto styleRow = [this] (juce::Label& label, const juce::String& text, juce::Rectangle<int> bounds) {
        label.setText (text, juce::dontSendNotification);
        label.setColour (juce::Label::textColourId, juce::Colour (0xffd9d9d9));
        label.setJustificationType (juce::Justification::centredLeft);
        label.setBounds (bounds);
        card.addAndMakeVisible (label);
    };
    // Built once from the stored texts; later setVersionInfo calls leave this line as it is.
    styleRow (versionLabel, productName + " version " + version + " " + thirdText, { 50, 79, 450, 30 });

    // Each switch sits 7 pixels below its label's top, at x 518 on the card, and reports only to
    // the editor's listener when there is one.
    const auto placeSwitch = [this] (AKButton& button, juce::Point<int> topLeft) {
        button.setImage (topLeft, images.getImage ("VELDHALL_ONOFF_png"), 2);
        if (controlsListener != nullptr)
            button.addListener (controlsListener);
        card.addAndMakeVisible (button);
    };
    styleRow (tooltipsLabel, "Show tooltips", { 50, 135, 450, 30 });
    placeSwitch (tooltipsToggle, { 518, 142 });
    styleRow (autoBypassLabel, "Auto-bypass on render", { 50, 167, 450, 30 });
    placeSwitch (*autoBypassToggle, { 518, 174 });
    styleRow (onboardingLabel, "Retrigger onboarding", { 50, 199, 450, 30 });
    placeSwitch (onboardingButton, { 518, 206 });

    // No address of its own: the editor opens the bug-report page for tag 11.
    const auto linkFont = onboardingLabel.getFont();
    reportLink.setButtonText ("File a bug");
    reportLink.setFont (linkFont, false, juce::Justification::centredLeft);
    reportLink.setBounds (54, 263, linkFont.getStringWidth ("File a bug") + 6, 20);
    reportLink.setName ("fileabug");
    if (controlsListener != nullptr)
        reportLink.addListener (controlsListener);
    card.addAndMakeVisible (reportLink);

    styleRow (accountLabel, {}, { 50, 295, 500, 30 });
    accountLabel.setVisible (loggedIn);

    // Buttons are placed by their centre: Close sits 99 pixels right of the card's middle and Log
    // out 99 pixels left of it, and a null listener leaves Check updates unheard.
    const auto placeButton = [this] (AKKickButton& button, const juce::String& text, juce::Point<int> centre,
                                     juce::Button::Listener* listener) {
        button.setImage ({ 0, 0 }, images.getImage ("PreviewDlgBtn_png"), 2);
        button.setButtonTexts (text, {});
        button.setCentrePosition (centre);
        if (listener != nullptr)
            button.addListener (listener);
        card.addAndMakeVisible (button);
    };
    placeButton (closeButton, "Close", { cardWidth / 2 + 99, 366 }, this);
    placeButton (logOutButton, "Log out", { cardWidth / 2 - 99, 366 }, this);
    placeButton (checkUpdatesButton, "Check updates", { 491, 95 }, controlsListener);
    // Brings Log out and the account line in step with the stored login state.
    updateAccountRows();
}

void SettingsDialog::setVersionInfo (const juce::String& productNameToUse, const juce::String& versionToUse,
                                     const juce::String& thirdTextToUse)
{
    productName = productNameToUse;
    version = versionToUse;
    thirdText = thirdTextToUse;
}

void SettingsDialog::setAccountInfo (bool isLoggedIn, const juce::String& userNameToUse)
{
    loggedIn = isLoggedIn;
    userName = userNameToUse;
    // The account text and the Log out button follow on the next showing, through
    // updateAccountRows.
    accountLabel.setVisible (loggedIn);
}

void SettingsDialog::setShowTooltips (bool show)
{
    tooltipsToggle.setToggleState (show, juce::dontSendNotification);
}

void SettingsDialog::setVisible (bool shouldBeVisible)
{
    AKComponentWithBackroundClr::setVisible (shouldBeVisible);
    // Each showing refreshes the rows, so account changes made while the dialog was hidden appear.
    if (shouldBeVisible)
        updateAccountRows();
}

void SettingsDialog::updateAccountRows()
{
    logOutButton.setVisible (loggedIn);
    accountLabel.setVisible (loggedIn);
    accountLabel.setText ("Logged with myARNVEK account: " + userName, juce::dontSendNotification);
}

void SettingsDialog::buttonClicked (juce::Button* button)
{
    // This dialog handles only Close and Log out; any other button reaching it is ignored here.
    if (button == &closeButton)
    {
        setVisible (false);
    }
    else if (button == &logOutButton)
    {
        if (onLogOut)
        {
            onLogOut();
            // Showing again runs updateAccountRows, so the rows reflect whatever account state the
            // log-out action left.
            setVisible (true);
        }
    }
}
