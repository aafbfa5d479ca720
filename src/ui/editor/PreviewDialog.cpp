/*
 * Builds the preview overlay in two steps and switches it between an item to download and one that
 * is downloading. The C++ constructor only installs the look-and-feel. constructor() must run once
 * the dialog has its size, because it centres the background panel and lays out every label, the
 * picture and the buttons from that panel's size. setItem records the item and its id, then places
 * the buttons in the slots constructor() made and shows the dialog. Progress reports for other
 * items are dropped, and the buttons only hide the dialog or call onDownload and onCancelDownload.
 */
#include "ui/editor/PreviewDialog.h"

PreviewDialog::PreviewDialog (MRImagesContainer& imagesToUse)
    : closeButton (-1, nullptr, 2),
      downloadButton (-1, nullptr, 2),
      downloadingButton (-1, nullptr, 2),
      images (&imagesToUse)
{
    setLookAndFeel (&lookAndFeel);
}

PreviewDialog::~PreviewDialog()
{
    // The labels and the dialog are detached from the member look-and-feel, which is destroyed
    // with the dialog.
    for (auto* label : { &title, &category, &capturedBy, &descriptionText })
        label->setLookAndFeel (nullptr);
    setLookAndFeel (nullptr);
}

void PreviewDialog::constructor()
{
    // A translucent dark wash fills the dialog behind the panel.
    setBackgroundColour (juce::Colour (0x50141414));
    repaint();

    backgroundPanel.setBackgroundImage (images->getImage ("PreviewDlgBckg_png"));
    // The panel is centred on the dialog's current size, so the dialog must be sized first.
    backgroundPanel.setCentrePosition (getWidth() / 2, getHeight() / 2);
    addAndMakeVisible (backgroundPanel);
    const auto p = backgroundPanel.getWidth();
    const auto q = backgroundPanel.getHeight();
    const auto cx = p / 2;

    // The title spans 90% of the panel; for example, a 600-pixel panel gives a 540-pixel title
    // starting at x = 30.
    const auto titleWidth = (int) (p * 0.9);
    title.setBounds (cx - titleWidth / 2, 15, titleWidth, 30);
    title.setFont (juce::Font (20.0f, juce::Font::bold));
    title.setJustificationType (juce::Justification::centred);
    title.setText ("This is the dummy title for this space", juce::dontSendNotification);
    title.setLookAndFeel (&lookAndFeel);
    backgroundPanel.addAndMakeVisible (title);

    centralImage.setSize (504, 216);
    // The picture area is centred horizontally, 15 pixels above the panel's middle.
    centralImage.setCentrePosition (cx, q / 2 - 15);
    centralImage.topFrame.setBackgroundImage (images->getImage ("Preview_bg_position_top_png"));
    centralImage.bottomFrame.setBackgroundImage (images->getImage ("Preview_bg_position_bott_png"));
    backgroundPanel.addAndMakeVisible (centralImage);
    // The frames sit at the top and bottom of the area even before a picture arrives.
    setCentralImage (nullptr);

    // The description is as wide as the picture, with its 40-pixel band centred at 80% of the
    // panel's height.
    descriptionText.setBounds (cx - 252, (int) (q * 0.8) - 20, 504, 40);
    descriptionText.setJustificationType (juce::Justification::centredLeft);
    // A minimum scale of 1.0 stops JUCE from squeezing the text horizontally to fit.
    descriptionText.setMinimumHorizontalScale (1.0f);
    descriptionText.setFont (juce::Font (14.0f));
    descriptionText.setLookAndFeel (&lookAndFeel);
    backgroundPanel.addAndMakeVisible (descriptionText);

    // The category and the credit split the picture's width on one 18-pixel row, left half and
    // right half.
    category.setBounds (cx - 252, 50, 252, 18);
    category.setJustificationType (juce::Justification::centredLeft);
    category.setFont (juce::Font (14.0f));
    backgroundPanel.addAndMakeVisible (category);
    category.setText ("Category: ", juce::dontSendNotification);
    category.setLookAndFeel (&lookAndFeel);

    capturedBy.setBounds (cx, 50, 252, 18);
    capturedBy.setJustificationType (juce::Justification::centredRight);
    capturedBy.setFont (juce::Font (14.0f));
    capturedBy.setText ("Captured by: ", juce::dontSendNotification);
    capturedBy.setLookAndFeel (&lookAndFeel);
    backgroundPanel.addAndMakeVisible (capturedBy);

    buttonCentres.clear();
    // There are two slots 96 pixels either side of the centre. Slot 0 takes Download or
    // Downloading..., and slot 1 takes Close.
    buttonCentres.add ({ cx - 96, 360 });
    buttonCentres.add ({ cx + 96, 360 });

    const std::pair<AKKickButton*, const char*> buttons[] = { { &closeButton, "Close" },
                                                              { &downloadButton, "Download" },
                                                              { &downloadingButton, "Downloading..." } };
    for (const auto& [button, text] : buttons)
    {
        // All three buttons share one picture and start at the left edge, 90% of the way down,
        // until setItem moves them into the slots.
        button->setImage ({ 0, (int) (q * 0.9) }, images->getImage ("PreviewDlgBtn_png"), 2);
        button->setButtonTexts (text, {});
        // The dialog listens to all three and tells them apart by address in buttonClicked.
        button->addListener (this);
        backgroundPanel.addAndMakeVisible (*button);
    }
    downloadingButton.setTooltip ("Click to cancel downloading");

    // The ring is centred just under the title, above the picture.
    progressIndicator.setBounds (cx - 15, 45, 30, 30);
    backgroundPanel.addAndMakeVisible (progressIndicator);
}

