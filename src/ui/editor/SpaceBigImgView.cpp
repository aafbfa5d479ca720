/*
 * Shows the big picture, its title plate and the playback-system menu. A picture given through
 * showPicture also records a weak link to its container and its name, so prepareShownPicture can
 * have it decoded ahead at the drawing scale, both at hand-over and after parent changes. The
 * overlay depends on both the off state and the presence of a picture, so every change to either
 * goes through updateOverlay. Menu choices map through playbackSystemIds from entry id to item ID.
 */
#include "ui/editor/SpaceBigImgView.h"

juce::Label* SpaceBigImgView::DevicesMenuLookAndFeel::createComboBoxTextBox (juce::ComboBox&)
{
    // Empty name and text; the combo box owns the returned label and paints it through drawLabel
    // below.
    return new juce::Label (juce::String(), juce::String());
}

void SpaceBigImgView::DevicesMenuLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    g.fillAll (label.findColour (juce::Label::backgroundColourId));

    if (! label.isBeingEdited())
    {
        const auto font = getLabelFont (label);
        // The label's own alpha, never faded for a disabled label or box.
        g.setColour (label.findColour (juce::Label::textColourId));
        g.setFont (font);
        const auto area = getLabelBorderSize (label).subtractedFrom (label.getLocalBounds());
        // The line count is the area's height over the font's height, with a minimum of 1. A
        // 30-pixel area with a 15-pixel font allows 2 lines; a 10-pixel area still gets 1.
        g.drawFittedText (label.getText(), area, label.getJustificationType(),
                          juce::jmax (1, (int) ((float) area.getHeight() / font.getHeight())),
                          label.getMinimumHorizontalScale());
        g.setColour (label.findColour (juce::Label::outlineColourId));
    }
    else if (label.isEnabled())
    {
        g.setColour (label.findColour (juce::Label::outlineColourId));
    }

    g.drawRect (label.getLocalBounds());
}

SpaceBigImgView::SpaceBigImgView (MRImagesContainer& imagesToUse)
    : playbackSystemBox (-1, nullptr, nullptr),
      images (&imagesToUse)
{
    devicesLookAndFeel = std::make_shared<DevicesMenuLookAndFeel>();
    playbackSystemBox.setLookAndFeel (devicesLookAndFeel.get());
    playbackSystemBox.setTooltip ("Select an alternative playback system");

    AKComponentWithBackgroundImg::setBackgroundImage (images->getImage ("VELDHALL_Startscreen_jpg"));
    updateOverlay();
}

SpaceBigImgView::~SpaceBigImgView()
{
    // The menu's look-and-feel goes with this view, before the menu itself.
    playbackSystemBox.resetLookAndFeel();
}

void SpaceBigImgView::constructor()
{
    const auto w = getWidth();
    const auto h = getHeight();

    overlay.setBounds (0, 0, w, h);
    overlay.setBackgroundColour (juce::Colour (0xa0707070));
    overlay.repaint();
    // Added hidden; updateOverlay alone decides when it shows.
    addChildComponent (overlay);
    updateOverlay();

    const auto plate = images->getImage ("bg_position_png");
    titlePanel.setBackgroundImage (plate);
    // Centred horizontally, with its centre at half the plate's height minus 32. A 100-pixel plate
    // therefore has its centre at 18 and its top at -32; a missing plate puts the centre at -32.
    titlePanel.setCentrePosition (w / 2, (plate != nullptr ? (int) plate->getHeight() : 0) / 2 - 32);
    titlePanelBounds = titlePanel.getBounds();
    addAndMakeVisible (titlePanel);

    // Inset 20 pixels on each side of the plate; a plate narrower than 40 pixels gives the title
    // zero width.
    title.setBounds (20, 10, juce::jmax (0, titlePanelBounds.getWidth() - 40), titlePanelBounds.getHeight());
    title.setText ({}, juce::dontSendNotification);
    title.setJustificationType (juce::Justification::centred);
    titlePanel.addAndMakeVisible (title);
    title.setFont (title.getFont().withHeight (18.0f));

    multiItemMenuImage = images->getImage ("VELDHALL_menu_png");
    singleItemMenuImage = images->getImage ("Single_item_menu_png");

    if (multiItemMenuImage != nullptr)
        playbackSystemBox.setSize ((int) multiItemMenuImage->getWidth(), (int) multiItemMenuImage->getHeight());
    playbackSystemBox.setImage (multiItemMenuImage);
    playbackSystemBox.addListener (this);
    playbackSystemBox.setJustificationType (juce::Justification::centred);
}

