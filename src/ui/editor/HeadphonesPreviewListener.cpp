/*
 * Each click goes to the headphones browser's preview, and clicks are ignored while no browser is
 * set.
 */
#include "ui/editor/HeadphonesPreviewListener.h"

#include "ui/editor/HeadphonesViewManager.h"

HeadphonesPreviewListener::HeadphonesPreviewListener (HeadphonesViewManager* managerToUse)
    : manager (managerToUse)
{
}

void HeadphonesPreviewListener::buttonClicked (juce::Button* button)
{
    if (manager != nullptr)
        manager->showPreview (button);
}
