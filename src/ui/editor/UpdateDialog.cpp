/*
 * Builds an update notice inside a framed picture. The dialog compares the fixed current version
 * with the offered one and shows either the offer or a latest-version note. It acts on Download,
 * Close and Skip. The offer arrives through setNewVersionInfo, and refreshState then decides
 * visibility. constructor must run after the dialog has its size, because the frame is centred on
 * it.
 */
#include "ui/editor/UpdateDialog.h"

#include "platform/PlatformServices.h"

namespace
{
juce::String versionText (const VersionNumber& version)
{
    // Dotted major.minor.patch, for example 1.3.3.
    return juce::String (version.major) + "." + juce::String (version.minor) + "." + juce::String (version.patch);
}
}

UpdateDialog::UpdateDialog (MRImagesContainer& imagesToUse, PersistanceSettingsHandler* settingsToUse)
    : downloadButton (-1, nullptr, 6),
      closeButton (-1, nullptr, 6),
      skipButton (-1, nullptr, 6),
      images (imagesToUse),
      settings (settingsToUse)
{
}

UpdateDialog::~UpdateDialog() = default;

void UpdateDialog::constructor()
{
    frame.setBackgroundImage (images.getImage ("Frame_5_png"));
    // Centred on the dialog's own size, so that size must already be set.
    frame.setCentrePosition (getWidth() / 2, getHeight() / 2);
    addAndMakeVisible (frame);
    const auto w = frame.getWidth();
    const auto cx = w / 2;

    // Shared label setup: text, bounds inside the frame, light grey colour and optional bold; each
    // label becomes a child of the frame.
    const auto label = [this] (juce::Label& l, const juce::String& text, juce::Rectangle<int> bounds, bool bold,
                               juce::Justification justification) {
        l.setText (text, juce::dontSendNotification);
        l.setBounds (bounds);
        l.setJustificationType (justification);
        l.setColour (juce::Label::textColourId, juce::Colour (0xffd9d9d9));
        if (bold)
            l.setFont (l.getFont().boldened());
        frame.addAndMakeVisible (l);
    };
    // The title spans the frame less 20 pixels on each side; captions sit at x 30 and values at x
    // 160.
    label (title, "NEW VERSION AVAILABLE!", { cx - (w - 40) / 2, 45, w - 40, 20 }, true, juce::Justification::centred);
    label (currentCaption, "Current version:", { 30, 120, w - 40, 20 }, true, juce::Justification::centredLeft);
    label (currentValue, "1.0.1", { 160, 120, w - 40, 20 }, false, juce::Justification::centredLeft);
    label (newCaption, "New version:", { 30, 150, w - 40, 20 }, true, juce::Justification::centredLeft);
    label (newValue, "1.3.3", { 160, 150, w - 40, 20 }, false, juce::Justification::centredLeft);

    const std::tuple<AKKickButton*, const char*, int> buttons[] = { { &downloadButton, "Download", 280 },
                                                                    { &closeButton, "Close", 314 },
                                                                    { &skipButton, "Skip", 348 } };
    // Buttons centre on the frame's middle, 34 pixels apart, and report to this dialog.
    for (const auto& [button, text, centreY] : buttons)
    {
        button->setImage ({ 0, 0 }, images.getImage ("button_large_png"), 6);
        button->setCentrePosition (cx, centreY);
        button->addListener (this);
        button->setButtonTexts (text, {});
        frame.addAndMakeVisible (*button);
    }
}

void UpdateDialog::setNewVersionInfo (const VersionNumber& version, const juce::String& newLink)
{
    // Another thread's write here raced with the dialog's reads; the editor hands offers over
    // on the message thread.
    JUCE_ASSERT_MESSAGE_THREAD
    offeredVersion = version;
    link = newLink;
}

void UpdateDialog::markManualCheck()
{
    manualCheck = true;
}

bool UpdateDialog::refreshState()
{
    // Null settings count as not skipped.
    const bool skip = settings != nullptr && settings->getNewUpdateSkipThisVersion();
    newValue.setText (versionText (offeredVersion), juce::dontSendNotification);
    // Compared on the packed value: a current 1.0.1 against an offered 1.0.1 counts as latest.
    setLatest (currentVersion.packed >= offeredVersion.packed);

    // A manual check shows the dialog once, even for the latest version, and is consumed.
    if (manualCheck)
    {
        manualCheck = false;
        return true;
    }
    // Otherwise visible only for a newer offer that was not skipped.
    return currentVersion.packed < offeredVersion.packed && ! skip;
}

void UpdateDialog::setLatest (bool isLatest)
{
    latest = isLatest;
    title.setText (latest ? "You have the latest version." : "NEW VERSION AVAILABLE!", juce::dontSendNotification);
    // Latest hides Download, Skip and the new-version row; Close stays either way.
    for (juce::Component* c : { (juce::Component*) &downloadButton, (juce::Component*) &skipButton, (juce::Component*) &newCaption,
                                (juce::Component*) &newValue })
        c->setVisible (! latest);
    closeButton.setVisible (true);
}

void UpdateDialog::buttonClicked (juce::Button* button)
{
    if (button == &closeButton)
    {
        // Close only hides the dialog; nothing is stored.
        setVisible (false);
    }
    else if (button == &downloadButton)
    {
        // The link comes from the service and leads to an installer: only https links open (a
        // plain http download could be swapped on its way), never through a shell.
        if (link.startsWithIgnoreCase ("https://"))
            PlatformServices::openWebLink (link);
    }
    else if (button == &skipButton)
    {
        // Skip is stored only when settings are present, but the dialog hides in both cases.
        if (settings != nullptr)
            settings->setNewUpdateSkipThisVersion (true); // writes Settings.json
        setVisible (false);
    }
}
