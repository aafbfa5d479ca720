#pragma once

#include "content/ContentDescriptionVariant.h"
#include "ui/editor/DownloadProgressIndicator.h"
#include "ui/editor/PreviewDialogCentralImage.h"
#include "ui/toolkit/AKComponentWithBackgroundImg.h"
#include "ui/toolkit/AKComponentWithBackroundClr.h"
#include "ui/toolkit/AKKickButton.h"
#include "ui/toolkit/MRImagesContainer.h"
#include "ui/toolkit/VeldhallLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/**
    The full-window preview of a content item that is not installed: picture, name,
    description, category and author, with Download (offering), or Downloading... and the
    progress ring (downloading), and Close. The dialog keeps its own copy of the item, so it
    never points into the content library.

    The editor supplies the download and cancel actions, feeds progress and hides the dialog
    when its item's download has finished; Close leaves a running download alone.

    Thread contract: message thread only.
*/
class PreviewDialog : public AKComponentWithBackroundClr, public juce::Button::Listener
{
public:
    explicit PreviewDialog (MRImagesContainer& images);
    ~PreviewDialog() override;

    /** Places and fills the parts; called once the dialog has its full-window size. */
    void constructor();

    /** Keeps a copy of the item, arranges the buttons for the state and shows the dialog. */
    void setItem (ContentDescriptionVariant item, bool downloading);
    /** An empty picture leaves the picture panel empty. */
    void setCentralImage (std::shared_ptr<AKImage> image);
    void setTitle (const juce::String& text);
    void setDescriptionText (const juce::String& text);
    void setCategory (const juce::String& categoryName);
    void setCapturedBy (const juce::String& author);
    void setDownloading (bool downloading);
    /** Moves the ring when itemId is 0 or the shown item's; other items are ignored. */
    void setDownloadProgress (float progress, juce::int64 itemId);

    void buttonClicked (juce::Button* button) override;

    std::function<void()> onDownload;
    std::function<void()> onCancelDownload;

    /** The shown item's ID; -1 after an empty item. */
    juce::int64 currentItemId = 0;
    /** The shown item's alternative index (eDCType). */
    int currentItemKind = eDCSpace;
    ContentDescriptionVariant currentItem;

    juce::Array<juce::Point<int>> buttonCentres;
    AKComponentWithBackgroundImg backgroundPanel;
    juce::Label title;
    juce::Label category;
    juce::Label capturedBy;
    juce::Label descriptionText;
    PreviewDialogCentralImage centralImage;
    AKKickButton closeButton;
    AKKickButton downloadButton;
    AKKickButton downloadingButton;
    DownloadProgressIndicator progressIndicator;

private:
    MRImagesContainer* images;
    VeldhallLookAndFeel lookAndFeel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PreviewDialog)
};
