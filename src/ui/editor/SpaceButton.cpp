/*
 * A space's tile: the shared tile behaviour plus a download state that swaps the cloud icon for a
 * progress ring.
 */
#include "ui/editor/SpaceButton.h"

SpaceButton::SpaceButton (int width, int height, std::shared_ptr<AKImage> picture, MRImagesContainer& imagesToUse,
                          const SpaceContentDescription& record)
    : ContentTileButton (width, height, std::move (picture), imagesToUse, record)
{
}

SpaceButton::~SpaceButton() = default;

void SpaceButton::setDownloadState (bool downloading, float progress)
{
    // After a download the cloud returns only when cloudIconShown allows it.
    cloudIcon.setVisible (! downloading && cloudIconShown);
    progressIndicator.setVisible (downloading);
    progressIndicator.setProgress (progress);
    progressIndicator.repaint();
}
