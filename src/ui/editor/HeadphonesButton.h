#pragma once

#include "content/HeadphonesContentDescription.h"
#include "ui/editor/ContentTileButton.h"

/**
    The tile of a headphone emulation in the headphones browser. Its ring stays hidden: only the
    spaces browser reports download progress on its tiles.

    Thread contract: message thread only.
*/
class HeadphonesButton : public ContentTileButton<HeadphonesContentDescription>
{
public:
    HeadphonesButton (int width, int height, std::shared_ptr<AKImage> picture, MRImagesContainer& images,
                      const HeadphonesContentDescription& record);
    ~HeadphonesButton() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HeadphonesButton)
};
