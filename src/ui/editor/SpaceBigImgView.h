#pragma once

#include "ui/toolkit/AKComboBox.h"
#include "ui/toolkit/AKComponentWithBackgroundImg.h"
#include "ui/toolkit/AKComponentWithBackroundClr.h"
#include "ui/toolkit/ContentMenuIds.h"
#include "ui/toolkit/MRImagesContainer.h"
#include "ui/toolkit/VeldhallComboBoxLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/**
    The wide picture under the top bar: a start picture until something is selected, then the
    selected playback system's (or headphone emulation's) picture, the item's name on a title
    plate and the menu of the space's playback systems. While the plug-in is off the view is
    disabled and a grey overlay covers its picture.

    A picture of the content library decodes when first drawn; the one handed to showPicture is
    decoded ahead, beside the message thread, as soon as it is handed over and again once the
    view is on a screen (whose display scale may pick the other bitmap), so that the editor's
    first drawing does not decode the largest picture it shows.

    Menu entries are told apart by their entry id (the playback system's key in its space), not
    by their text, so two playback systems of one name each report their own ID.

    Thread contract: message thread only.
*/
class SpaceBigImgView : public AKComponentWithBackgroundImg, public juce::ComboBox::Listener
{
public:
    /** The menu's look-and-feel: its text is drawn at the label's own alpha, so a menu disabled
        because it has a single entry still shows that entry's name at full strength. */
    class DevicesMenuLookAndFeel : public VeldhallComboBoxLookAndFeel
    {
    public:
        DevicesMenuLookAndFeel() = default;

        juce::Label* createComboBoxTextBox (juce::ComboBox& box) override;
        void drawLabel (juce::Graphics& g, juce::Label& label) override;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DevicesMenuLookAndFeel)
    };

    explicit SpaceBigImgView (MRImagesContainer& images);
    ~SpaceBigImgView() override;

    /** Places the overlay, the title plate, the title and the menu; called once the view has
        its size. */
    void constructor();

    /** The base's (picture, size, repaint), then the overlay rule. */
    void setBackgroundImage (std::shared_ptr<AKImage> image) override;
    /** Shows the container's picture of that name (nothing changes when it has none) and has it
        decoded ahead at the scale the view will draw it at. */
    void showPicture (const std::shared_ptr<MRImagesContainer>& pictures, const juce::String& name);
    void setTitle (const juce::String& text);
    /** A single entry: the single-entry picture and a disabled menu. */
    void setSingleItemMenu (bool single);
    /** Off: the view disabled and, over a picture, the overlay. */
    void setOverlayShown (bool pluginOff);

    /** Empties the menu and its ids. */
    void clearPlaybackSystems();
    /** Adds a menu entry under the playback system's key; empty names, keys below 1 and a taken
        key or ID are skipped. */
    void addPlaybackSystem (int key, const juce::String& name, juce::int64 id);

    void paint (juce::Graphics& g) override;
    void comboBoxChanged (juce::ComboBox* box) override;
    /** On a screen now, or another one: the picture at that screen's scale. */
    void parentHierarchyChanged() override;

    bool isOverlayShown() const noexcept { return overlayShown; }

    /** Called with the chosen playback system's ID. */
    std::function<void (juce::int64)> onPlaybackSystemChanged;

    AKComboBox playbackSystemBox;
    ContentMenuIds playbackSystemIds;
    AKComponentWithBackroundClr overlay;
    AKComponentWithBackgroundImg titlePanel;
    juce::Label title;
    juce::Rectangle<int> titlePanelBounds;

private:
    void updateOverlay();
    /** The shown picture of showPicture decoded ahead at the scale of the view's drawing. */
    void prepareShownPicture();

    MRImagesContainer* images;
    std::shared_ptr<DevicesMenuLookAndFeel> devicesLookAndFeel;
    std::shared_ptr<AKImage> multiItemMenuImage;
    std::shared_ptr<AKImage> singleItemMenuImage;
    bool overlayShown = false;
    // Where the picture handed to showPicture comes from, while it is the one shown.
    std::weak_ptr<MRImagesContainer> shownPictureSource;
    juce::String shownPictureName;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpaceBigImgView)
};
