#pragma once

#include "ui/toolkit/AKComboBoxWithTag.h"
#include "ui/toolkit/AKControlsListener.h"
#include "ui/toolkit/AKImage.h"
#include "ui/toolkit/UntickableItem.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/**
    The editor's drop-down chooser: a tagged combo box that draws itself from a picture (a
    two-frame strip, the second frame while its menu is open or the mouse is held on it), brings
    its own look-and-feel for the box text and the menu (dark rounded menu, the chosen entry in
    green), and steps through its entries with the mouse wheel, skipping entries that cannot be
    chosen and never wrapping around.

    Entry indices count the entries of sub-menus too, depth first, and only entries with an id.
    Selections the combo makes itself (wheel, menu, button group) are announced asynchronously.

    An owner that installs a look-and-feel of its own on the combo calls resetLookAndFeel in its
    destructor, before that look-and-feel goes.

    Thread contract: message thread only.
*/
class AKComboBox : public AKComboBoxWithTag, public UntickableItem::Listener
{
public:
    class CustomComboBoxLabel;

    /** The combo's own look-and-feel and the base of VeldhallComboBoxLookAndFeel. Anything it
        draws for a combo it reads from that combo when the combo is an AKComboBox. */
    class AKComboBoxLookAndFeel : public juce::LookAndFeel_V4
    {
    public:
        /** The colour of a chosen menu entry's text (and of the sub-menu entries leading to it). */
        static constexpr int tickedTextColourId = 0xaa00000;

        AKComboBoxLookAndFeel();
        ~AKComboBoxLookAndFeel() override;

        /** The embedded Inter, made on first use and kept. */
        virtual juce::Typeface::Ptr getCustomTypeface();

        juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override;
        void drawPopupMenuBackground (juce::Graphics& g, int width, int height) override;
        void drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                                bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                                const juce::String& shortcutKeyText, const juce::Drawable* icon,
                                const juce::Colour* textColour) override;
        void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                        int& idealWidth, int& idealHeight) override;
        void drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                           int buttonW, int buttonH, juce::ComboBox& box) override;
        juce::Font getComboBoxFont (juce::ComboBox& box) override;
        juce::Label* createComboBoxTextBox (juce::ComboBox& box) override;
        void positionComboBoxText (juce::ComboBox& box, juce::Label& label) override;

        /** Pins the text box of every combo using this look-and-feel to fixedTextBoxBounds. */
        bool fixedTextBox = false;
        juce::Rectangle<int> fixedTextBoxBounds;

    protected:
        juce::Typeface::Ptr customTypeface;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AKComboBoxLookAndFeel)
    };

    /** The combo's text box: a plain label drawn by a look-and-feel it shares with its combo. */
    class CustomComboBoxLabel : public juce::Label
    {
    public:
        class CustomComboBoxLabelLookAndFeel : public juce::LookAndFeel_V4
        {
        public:
            explicit CustomComboBoxLabelLookAndFeel (bool shouldDraw);
            /** The standard label drawing while drawEnabled is set; nothing otherwise. */
            void drawLabel (juce::Graphics& g, juce::Label& label) override;

            const bool drawEnabled;

        private:
            JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomComboBoxLabelLookAndFeel)
        };

        /** Installs the look-and-feel (when given) and keeps it alive while installed. */
        CustomComboBoxLabel (const juce::String& name, const juce::String& text,
                             std::shared_ptr<CustomComboBoxLabelLookAndFeel> lookAndFeel);
        ~CustomComboBoxLabel() override;

    private:
        std::shared_ptr<CustomComboBoxLabelLookAndFeel> labelLookAndFeel;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomComboBoxLabel)
    };

    /** A tagged combo reporting to the listener (which may be null), drawn from a two-frame strip
        when an image is given, sized at (0, 0) to one frame of it. */
    AKComboBox (int tag, AKControlsListener* listener, std::shared_ptr<AKImage> image);
    /** An untagged combo without listener or image. */
    AKComboBox();
    ~AKComboBox() override;

    /** Replaces the picture by a single-frame one; the bounds stay. */
    void setImage (std::shared_ptr<AKImage> newImage);

    /** Clears the menu's and the component's look-and-feel. */
    virtual void resetLookAndFeel();
    /** Moves the selection by step (+1 or -1), skipping entries that cannot be chosen; false at
        either end. */
    virtual bool selectNextSelectableItem (int step);
    /** Selects the entry at the index unless it is missing, disabled or an action entry. */
    virtual bool selectItemIfSelectable (int index);
    /** The index-th entry with an id of the whole menu tree, depth first; null when none. */
    virtual juce::PopupMenu::Item* getItemForIndex (int index);

    void untickableItemChosen (int itemId) override;

    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

    std::shared_ptr<AKImage> getImage() const { return image; }
    int getStripLayout() const noexcept { return stripLayout; }
    int getNumStates() const noexcept { return numStates; }
    int getLastUntickableItemId() const noexcept { return lastUntickableItemId; }
    std::shared_ptr<CustomComboBoxLabel::CustomComboBoxLabelLookAndFeel> getLabelLookAndFeel() const { return labelLookAndFeel; }
    AKComboBoxLookAndFeel& getComboLookAndFeel() noexcept { return comboLookAndFeel; }

protected:
    AKComboBoxLookAndFeel comboLookAndFeel;
    float wheelAccumulator = 0.0f;

public:
    /** Mouse-wheel stepping on or off; off passes the wheel to the parent. */
    bool wheelEnabled = true;

protected:
    std::shared_ptr<CustomComboBoxLabel::CustomComboBoxLabelLookAndFeel> labelLookAndFeel;
    int lastUntickableItemId = -1;
    /** 0: always frame 0; 1: two-frame strip. */
    int stripLayout = 1;
    int numStates = 1;
    std::shared_ptr<AKImage> image;
    AKControlsListener* controlsListener = nullptr;
    /** The parameter binding of a button group (AKButtonsGroupAlias). */
    std::shared_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> attachment;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AKComboBox)
};
