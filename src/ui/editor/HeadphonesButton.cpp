/*
 * Every argument goes to the shared tile template, which sizes the tile, stores the record and
 * picture and sets the cloud.
 */
#include "ui/editor/HeadphonesButton.h"

HeadphonesButton::HeadphonesButton (int width, int height, std::shared_ptr<AKImage> picture, MRImagesContainer& imagesToUse,
                                    const HeadphonesContentDescription& record)
    : ContentTileButton (width, height, std::move (picture), imagesToUse, record)
{
}

HeadphonesButton::~HeadphonesButton() = default;
