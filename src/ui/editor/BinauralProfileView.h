#pragma once

#include "ui/toolkit/AKComboBox.h"
#include "ui/toolkit/AKComponentWithBackroundClr.h"
#include "ui/toolkit/AKControlsListener.h"
#include "ui/toolkit/AKKickButton.h"
#include "ui/toolkit/AKOnOffButton.h"
#include "ui/toolkit/ContentMenuIds.h"
#include "ui/toolkit/MRImagesContainer.h"
#include "ui/toolkit/NestedComboBox.h"
#include "ui/toolkit/VeldhallComboBoxLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class VeldhallAudioProcessor;
class VeldhallDCLoader;

/**
    The editor's bottom-right panel: the chooser of the listener's headphone model (one
    sub-menu per brand; its compensation corrects the headphones), the chooser of the binaural
    profile, and the link to create a personal profile. A head-tracker section is built but
    stays hidden.

    Both choosers keep the content ID (64-bit, never narrowed) of each menu entry in a
    ContentMenuIds table, filled in the same loop that numbers the entries, so every entry maps
    to exactly its own item even when display names repeat or one brand's name begins
    another's. Item 1 is "Default" in the headphone chooser (no compensation, ID 0) and the
    library's default profile (or a "Default" placeholder while there is none) in the profile
    chooser.

    A fill rebuilds its chooser only when the set of content IDs changed, so an unchanged library
    keeps the menu and its selection; a rebuild selects item 1 without notification.

    Thread contract: message thread only. The fills read the library's maps through its locked
    views, one map at a time, and copy what they use before building the menus.
*/
class BinauralProfileView : public AKComponentWithBackroundClr
{
public:
    /** The processor is accepted for the editor's uniform construction and not used. */
    BinauralProfileView (MRImagesContainer& images, juce::LookAndFeel& captionLookAndFeel, AKControlsListener* listener,
                         VeldhallAudioProcessor& processor, std::shared_ptr<VeldhallDCLoader> library);
    ~BinauralProfileView() override;

    /** Rebuilds the headphone chooser when the installed compensations changed. */
    void fillHeadphoneMenu (std::shared_ptr<VeldhallDCLoader> library);
    /** Rebuilds the profile chooser when the installed profiles (with the default one) changed. */
    void fillProfileMenu (std::shared_ptr<VeldhallDCLoader> library);

    /** The compensation ID of the headphone chooser's entry; 0 for "Default" and unknown ids. */
    long long getCompensationIdForItem (int itemId) const;
    /** The profile ID of the profile chooser's entry; 0 when none. */
    long long getProfileIdForItem (int itemId) const;

    /** Selects the compensation's entry, or item 1 when it has none; notifies asynchronously. */
    void selectCompensation (long long id);
    /** Selects the profile's entry, or item 1 when it has none; notifies asynchronously. */
    void selectProfile (long long id);

    /** The head-tracker switch's state, without notification. */
    void setHeadTrackerState (bool on);

    AKOnOffButton headTrackerButton;
    AKKickButton newProfileButton;
    AKComboBox profileCombo;
    NestedComboBox headphoneCombo;
    juce::Label headphoneCaption;
    juce::Label profileCaption;
    juce::Label headTrackerCaption;
    AKKickButton calibrateButton;
    std::shared_ptr<VeldhallComboBoxLookAndFeel> comboLookAndFeel;
    /** Entry id ↔ compensation ID of the headphone chooser ("Default" is not listed). */
    ContentMenuIds compensationItemIds;
    /** Entry id ↔ profile ID of the profile chooser. */
    ContentMenuIds profileItemIds;

private:
    MRImagesContainer& images;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BinauralProfileView)
};