void PreviewDialog::setItem (ContentDescriptionVariant item, bool downloading)
{
    downloadButton.setVisible (false);
    downloadingButton.setVisible (false);
    progressIndicator.setVisible (false);

    currentItem = std::move (item);
    currentItemKind = (int) currentItem.index();
    switch (currentItem.index())
    {
        // An index not listed below keeps the previous id.
        case eDCNone: currentItemId = -1; break;
        case eDCSpace: currentItemId = std::get<eDCSpace> (currentItem).ID; break;
        case eDCHeadphones: currentItemId = std::get<eDCHeadphones> (currentItem).ID; break;
        case eDCCompensation: currentItemId = std::get<eDCCompensation> (currentItem).ID; break;
        case eDCBinauralProfile: currentItemId = std::get<eDCBinauralProfile> (currentItem).ID; break;
        default: break;
    }

    // Falls back to (0, 0) while constructor() has not yet filled the slots.
    const auto centre = [this] (int index) { return index < buttonCentres.size() ? buttonCentres[index] : juce::Point<int>(); };
    downloadButton.setCentrePosition (centre (0));
    downloadingButton.setCentrePosition (centre (0));
    closeButton.setCentrePosition (centre (1));

    downloadButton.setVisible (! downloading);
    downloadingButton.setVisible (downloading);
    progressIndicator.setVisible (downloading);
    // Setting an item always shows the dialog.
    setVisible (true);
}

void PreviewDialog::setCentralImage (std::shared_ptr<AKImage> image)
{
    centralImage.picture.setBackgroundImage (std::move (image));

    const auto w = centralImage.topFrame.getWidth();
    const auto h = centralImage.topFrame.getHeight();
    // Both frames are centred at their own width, and the bottom one sits flush with the area's
    // bottom edge.
    const auto x = centralImage.getWidth() / 2 - w / 2;
    centralImage.topFrame.setBounds (x, 0, w, h);
    centralImage.bottomFrame.setBounds (x, centralImage.getHeight() - centralImage.bottomFrame.getHeight(), w, h);
    centralImage.repaint();
}

void PreviewDialog::setTitle (const juce::String& text)
{
    title.setText (text, juce::dontSendNotification);
    repaint();
}

void PreviewDialog::setDescriptionText (const juce::String& text)
{
    descriptionText.setText (text, juce::dontSendNotification);
    repaint();
}

void PreviewDialog::setCategory (const juce::String& categoryName)
{
    // The prefix is rebuilt on every call, so repeated calls never stack it.
    category.setText ("Category: " + categoryName, juce::dontSendNotification);
    repaint();
}

void PreviewDialog::setCapturedBy (const juce::String& author)
{
    capturedBy.setText ("Captured by: " + author, juce::dontSendNotification);
    repaint();
}

// Swaps the same buttons and ring as setItem without moving them or changing the item.
void PreviewDialog::setDownloading (bool downloading)
{
    downloadButton.setVisible (! downloading);
    downloadingButton.setVisible (downloading);
    progressIndicator.setVisible (downloading);
}

void PreviewDialog::setDownloadProgress (float progress, juce::int64 itemId)
{
    // Id 0 applies to whatever item is shown. Any other id must match the current item, so one
    // item's download never moves another item's ring.
    if (itemId != 0 && itemId != currentItemId)
        return;
    progressIndicator.setProgress (progress);
    progressIndicator.repaint();
}

void PreviewDialog::buttonClicked (juce::Button* button)
{
    if (button == &closeButton)
    {
        // Close only hides the dialog, and the item and buttons stay as they were for the next
        // show.
        setVisible (false);
    }
    else if (button == &downloadButton)
    {
        // If a callback is not set, its button does nothing.
        if (onDownload)
            onDownload();
    }
    else if (button == &downloadingButton)
    {
        if (onCancelDownload)
            onCancelDownload();
    }
}
