/*
 * Adds the preview picture first, so the top and bottom frames paint over it.
 */
#include "ui/editor/PreviewDialogCentralImage.h"

PreviewDialogCentralImage::PreviewDialogCentralImage()
{
    addAndMakeVisible (picture);
    addAndMakeVisible (topFrame);
    addAndMakeVisible (bottomFrame);
}

PreviewDialogCentralImage::~PreviewDialogCentralImage() = default;