void SpaceBigImgView::setBackgroundImage (std::shared_ptr<AKImage> image)
{
    // A picture set here replaces any showPicture one, so its record is dropped and it is no
    // longer decoded ahead.
    shownPictureSource.reset();
    shownPictureName.clear();
    AKComponentWithBackgroundImg::setBackgroundImage (std::move (image));
    updateOverlay();
}

void SpaceBigImgView::showPicture (const std::shared_ptr<MRImagesContainer>& pictures, const juce::String& name)
{
    auto picture = pictures != nullptr && name.isNotEmpty() ? pictures->getImage (name) : nullptr;
    if (picture == nullptr)
        return;
    setBackgroundImage (std::move (picture));
    // Recorded after setBackgroundImage, because that call clears the record; the reverse order
    // would lose it.
    shownPictureSource = pictures;
    shownPictureName = name;
    prepareShownPicture();
}

void SpaceBigImgView::parentHierarchyChanged()
{
    prepareShownPicture();
}

void SpaceBigImgView::prepareShownPicture()
{
    const auto pictures = shownPictureSource.lock();
    if (pictures == nullptr)
        return;
    // The scale the drawing will have: the screen's (before the view has one, the main
    // display's) times the view's own transforms, as the bitmap to draw is chosen by it.
    auto scale = juce::Component::getApproximateScaleFactorForComponent (this);
    if (const auto* peer = getPeer())
        scale *= (float) peer->getPlatformScaleFactor();
    else if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        scale *= (float) display->scale;
    // Example: an untransformed view on a screen of scale 2 asks for 1 * 2 = 2.
    pictures->prepareForDrawing (shownPictureName, scale);
}

void SpaceBigImgView::setTitle (const juce::String& text)
{
    title.setText (text, juce::dontSendNotification);
}

void SpaceBigImgView::setSingleItemMenu (bool single)
{
    playbackSystemBox.setImage (single ? singleItemMenuImage : multiItemMenuImage);
    playbackSystemBox.setEnabled (! single);
}

void SpaceBigImgView::setOverlayShown (bool pluginOff)
{
    overlayShown = pluginOff;
    // Disabling the view also disables its children, including the menu.
    setEnabled (! pluginOff);
    updateOverlay();
}

void SpaceBigImgView::updateOverlay()
{
    overlay.setVisible (overlayShown && backgroundImage != nullptr);
}

void SpaceBigImgView::clearPlaybackSystems()
{
    // No notification, so emptying the menu does not report a choice.
    playbackSystemBox.clear (juce::dontSendNotification);
    playbackSystemIds.clear();
}

void SpaceBigImgView::addPlaybackSystem (int key, const juce::String& name, juce::int64 id)
{
    // ComboBox reserves id 0 for no selection, so entry ids start at 1.
    if (name.isEmpty() || key < 1)
        return;
    // The box gets the entry only when the id table accepted both the key and the ID, keeping the
    // two in step.
    if (playbackSystemIds.add (key, id))
        playbackSystemBox.addItem (name, key);
}

void SpaceBigImgView::paint (juce::Graphics& g)
{
    if (backgroundImage == nullptr)
    {
        g.fillAll (juce::Colour (0xff000000));
        return;
    }
    AKComponentWithBackgroundImg::paint (g);
}

void SpaceBigImgView::comboBoxChanged (juce::ComboBox* box)
{
    if (box != &playbackSystemBox)
        return;
    const auto id = playbackSystemIds.getContentId (playbackSystemBox.getSelectedId());
    // An ID of 0 means no known entry is selected, and it is not reported.
    if (id != 0 && onPlaybackSystemChanged)
        onPlaybackSystemChanged (id);
}
