#pragma once

#include "processor/AKPluginProcessorBase.h"
#include "processor/ParameterSpecs.h"
#include "ui/toolkit/AKComponentWithBackgroundImg.h"
#include "ui/toolkit/AKComponentWithBackroundClr.h"
#include "ui/toolkit/AKControlsListener.h"
#include "ui/toolkit/AKHyperlinkButtonWithgTag.h"
#include "ui/toolkit/AKKickButton.h"
#include "ui/toolkit/AKOnOffButton.h"
#include "ui/toolkit/MRImagesContainer.h"
#include "ui/toolkit/VeldhallLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/**
    The full-window settings overlay: product and version, the tooltip, auto-bypass and
    onboarding switches, the bug-report link, the account line with Log out, Check updates and
    Close. It handles only Close and Log out itself; every other control reports to the
    editor's AKControlsListener under its tag (8 tooltips, 2 auto-bypass, 9 onboarding, 11 bug
    report, 14 update check).

    Thread contract: message thread only.
*/
class SettingsDialog : public AKComponentWithBackroundClr, public juce::Button::Listener
{
public:
    /** The auto-bypass switch is bound to the private parameter "AutoBypassRender" when the
        private tree has it. */
    SettingsDialog (MRImagesContainer& images, AKControlsListener* listener, AKPluginProcessorBase& processor,
                    const ParameterSpecs& privateSpecs);
    ~SettingsDialog() override;

    /** Places and styles everything; called once the dialog has its full-window size. The
        version line is built from the texts stored at this moment. */
    void constructor();

    void setVersionInfo (const juce::String& productName, const juce::String& version, const juce::String& thirdText);
    /** Shows the account line exactly when logged in. */
    void setAccountInfo (bool loggedIn, const juce::String& userName);
    /** Without notification. */
    void setShowTooltips (bool show);

    /** Showing re-evaluates the account rows. */
    void setVisible (bool shouldBeVisible) override;
    void buttonClicked (juce::Button* button) override;

    /** The editor's log-out action. */
    std::function<bool()> onLogOut;

    AKComponentWithBackgroundImg card;
    AKKickButton closeButton;
    AKKickButton logOutButton;
    AKKickButton checkUpdatesButton;
    juce::Label titleLabel;
    juce::Label versionLabel;
    juce::Label tooltipsLabel;
    juce::Label autoBypassLabel;
    juce::Label onboardingLabel;
    AKHyperlinkButtonWithgTag reportLink;
    juce::Label accountLabel;
    AKOnOffButton tooltipsToggle;
    std::unique_ptr<AKOnOffButton> autoBypassToggle;
    AKKickButton onboardingButton;

private:
    void updateAccountRows();

    MRImagesContainer& images;
    AKControlsListener* controlsListener;
    juce::String userName;
    bool loggedIn = false;
    juce::String productName, version, thirdText;
    VeldhallLookAndFeel lookAndFeel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsDialog)
};
