#pragma once

#include "processor/foundation/PersistanceSettingsHandler.h"
#include "processor/foundation/VersionNumber.h"
#include "ui/toolkit/AKComponentWithBackgroundImg.h"
#include "ui/toolkit/AKComponentWithBackroundClr.h"
#include "ui/toolkit/AKKickButton.h"
#include "ui/toolkit/MRImagesContainer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <utility>

/**
    Tells the user that a newer version is offered (or, after a manual check, that this one is
    the latest), with Download (the offered version's page), Close and Skip (this version is
    not offered again until a newer one is reported).

    Thread contract: message thread only, setNewVersionInfo included: the editor hands over the
    offer on its own thread, so no other thread ever writes what the dialog reads.
*/
class UpdateDialog : public AKComponentWithBackroundClr, public juce::Button::Listener
{
public:
    /** The settings may be null: then nothing counts as skipped and Skip only hides. */
    UpdateDialog (MRImagesContainer& images, PersistanceSettingsHandler* settings);
    ~UpdateDialog() override;

    /** Lays out the frame and its children; called once the dialog has its bounds. */
    void constructor();

    void setNewVersionInfo (const VersionNumber& version, const juce::String& link);
    /** The next refreshState shows the dialog whatever the versions. */
    void markManualCheck();
    /** Whether a manual check waits for its answer; clears it (a check that got none). */
    bool takeManualCheck() { return std::exchange (manualCheck, false); }
    /** Refreshes the texts and tells whether the dialog is to be visible. */
    bool refreshState();
    /** Latest: only the current version and Close; otherwise the whole offer. */
    void setLatest (bool isLatest);

    void buttonClicked (juce::Button* button) override;

    bool isLatest() const noexcept { return latest; }

    AKComponentWithBackgroundImg frame;
    juce::Label title;
    juce::Label currentCaption;
    juce::Label currentValue;
    juce::Label newCaption;
    juce::Label newValue;
    AKKickButton downloadButton;
    AKKickButton closeButton;
    AKKickButton skipButton;

private:
    MRImagesContainer& images;
    PersistanceSettingsHandler* settings;
    VersionNumber currentVersion { "1.0.1" };
    VersionNumber offeredVersion { "1.0.1" };
    juce::String link;
    bool manualCheck = false;
    bool latest = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdateDialog)
};
