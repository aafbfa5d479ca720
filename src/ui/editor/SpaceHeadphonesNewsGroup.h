#pragma once

#include "processor/AKPluginProcessorBase.h"
#include "processor/ParameterSpecs.h"
#include "ui/editor/GreenDotIndicator.h"
#include "ui/toolkit/AKButtonsGroupAlias.h"
#include "ui/toolkit/AKComponentWithBackroundClr.h"
#include "ui/toolkit/AKControlsListener.h"
#include "ui/toolkit/AKOnOffButton.h"
#include "ui/toolkit/MRImagesContainer.h"

#include <functional>
#include <memory>
#include <vector>

/**
    The Spaces / Headphones / News tabs above the browsers. The choice lives in the first
    private parameter ("SelectedView"), so the host stores it with the plug-in's state; the tabs
    only mirror it through the selector, an invisible combo bound to the parameter. A green dot
    on the News tab marks news not yet read; the editor shows and hides it.

    Thread contract: message thread only; parameter changes from other threads reach the
    selector through its attachment on the message thread.
*/
class SpaceHeadphonesNewsGroup : public AKComponentWithBackroundClr
{
public:
    SpaceHeadphonesNewsGroup (MRImagesContainer& images, AKPluginProcessorBase& processor, const ParameterSpecs& privateSpecs,
                              AKControlsListener* listener);
    ~SpaceHeadphonesNewsGroup() override;

    /** Lays the three tabs out side by side, centred, one frame of their strips high. */
    void resized() override;

    /** Called with the selected tab's item id (1 Spaces, 2 Headphones, 3 News) whenever the
        selector's choice changes: a click on a tab or a restored parameter value. */
    std::function<void (int)> onViewTabChanged;

    std::shared_ptr<AKOnOffButton> spacesTab, headphonesTab, newsTab;
    std::shared_ptr<GreenDotIndicator> greenDot;
    AKButtonsGroupAlias selector;
    std::vector<AKOnOffButton*> tabs;

private:
    juce::Point<int> leftSize, centreSize;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpaceHeadphonesNewsGroup)
};
