#pragma once

#include "processor/AKPluginProcessorBase.h"
#include "processor/ParameterSpecs.h"
#include "ui/editor/StartUpSpinner.h"
#include "ui/toolkit/AKComponentWithBackgroundImg.h"
#include "ui/toolkit/AKComponentWithBackroundClr.h"
#include "ui/toolkit/AKControlsListener.h"
#include "ui/toolkit/AKKickButton.h"
#include "ui/toolkit/AKOnOffButton.h"
#include "ui/toolkit/MRImagesContainer.h"

#include <memory>

/**
    The black strip at the top of the window: the product title, the logo button (account
    panel, tag 4), the bypass switch bound to the first public parameter ("PluginState"), the
    sync (13), feedback (10) and settings (7) buttons, and two status marks the editor's timer
    drives: the start-up spinner while the start-up routine runs and the no-internet icon while
    the content service cannot be reached. The buttons report their clicks to the editor's
    controls listener; the bypass switch works through its parameter attachment alone.

    Thread contract: message thread only; the bypass switch's attachment carries parameter
    changes from other threads to the message thread.
*/
class TopBarComponent : public AKComponentWithBackroundClr
{
public:
    using StartUpSpinner = ::StartUpSpinner;

    /** The look-and-feel is the editor's label look for the bar; none of these children uses it.
        Without a public parameter of the first id the bypass switch is built unattached. */
    TopBarComponent (MRImagesContainer& images, AKPluginProcessorBase& processor, const ParameterSpecs& publicSpecs,
                     juce::LookAndFeel& lookAndFeel, AKControlsListener* listener);
    ~TopBarComponent() override;

    /** Centres the title in the bar. */
    void resized() override;

    void setSpinnerVisible (bool visible);
    void setNoInternetVisible (bool visible);

    std::unique_ptr<AKOnOffButton> bypassButton;
    AKKickButton logoButton;
    AKKickButton feedbackButton;
    AKKickButton settingsButton;
    AKKickButton syncButton;
    AKComponentWithBackgroundImg title;
    StartUpSpinner spinner;
    AKComponentWithBackgroundImg noInternetIcon;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TopBarComponent)
};
