/*
 * Forwards tile clicks to the spaces browser's preview; a null manager drops them.
 */
#include "ui/editor/SpacesPreviewListener.h"

#include "ui/editor/SpacesViewManager.h"

SpacesPreviewListener::SpacesPreviewListener (SpacesViewManager* managerToUse)
    : manager (managerToUse)
{
}

void SpacesPreviewListener::buttonClicked (juce::Button* button)
{
    if (manager != nullptr)
        manager->showPreview (button);
}
