// Draws every control of the toolkit in its states, with the built-in pictures, into one PNG in
// the build tree (scale 1 above, scale 2 below) for a person to look at.
#include "pictureprobes/PictureProbe.h"
#include "ui/toolkit/AKButtonsGroupAlias.h"
#include "ui/toolkit/AKComboBox.h"
#include "ui/toolkit/AKHyperlinkButtonWithgTag.h"
#include "ui/toolkit/AKKickButton.h"
#include "ui/toolkit/AKKnob.h"
#include "ui/toolkit/AKOnOffButton.h"
#include "ui/toolkit/AKStereoMeter.h"
#include "ui/toolkit/AKVolumeKnob.h"
#include "ui/toolkit/GridView.h"
#include "ui/toolkit/MRImagesContainer.h"
#include "ui/toolkit/NestedComboBox.h"
#include "ui/toolkit/VeldhallComboBoxLookAndFeel.h"
#include "ui/toolkit/VeldhallLookAndFeel.h"

#include "WidgetFixtures.h"

#include <cmath>

using namespace widgetfixtures;

namespace
{
/** A menu as the combo's look-and-feel draws it when open, without a window. */
class MenuPreview : public juce::Component
{
public:
    // One row of the preview. Aggregate order is text, separator, active, highlighted, ticked,
    // subMenu, so { "Brand A", false, true, false, true, true } is an active, ticked row with a
    // sub-menu arrow; a bare { "Default" } is an active plain item.
    struct Entry
    {
        juce::String text;
        bool separator = false, active = true, highlighted = false, ticked = false, subMenu = false;
    };

    // The height is 4 px of top padding, plus each entry's ideal height, plus 4 px at the bottom.
    // The width is fixed at 180 px, so paint can rely on the size without a layout pass.
    MenuPreview (AKComboBox::AKComboBoxLookAndFeel& lf, std::vector<Entry> items) : lookAndFeel (lf), entries (std::move (items))
    {
        int height = 4;
        for (const auto& entry : entries)
            height += idealHeight (entry);
        setSize (180, height + 4);
    }

    // Rows are stacked from y = 4 using the same idealHeight values as the constructor, so they
    // fill the component exactly. Each row is inset 2 px on both sides and drawn with no shortcut
    // text, icon or text colour.
    void paint (juce::Graphics& g) override
    {
        lookAndFeel.drawPopupMenuBackground (g, getWidth(), getHeight());
        int y = 4;
        for (const auto& entry : entries)
        {
            const auto h = idealHeight (entry);
            lookAndFeel.drawPopupMenuItem (g, { 2, y, getWidth() - 4, h }, entry.separator, entry.active, entry.highlighted, entry.ticked,
                                           entry.subMenu, entry.text, {}, nullptr, nullptr);
            y += h;
        }
    }

private:
    // Only the height is used; the width the look-and-feel reports is discarded, and the standard
    // menu height of 0 is passed.
    int idealHeight (const Entry& entry) const
    {
        int w = 0, h = 0;
        lookAndFeel.getIdealPopupMenuItemSize (entry.text, entry.separator, 0, w, h);
        return h;
    }

