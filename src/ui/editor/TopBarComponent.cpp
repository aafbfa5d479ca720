/*
 * Builds the top bar's children at fixed pixel positions in the constructor; only the title is
 * re-centred on resize. The bypass switch comes from a helper that binds it to the first public
 * parameter when that parameter exists. The right-hand buttons share one setup loop that hands
 * their clicks to the controls listener.
 */
#include "ui/editor/TopBarComponent.h"

namespace
{
std::unique_ptr<AKOnOffButton> makeBypassSwitch (MRImagesContainer& images, AKPluginProcessorBase& processor,
                                                 const ParameterSpecs& publicSpecs)
{
    const auto parameterID = publicSpecs.idAt (0);
    auto image = images.getImage ("VELDHALL_ONOFF_png");
    // Bound only when the id is non-empty and the public state holds such a parameter; otherwise
    // an unbound switch with the same tag and picture is made.
    if (parameterID.isNotEmpty() && processor.publicTreeState.getParameter (parameterID) != nullptr)
        return std::make_unique<AKOnOffButton> (processor.publicTreeState, parameterID, 0, std::move (image));
    return std::make_unique<AKOnOffButton> (0, std::move (image));
}
}

TopBarComponent::TopBarComponent (MRImagesContainer& images, AKPluginProcessorBase& processor, const ParameterSpecs& publicSpecs,
                                  juce::LookAndFeel& lookAndFeel, AKControlsListener* listener)
    : bypassButton (makeBypassSwitch (images, processor, publicSpecs)),
      logoButton (4, nullptr, 1),
      feedbackButton (10, nullptr, 2),
      settingsButton (7, nullptr, 2),
      syncButton (13, nullptr, 2)
{
    juce::ignoreUnused (lookAndFeel);
    logoButton.setImage ({ 8, 6 }, images.getImage ("Logo_white_svg"), 1);
    if (listener != nullptr)
        logoButton.addListener (listener);
    logoButton.setName ("logoButton");
    addAndMakeVisible (logoButton);

    title.setBackgroundImage (images.getImage ("VELDHALL_svg"));
    addAndMakeVisible (title);

    // The picture is set again here with its position and two frames, whichever switch the helper
    // built.
    bypassButton->setImage ({ 1056, 8 }, images.getImage ("VELDHALL_ONOFF_png"), 2);
    bypassButton->setTooltip ("Bypass");
    addAndMakeVisible (*bypassButton);

    struct RightButton
    {
        AKKickButton& button;
        juce::Point<int> topLeft;
        const char* image;
        const char* tooltip;
    };
    // The three buttons sit 32 pixels apart, starting at x 958.
    for (const auto& right : { RightButton { syncButton, { 958, 2 }, "VEDLHALL_synchronize_png", "Sync with myARNVEK" },
                               RightButton { feedbackButton, { 990, 2 }, "VELDHALL_feedback_png", "Got feedback? Click to let us know." },
                               RightButton { settingsButton, { 1022, 2 }, "VEDLHALL_settings_png", "Settings" } })
    {
        // These buttons do not latch: each click leaves them unchecked.
        right.button.setClickingTogglesState (false);
        right.button.setImage (right.topLeft, images.getImage (right.image), 2);
        right.button.setTooltip (right.tooltip);
        if (listener != nullptr)
            right.button.addListener (listener);
        addAndMakeVisible (right.button);
    }

    // The spinner at x 930 and the no-internet icon at x 926 share the same spot left of the sync
    // button.
    spinner.setBounds (930, 4, 24, 24);
    addAndMakeVisible (spinner);

    noInternetIcon.setBackgroundImage (images.getImage ("noInternet_png"));
    noInternetIcon.setTopLeftPosition (926, 5);
    noInternetIcon.setTooltip ("Could not establish internet connection.");
    // Added hidden; setNoInternetVisible shows it.
    addChildComponent (noInternetIcon);
}

TopBarComponent::~TopBarComponent() = default;

void TopBarComponent::resized()
{
    title.setCentrePosition (getWidth() / 2, getHeight() / 2);
}

void TopBarComponent::setSpinnerVisible (bool visible)
{
    spinner.setVisible (visible);
}

void TopBarComponent::setNoInternetVisible (bool visible)
{
    noInternetIcon.setVisible (visible);
}
