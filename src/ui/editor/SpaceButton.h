#pragma once

#include "content/SpaceContentDescription.h"
#include "ui/editor/ContentTileButton.h"

/**
    The tile of a space in the spaces browser; the only tile that shows download progress.

    Thread contract: message thread only.
*/
class SpaceButton : public ContentTileButton<SpaceContentDescription>
{
public:
    SpaceButton (int width, int height, std::shared_ptr<AKImage> picture, MRImagesContainer& images,
                 const SpaceContentDescription& record);
    ~SpaceButton() override;

    /** While downloading: the ring at the progress (clamped into [0, 1]) instead of the cloud. */
    void setDownloadState (bool downloading, float progress);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpaceButton)
};