    // Not owned. In Gallery, comboLookAndFeel is declared before menu and subMenu, so it is
    // destroyed after them and outlives this reference.
    AKComboBox::AKComboBoxLookAndFeel& lookAndFeel;
    std::vector<Entry> entries;
};

// Builds every control once in its constructor at fixed coordinates, forces each into a visual
// state without mouse input, and keeps ownership in typed member containers.
class Gallery : public juce::Component
{
public:
    explicit Gallery (MRImagesContainer& images)
    {
        // The scale-2 snapshot of this size is 1720 by 1560 physical pixels.
        setSize (860, 780);
        captionLookAndFeel.setColour (juce::Label::textColourId, juce::Colour (0xff8a8a8a));

        // Switches and kick buttons in their states.
        int x = 20;
        // Each entry is a caption plus a toggle value and a forced button state; switches sit 64
        // px apart at x = 20, 84, 148.
        for (const auto& state : std::vector<std::pair<const char*, std::pair<bool, juce::Button::ButtonState>>> {
                 { "off", { false, juce::Button::buttonNormal } },
                 { "on", { true, juce::Button::buttonNormal } },
                 { "off, over", { false, juce::Button::buttonOver } } })
        {
            auto& button = own (std::make_unique<AKOnOffButton> (1, images.getImage ("VELDHALL_ONOFF_png")));
            button.setTopLeftPosition (x, 30);
            // dontSendNotification sets the toggle without notifying listeners; setState then
            // fixes the hover or pressed look with no mouse involved.
            button.setToggleState (state.second.first, juce::dontSendNotification);
            button.setState (state.second.second);
            caption (state.first, x, 52, 60);
            x += 64;
        }

        // Two kick buttons, 250 px apart, at x = 220 and 470.
        x = 220;
        for (const auto& state : std::vector<std::pair<const char*, juce::Button::ButtonState>> {
                 { "normal", juce::Button::buttonNormal }, { "held", juce::Button::buttonDown } })
        {
            auto& button = own (std::make_unique<AKKickButton> (5, images.getImage ("VELDHALL_trigger_L_png"), 2));
            button.setTopLeftPosition (x, 24);
            button.setButtonTexts ("New binaural profile", {});
            button.setLookAndFeel (&buttonLookAndFeel);
            button.setState (state.second);
            caption (state.first, x, 54, 120);
            x += 250;
        }

        // Five large buttons in columns 164 px apart, from x = 20 to 676, with captions 30 px
        // below.
        x = 20;
        int column = 0;
        for (const auto& state : std::vector<std::pair<const char*, std::pair<bool, juce::Button::ButtonState>>> {
                 { "normal", { false, juce::Button::buttonNormal } },
                 { "over", { false, juce::Button::buttonOver } },
                 { "down", { false, juce::Button::buttonDown } },
                 { "on", { true, juce::Button::buttonNormal } },
                 { "on, over", { true, juce::Button::buttonOver } } })
        {
            auto& button = own (std::make_unique<AKKickButton> (-1, images.getImage ("button_large_png"), 6));
            button.setTopLeftPosition (x + column * 164, 80);
            button.setButtonTexts ("Submit", {});
            button.setLookAndFeel (&buttonLookAndFeel);
            button.setToggleState (state.second.first, juce::dontSendNotification);
            button.setState (state.second.second);
            caption (state.first, x + column * 164, 110, 150);
            ++column;
        }

        // Six small switches 110 px apart. Their position comes from setImage's point rather than
        // setTopLeftPosition.
        column = 0;
        for (const auto& state : std::vector<std::pair<const char*, std::pair<bool, juce::Button::ButtonState>>> {
                 { "switch off", { false, juce::Button::buttonNormal } },
                 { "over", { false, juce::Button::buttonOver } },
                 { "down", { false, juce::Button::buttonDown } },
                 { "on", { true, juce::Button::buttonNormal } },
                 { "on, down", { true, juce::Button::buttonDown } },
                 { "on, disabled", { true, juce::Button::buttonNormal } } })
        {
            auto& button = own (std::make_unique<AKOnOffButton> (-1, nullptr));
            button.setImage ({ 20 + column * 110, 134 }, images.getImage ("button_small_png"), 6);
            button.setButtonTexts ("On", "Off");
            button.setLookAndFeel (&buttonLookAndFeel);
            button.setToggleState (state.second.first, juce::dontSendNotification);
            button.setState (state.second.second);
            // Only the last caption contains "disabled", so only that switch is disabled.
            button.setEnabled (juce::String (state.first).contains ("disabled") == false);
            caption (state.first, 20 + column * 110, 160, 100);
            ++column;
        }

        // The view tabs: three slice switches driven as radio buttons by a choice parameter.
        group = std::make_unique<AKButtonsGroupAlias> (parameters.state, viewId);
        const char* slices[] = { "Toggle_L_left_slice_png", "Toggle_L_center_slice_png", "Toggle_L_right_slice_png" };
        const char* names[] = { "Spaces", "Headphones", "News" };
        for (int i = 0; i < 3; ++i)
        {
            // The tabs are held as shared_ptr, the form addButton is given; the group maps them to
            // radio ids 1 to 3.
            tabs.push_back (std::make_shared<AKOnOffButton> (-1, images.getImage (slices[i])));
            tabs.back()->setButtonTexts (names[i], {});
            tabs.back()->setLookAndFeel (&buttonLookAndFeel);
            tabs.back()->setTopLeftPosition (20 + 100 * i, 190);
            addAndMakeVisible (*tabs.back());
            group->addButton (tabs.back(), i + 1);
        }
        // Set after every tab is added. For a three-entry choice the plain value 1 selects the
        // second entry, Headphones, which is 0.5 once normalised.
        parameters.setPlainValue (viewId, 1.0f);
        tabs.back()->setEnabled (false);
        caption ("tabs on a choice parameter: Headphones; News disabled", 20, 220, 300);

        // Combo boxes, closed and open.
        comboLookAndFeel = std::make_unique<VeldhallComboBoxLookAndFeel>();
        const char* comboCaptions[] = { "chooser", "nested chooser", "single item, disabled" };
        for (int i = 0; i < 3; ++i)
        {
            // The conditional's common type is unique_ptr<AKComboBox>, so the nested chooser is
            // stored through its base type alongside the others.
            auto combo = i == 1 ? std::make_unique<NestedComboBox> (21, nullptr, nullptr) : std::make_unique<AKComboBox> (22, nullptr, nullptr);
            combo->setBounds (20, 250 + 44 * i, 236, 28);
            combo->setImage (images.getImage (i == 2 ? "Single_item_menu_png" : "VELDHALL_menu_png"));
            combo->setLookAndFeel (comboLookAndFeel.get());
            combo->setJustificationType (juce::Justification::centred);
            combo->addItem (i == 1 ? "Brand A Model 1" : "Default", 1);
            combo->setSelectedId (1, juce::dontSendNotification);
            // Rows sit 44 px apart at y = 250, 294 and 338; only the single-item chooser is
            // disabled.
            combo->setEnabled (i != 2);
            addAndMakeVisible (*combo);
            caption (comboCaptions[i], 262, 254 + 44 * i, 160);
            combos.push_back (std::move (combo));
        }

        // Rows are: plain, separator, ticked with sub-menu, plain with sub-menu, highlighted, and
        // highlighted but inactive.
        menu = std::make_unique<MenuPreview> (*comboLookAndFeel, std::vector<MenuPreview::Entry> {
                                                                     { "Default" },
                                                                     { "", true },
                                                                     { "Brand A", false, true, false, true, true },
                                                                     { "Brand B", false, true, false, false, true },
                                                                     { "Loose model", false, true, true },
                                                                     { "Not available", false, false, true },
                                                                 });
        menu->setTopLeftPosition (580, 190);
        addAndMakeVisible (*menu);
        // The caption goes just below the preview, using the height its constructor computed from
        // the entries.
        caption ("open menu: ticked path, highlight, disabled", 580, 190 + menu->getHeight() + 2, 260);

        // The sub-menu's first row is ticked, continuing the ticked path from Brand A.
        subMenu = std::make_unique<MenuPreview> (*comboLookAndFeel, std::vector<MenuPreview::Entry> { { "Model 1", false, true, false, true }, { "Model 2" } });
        caption ("its sub-menu", 580, 360 + subMenu->getHeight() + 2, 200);
        subMenu->setTopLeftPosition (580, 360);
        addAndMakeVisible (*subMenu);

        // Knobs.
        knob = std::make_unique<AKKnob> (parameters.state, volumeId);
        knob->setKnobImage ({ 20, 400 }, images.getImage ("VELDHALL_yaw_wheel_png")->getBitmaps(), 1);
        addAndMakeVisible (*knob);
        caption ("film-strip knob", 20, 534, 130);

        // Each volume knob gets its own TestParameters, so the three can show -12, 0 and +6 dB on
        // the same parameter ID. The value is set before the knob is built.
        const float values[] = { -12.0f, 0.0f, 6.0f };
        for (int i = 0; i < 3; ++i)
        {
            auto& state = knobParameters[(size_t) i];
            state.setPlainValue (volumeId, values[i]);
            auto volume = std::make_unique<AKVolumeKnob> (state.state, volumeId, "dB");
            volume->setKnobImage ({ 170 + 150 * i, 400 }, images.getImage ("VELDHALL_gain_wheel_png")->getBitmaps(), 1);
            volume->pointerColour = juce::Colour (0xff000000);
            auto label = std::make_unique<juce::Label>();
            label->setSize (70, 20);
            // The label is centred 63 px (-77 + 140) below the knob's centre.
            label->setCentrePosition (volume->getBounds().getCentre().translated (0, -77 + 140));
            label->setFont (juce::Font (16.0f, juce::Font::plain));
            label->setColour (juce::Label::textColourId, volume->arcColour);
            label->setJustificationType (juce::Justification::centred);
            // JUCE's arguments here are: edit on single click, edit on double click, and keep
            // changes when focus is lost.
            label->setEditable (true, true, false);
            volume->assignValueLabel (label.get());
            addAndMakeVisible (*volume);
            addAndMakeVisible (*label);
            volumeKnobs.push_back (std::move (volume));
            valueLabels.push_back (std::move (label));
        }

        // Meters: loud with the left clip lit, quiet, and a held peak over a fallen level.
        struct Reading
        {
            float left, right;
            bool clipLeft;
            juce::int64 afterwards;
            float leftAfter, rightAfter;
        };
        // Only the third reading has afterwards above 0, so only it gets a second setLevels call.
        // That call passes its lower levels (-30 and -36 dB) with 1500 as the third argument.
        const Reading readings[] = {
            { 1.0f, std::pow (10.0f, -3.0f / 20.0f), true, 0, 0.0f, 0.0f },
            { std::pow (10.0f, -20.0f / 20.0f), std::pow (10.0f, -40.0f / 20.0f), false, 0, 0.0f, 0.0f },
            { std::pow (10.0f, -6.0f / 20.0f), std::pow (10.0f, -12.0f / 20.0f), false, 1500, std::pow (10.0f, -30.0f / 20.0f), std::pow (10.0f, -36.0f / 20.0f) },
        };
        // One scale drawable is shared by all three meters.
        auto scale = images.getImage ("Scale_svg");
        for (int i = 0; i < 3; ++i)
        {
            auto meter = std::make_unique<AKStereoMeter>();
            // The meters are 40 by 185 px at x = 20, 80, 140 and y = 570.
            meter->setImages ({ 20 + 60 * i, 570, 40, 185 }, images.getImage ("Meter_bckg_png")->getBitmaps(),
                              images.getImage ("Meter_green_png")->getBitmaps(), images.getImage ("Peak_bckg_png")->getBitmaps(),
                              images.getImage ("Peak_red_png")->getBitmaps(), scale->getDrawable(), { 0, 13 }, { 0, 0 }, { 0, 13 });
            const auto& r = readings[i];
            meter->setLevels (r.left, r.right, 40, r.clipLeft, false);
            if (r.afterwards > 0)
                meter->setLevels (r.leftAfter, r.rightAfter, r.afterwards, false, false);
            addAndMakeVisible (*meter);
            meters.push_back (std::move (meter));
        }
        caption ("meters: clip, quiet, held peaks", 20, 758, 200);

        // The grid with one of six tiles hidden.
        grid.setTopLeftPosition (240, 590);
        grid.setCellSize (80, 50);
        std::vector<juce::Component*> tilePointers;
        for (int i = 0; i < 6; ++i)
        {
            // Hues i/6 give six evenly spaced colours, and each tile shows its 1-based number.
            tiles.push_back (std::make_unique<Tile> (juce::String (i + 1), juce::Colour::fromHSV ((float) i / 6.0f, 0.5f, 0.6f, 1.0f)));
            grid.addAndMakeVisible (*tiles.back());
            tilePointers.push_back (tiles.back().get());
        }
        tiles[1]->setVisible (false);
        grid.updateLayout (tilePointers);
        addAndMakeVisible (grid);
        caption ("grid, tile 2 hidden", 240, 590 + grid.getHeight() + 2, 200);

        // Links: normal, under the mouse, disabled.
        const char* linkCaptions[] = { "link", "over", "disabled" };
        for (int i = 0; i < 3; ++i)
        {
            auto link = std::make_unique<AKHyperlinkButtonWithgTag> (30 + i, "File a bug", juce::URL ("https://example.invalid/al-bug"));
            link->setBounds (580, 600 + 44 * i, 100, 20);
            link->setColour (juce::HyperlinkButton::textColourId, juce::Colour (0xff96be0d));
            // Only the middle link is forced into the hovered look; only the last is disabled.
            link->setState (i == 1 ? juce::Button::buttonOver : juce::Button::buttonNormal);
            link->setEnabled (i != 2);
            addAndMakeVisible (*link);
            caption (linkCaptions[i], 690, 602 + 44 * i, 100);
            links.push_back (std::move (link));
        }
    }

