#pragma once

#include "ui/toolkit/AKComponentWithBackgroundImg.h"

#include <juce_gui_basics/juce_gui_basics.h>

/**
    The preview dialog's picture area: the item's preview picture between a top and a bottom
    frame picture. The dialog places the three.

    Thread contract: message thread only.
*/
class PreviewDialogCentralImage : public juce::Component
{
public:
    PreviewDialogCentralImage();
    ~PreviewDialogCentralImage() override;

    AKComponentWithBackgroundImg picture;
    AKComponentWithBackgroundImg topFrame;
    AKComponentWithBackgroundImg bottomFrame;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PreviewDialogCentralImage)
};