    // Clears every look-and-feel pointer the constructor set, before any member is destroyed. This
    // way no control still points at a look-and-feel member while the members are torn down.
    ~Gallery() override
    {
        for (auto& combo : combos)
            combo->resetLookAndFeel();
        for (auto& tab : tabs)
            tab->setLookAndFeel (nullptr);
        for (auto& button : buttons)
            button->setLookAndFeel (nullptr);
        for (auto& label : captions)
            label->setLookAndFeel (nullptr);
    }

    // The test reuses this colour to build a bare background on which every text probe must fail.
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff161616)); }

private:
    struct Tile : juce::Component
    {
        Tile (juce::String t, juce::Colour c) : text (std::move (t)), colour (c) {}
        void paint (juce::Graphics& g) override
        {
            g.fillAll (colour);
            g.setColour (juce::Colours::white);
            g.drawText (text, getLocalBounds(), juce::Justification::centred);
        }
        juce::String text;
        juce::Colour colour;
    };

    // Adds the button as a visible child, keeps it in buttons, and returns a reference to the
    // stored object so callers can keep configuring it.
    AKButton& own (std::unique_ptr<AKButton> button)
    {
        addAndMakeVisible (*button);
        buttons.push_back (std::move (button));
        return *buttons.back();
    }

    // The caption label has no name, a grey 11 pt font, a height of 16 px and no border, so its
    // text starts exactly at x.
    void caption (const juce::String& text, int x, int y, int width)
    {
        auto label = std::make_unique<juce::Label> (juce::String(), text);
        label->setLookAndFeel (&captionLookAndFeel);
        label->setFont (juce::Font (11.0f));
        label->setBounds (x, y, width, 16);
        label->setBorderSize ({});
        addAndMakeVisible (*label);
        captions.push_back (std::move (label));
    }

    // Declared first, so it is destroyed last, after the group and the film-strip knob that are
    // built on its state.
    TestParameters parameters;
    std::array<TestParameters, 3> knobParameters;
    VeldhallLookAndFeel buttonLookAndFeel;
    juce::LookAndFeel_V4 captionLookAndFeel;
    std::vector<std::unique_ptr<AKButton>> buttons;
    std::unique_ptr<AKButtonsGroupAlias> group;
    std::vector<std::shared_ptr<AKOnOffButton>> tabs;
    // Declared before combos, menu and subMenu, so it outlives every component that refers to it.
    std::unique_ptr<VeldhallComboBoxLookAndFeel> comboLookAndFeel;
    std::vector<std::unique_ptr<AKComboBox>> combos;
    std::unique_ptr<MenuPreview> menu, subMenu;
    std::unique_ptr<AKKnob> knob;
    std::vector<std::unique_ptr<AKVolumeKnob>> volumeKnobs;
    std::vector<std::unique_ptr<juce::Label>> valueLabels;
    std::vector<std::unique_ptr<AKStereoMeter>> meters;
    GridView grid;
    std::vector<std::unique_ptr<Tile>> tiles;
    std::vector<std::unique_ptr<AKHyperlinkButtonWithgTag>> links;
    std::vector<std::unique_ptr<juce::Label>> captions;
};
}

// Renders the gallery at both scales, checks its pictures with probes, and writes a PNG sheet with
// scale 1 above scale 2.
TEST (WidgetGallery, DrawsEveryControlInItsStatesAtScalesOneAndTwo)
{
    // Keeps a shared AKDefaultLookAndFeel instance alive for the whole test.
    juce::SharedResourcePointer<AKDefaultLookAndFeel> inter;
    MRImagesContainer images { MRImagesContainer::BuiltInResources {} };
    // The resources must be loaded before Gallery looks up pictures by name.
    images.loadBinaryResources();

    Gallery gallery (images);
    pumpMessages(); // the group's first selection arrives asynchronously

    // At scale 1 the snapshot is 860 by 780 pixels; at scale 2 it is 1720 by 1560.
    const auto one = gallery.createComponentSnapshot (gallery.getLocalBounds(), true, 1.0f);
    const auto two = gallery.createComponentSnapshot (gallery.getLocalBounds(), true, 2.0f);
    // The sheet is as wide as the wider snapshot and 780 + 1560 = 2340 pixels tall.
    juce::Image sheet (juce::Image::ARGB, two.getWidth(), one.getHeight() + two.getHeight(), true);
    {
        juce::Graphics g (sheet);
        // Filled opaque first, so the area to the right of the narrower scale-1 half is black
        // rather than transparent.
        g.fillAll (juce::Colour (0xff000000));
        g.drawImageAt (one, 0, 0);
        g.drawImageAt (two, 0, one.getHeight());
    }

    // Every text and every control's own painting where the gallery places it, at both scales.
    for (const auto& [picture, scale] : { std::pair<const juce::Image&, float> { one, 1.0f }, { two, 2.0f } })
    {
        const auto probes = PictureProbe::probesOf (gallery, gallery, scale);
        // More than 100 probes must come back, so an almost empty probe list cannot pass the check
        // that follows.
        EXPECT_GT (probes.size(), 100u);
        // failures returns one message per failing probe; joining them into a single string shows
        // every failure in one assertion.
        EXPECT_EQ (PictureProbe::failures (picture, probes, scale).joinIntoString ("\n"), "") << "scale " << scale;
        // On the gallery's bare background every text is missing.
        std::vector<PictureProbe> texts;
        std::copy_if (probes.begin(), probes.end(), std::back_inserter (texts), [] (const PictureProbe& p) { return p.kind == PictureProbe::Kind::text; });
        EXPECT_GT (texts.size(), 20u);
        // A picture that has only the gallery's background colour must fail every text probe. This
        // shows the text probes detect drawn text rather than passing on any picture.
        juce::Image background (juce::Image::ARGB, picture.getWidth(), picture.getHeight(), true);
        juce::Graphics (background).fillAll (juce::Colour (0xff161616));
        EXPECT_EQ ((size_t) PictureProbe::failures (background, texts, scale).size(), texts.size());
    }

    // The path comes from the build-defined AURELITH_GALLERY_PNG.
    const juce::File file (AURELITH_GALLERY_PNG);
    // JUCE's FileOutputStream appends to an existing file, so the old file is deleted first to
    // leave only the new PNG.
    file.deleteFile();
    {
        juce::FileOutputStream stream (file);
        ASSERT_TRUE (stream.openedOk()) << file.getFullPathName();
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (sheet, stream));
    }
    // A size floor to catch an empty or truncated write.
    EXPECT_GT (file.getSize(), 10000);
    // Prints the path so a person can find the sheet and look at it.
    std::cout << "gallery: " << file.getFullPathName() << std::endl;
}
