/*
 * Tests the image-strip buttons: which frame, caption text and caption colour a kick or on/off
 * button paints for each state, how disabling fades it, how it sizes itself from a strip, and how
 * switches follow a parameter alone or as a radio group. The helpers build a button from a strip
 * of solid-colour frames of the fixtures' colours. They paint a chosen over/down state off-screen
 * at a given scale and compare the result pixel by pixel with a picture drawn by hand from the
 * expected frame colour and caption.
 */
#include "ui/toolkit/AKButtonsGroupAlias.h"
#include "ui/toolkit/AKKickButton.h"
#include "ui/toolkit/AKOnOffButton.h"

#include "WidgetFixtures.h"

using namespace widgetfixtures;

namespace
{
// The two caption colours differ, so a painted picture shows which text colour the button chose
// independently of which caption text it chose.
const juce::Colour onColour (0xffff2020), offColour (0xff2020ff);
// Size of one frame; the strips stack their frames vertically, so a button fitted to one frame is
// frameWidth by frameHeight.
constexpr int frameWidth = 60, frameHeight = 24;

// Specialised per class so a table row can pick the button class at run time while both results
// are used through AKButton.
template <typename Button>
std::unique_ptr<AKButton> makeButton (int frames);

template <>
std::unique_ptr<AKButton> makeButton<AKKickButton> (int frames)
{
    // The kick button receives its strip and frame count in the constructor and sizes itself from
    // them.
    return std::make_unique<AKKickButton> (1, std::make_shared<AKImage> (stripSet (frameColours (frames), frameWidth, frameHeight)), frames);
}

template <>
std::unique_ptr<AKButton> makeButton<AKOnOffButton> (int frames)
{
    // The on/off button starts with no picture and gets its strip through setImage at the origin,
    // so both ways of supplying a strip are exercised.
    auto button = std::make_unique<AKOnOffButton> (1, nullptr);
    button->setImage ({}, std::make_shared<AKImage> (stripSet (frameColours (frames), frameWidth, frameHeight)), frames);
    return button;
}

/** What the button paints for the states, drawn at the scale. */
juce::Image paintState (AKButton& button, bool over, bool down, float scale)
{
    // The image is sized in device pixels while the transform keeps drawing in frame units, e.g.
    // scale 2 gives a 120 x 48 image for the 60 x 24 frame.
    juce::Image image (juce::Image::ARGB, (int) (frameWidth * scale), (int) (frameHeight * scale), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    button.paintButtonState (g, over, down);
    return image;
}

/** The expected picture: the frame's colour with the caption in its colour. */
juce::Image expectedState (AKButton& button, juce::Colour frame, const juce::String& caption, juce::Colour captionColour, float scale)
{
    juce::Image image (juce::Image::ARGB, (int) (frameWidth * scale), (int) (frameHeight * scale), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    g.fillAll (frame);
    g.setColour (captionColour);
    // The font comes from the button's own look-and-feel at the frame height, so the hand-drawn
    // caption matches the button's text rendering glyph for glyph.
    g.setFont (button.getLookAndFeel().getTextButtonFont (dynamic_cast<juce::TextButton&> (button), frameHeight));
    g.drawText (caption, juce::Rectangle<int> (frameWidth, frameHeight), juce::Justification::centred, true);
    return image;
}

// One expected outcome: for a class, frame count and state, the frame index shown and which
// caption text and colour go with it.
struct Row
{
    bool onOff; // AKOnOffButton, else AKKickButton
    int frames;
    bool toggled, over, down;
    int frame;
    // Text and colour are separate flags because some cases, such as a held four-frame kick
    // button, keep the off caption but draw it in the on colour.
    bool onCaption, onCaptionColour;
};

// class x frames x toggled x over x down -> frame, caption, caption colour.
const std::vector<Row> frameTable {
    // 1 frame: frame 0, the off caption in the off colour, whatever the state.
    { true, 1, true, true, true, 0, false, false },
    { false, 1, true, true, true, 0, false, false },
    // 2 frames: lit while toggled or held, with the on caption in the on colour.
    { true, 2, false, true, false, 0, false, false },
    { true, 2, false, false, true, 1, true, true },
    { true, 2, true, false, false, 1, true, true },
    { false, 2, false, false, false, 0, false, false },
    { false, 2, false, true, true, 1, true, true },
    // 4 frames, switch: pressing changes neither the frame nor the caption.
    { true, 4, false, false, false, 0, false, false },
    { true, 4, false, true, false, 1, false, false },
    { true, 4, false, true, true, 1, false, false },
    { true, 4, true, false, false, 2, false, true },
    { true, 4, true, true, true, 3, false, true },
    // 4 frames, kick: pressing lights it, the caption stays off but takes the on colour.
    { false, 4, false, true, false, 1, false, false },
    { false, 4, false, false, true, 2, false, true },
    { false, 4, false, true, true, 3, false, true },
    { false, 4, true, false, false, 2, false, true },
    // 6 frames, switch.
    { true, 6, false, false, false, 0, false, false },
    { true, 6, false, true, false, 1, false, false },
    { true, 6, false, true, true, 2, false, true },
    { true, 6, true, false, false, 3, true, true },
    { true, 6, true, true, true, 5, true, true },
    // 6 frames, kick: a pressed button shows frame 4 or 5, never 2.
    { false, 6, false, false, false, 0, false, false },
    { false, 6, false, true, false, 1, false, false },
    { false, 6, false, false, true, 4, true, true },
    { false, 6, false, true, true, 5, true, true },
    { false, 6, true, false, false, 3, true, true },
};
}

// Each table row gets a fresh button with both captions and colours set, so any wrong choice of
// frame, text or colour changes the picture.
TEST (AKButton, ChoosesFrameCaptionAndCaptionColourByClassFramesAndState)
{
    juce::SharedResourcePointer<AKDefaultLookAndFeel> inter;
    for (const auto& row : frameTable)
    {
        auto button = row.onOff ? makeButton<AKOnOffButton> (row.frames) : makeButton<AKKickButton> (row.frames);
        button->setButtonTexts ("ON", "OFF");
        button->setColour (juce::TextButton::textColourOnId, onColour);
        button->setColour (juce::TextButton::textColourOffId, offColour);
        // dontSendNotification sets the state without firing listeners or click handling.
        button->setToggleState (row.toggled, juce::dontSendNotification);

        // Painting at scale 2 as well checks that the frame chosen does not depend on the device
        // scale.
        for (const float scale : { 1.0f, 2.0f })
        {
            SCOPED_TRACE (juce::String (row.onOff ? "on/off " : "kick ") + juce::String (row.frames) + " frames, toggled "
                          + juce::String ((int) row.toggled) + " over " + juce::String ((int) row.over) + " down "
                          + juce::String ((int) row.down) + " at scale " + juce::String (scale));
            const auto painted = paintState (*button, row.over, row.down, scale);
            // Pixel (2, 2) sits in the corner, clear of the centred caption, so it shows the bare
            // frame colour.
            EXPECT_EQ (painted.getPixelAt (2, 2), frameColours (row.frames)[(size_t) row.frame]);
            EXPECT_TRUE (samePixels (painted, expectedState (*button, frameColours (row.frames)[(size_t) row.frame], row.onCaption ? "ON" : "OFF", row.onCaptionColour ? onColour : offColour, scale)));
        }
    }
}

// Covers both classes, disabled directly and through a disabled parent; each case uses a toggled
// two-frame button so the enabled picture would be frame 1 with the on caption.
TEST (AKButton, ADisabledButtonOrOneInADisabledParentShowsItsFrameFadedWithAGreyCaption)
{
    juce::SharedResourcePointer<AKDefaultLookAndFeel> inter;
    for (const bool onOff : { true, false })
    {
        for (const bool throughParent : { false, true })
        {
            SCOPED_TRACE (juce::String (onOff ? "on/off" : "kick") + (throughParent ? ", parent disabled" : ", disabled"));
            auto button = onOff ? makeButton<AKOnOffButton> (2) : makeButton<AKKickButton> (2);
            button->setButtonTexts ("ON", "OFF");
            button->setColour (juce::TextButton::textColourOnId, onColour);
            button->setColour (juce::TextButton::textColourOffId, offColour);
            button->setToggleState (true, juce::dontSendNotification);
            juce::Component parent;
            // The button must be the parent's child for the parent's disabled state to reach it.
            parent.addAndMakeVisible (*button);
            (throughParent ? static_cast<juce::Component&> (parent) : *button).setEnabled (false);

            // The toggled frame and the on caption, as enabled, but grey and faded to 40 %.
            juce::Image expected (juce::Image::ARGB, frameWidth, frameHeight, true);
            {
                juce::Graphics g (expected);
                // The layer multiplies everything drawn inside it by 0.4, giving the faded
                // reference picture.
                g.beginTransparencyLayer (0.4f);
                g.drawImageAt (expectedState (*button, frameColours (2)[1], "ON", juce::Colour (0xff999999), 1.0f), 0, 0);
                g.endTransparencyLayer();
            }
            const auto painted = paintState (*button, false, false, 1.0f);
            // 0.4 of full alpha is 0.4 × 255 = 102; the tolerance of 2 allows for rounding in the
            // layer.
            EXPECT_NEAR (painted.getPixelAt (2, 2).getAlpha(), 102, 2);
            EXPECT_TRUE (samePixels (painted, expected));

            (throughParent ? static_cast<juce::Component&> (parent) : *button).setEnabled (true);
            // Re-enabling must restore the opaque toggled frame, so the fade is not left behind.
            EXPECT_EQ (paintState (*button, false, false, 1.0f).getPixelAt (2, 2), frameColours (2)[1]);
            // Detaches the button so the parent no longer refers to it when this iteration's
            // locals are destroyed.
            parent.removeChildComponent (button.get());
        }
    }
}

TEST (AKButton, IsSizedToOneFrameAndFollowsItsCurrentHeight)
{
    auto button = makeButton<AKKickButton> (4);
    // A four-frame strip of 60 x 24 frames makes the button exactly one frame, placed at the
    // origin.
    EXPECT_EQ (button->getBounds(), juce::Rectangle<int> (0, 0, frameWidth, frameHeight));

    // setImage both moves the button to the given position and resizes it to the new frame, here
    // 40 x 30.
    button->setImage ({ 5, 6 }, std::make_shared<AKImage> (stripSet (frameColours (2), 40, 30)), 2);
    EXPECT_EQ (button->getBounds(), juce::Rectangle<int> (5, 6, 40, 30));

    // Half as tall: the second frame's rows now come from the first frame's lower half.
    button->setSize (40, 15);
    // Toggled selects frame 1, whose rows start 15 rows down at the new height, still inside the
    // strip's first 30-row frame.
    button->setToggleState (true, juce::dontSendNotification);
    juce::Image image (juce::Image::ARGB, 40, 15, true);
    {
        juce::Graphics g (image);
        button->paintButtonState (g, false, false);
    }
    EXPECT_EQ (image.getPixelAt (20, 7), frameColours (2)[0]);
}

TEST (AKButton, OddFrameCountsPaintNothingAndAnEmptyPictureKeepsTheBounds)
{
    juce::SharedResourcePointer<AKDefaultLookAndFeel> inter;
    for (const int frames : { 3, 0, -2, 5 })
    {
        SCOPED_TRACE (frames);
        AKKickButton button (1, nullptr, 1);
        button.setBounds (1, 2, 30, 30);
        button.setButtonTexts ("Caption", {});
        // The six-frame strip is 60 x 120, so the expected height is 120 / frames: 3 frames give
        // 40, 5 give 24, while 0 and -2 leave the earlier bounds (1, 2, 30, 30).
        button.setImage ({ 0, 0 }, std::make_shared<AKImage> (stripSet (frameColours (6), 60, 20)), frames);
        // Three frames still size the button; no frame height exists below one frame.
        EXPECT_EQ (button.getBounds(), frames >= 1 ? juce::Rectangle<int> (0, 0, 60, 120 / frames) : juce::Rectangle<int> (1, 2, 30, 30));
        // Even held and hovered with a caption set, none of these counts may paint a single
        // non-transparent pixel.
        EXPECT_EQ (countPixels (paintState (button, true, true, 1.0f), [] (juce::Colour c) { return ! c.isTransparent(); }), 0);
    }

    AKOnOffButton button (1, std::make_shared<AKImage> (stripSet (frameColours (2), 32, 16)));
    button.setBounds (3, 4, 32, 16);
    button.setImage ({ 9, 9 }, nullptr, 2);
    // A null picture leaves the earlier bounds in place and ignores the requested position {9, 9}.
    EXPECT_EQ (button.getBounds(), juce::Rectangle<int> (3, 4, 32, 16));
}

TEST (AKOnOffButton, ATwoFrameStripMakesAHalfHeightSwitchThatAClickToggles)
{
    // A two-frame strip of 32 x 16 frames gives a button half the strip's height.
    AKOnOffButton button (3, std::make_shared<AKImage> (stripSet (frameColours (2), 32, 16)));
    ASSERT_EQ (button.getBounds(), juce::Rectangle<int> (0, 0, 32, 16));
    button.setVisible (true);

    // Counts click notifications so the test can check that each click reports once.
    struct Clicks : juce::Button::Listener
    {
        void buttonClicked (juce::Button*) override { ++count; }
        int count = 0;
    } clicks;
    button.addListener (&clicks);

    click (button, { 16.0f, 8.0f });
    EXPECT_TRUE (button.getToggleState());
    // After the first click the switch is on, so its centre shows frame 1.
    EXPECT_EQ (snapshot (button, 1.0f).getPixelAt (16, 8), frameColours (2)[1]);
    click (button, { 16.0f, 8.0f });
    EXPECT_FALSE (button.getToggleState());
    EXPECT_EQ (clicks.count, 2);
    // Removed before the listener, declared after the button, is destroyed.
    button.removeListener (&clicks);
}

TEST (AKOnOffButton, AnAttachedSwitchAndItsParameterMoveTogether)
{
    TestParameters parameters;
    // The attaching constructor also sets the component ID to the parameter ID, as checked next.
    AKOnOffButton button (parameters.state, switchId, 1, std::make_shared<AKImage> (stripSet (frameColours (2), 32, 32)));
    button.setVisible (true);
    EXPECT_EQ (button.getComponentID(), switchId);
    EXPECT_FALSE (button.getToggleState());

    click (button, { 16.0f, 8.0f });
    // One click on the switch sets the parameter's plain value to 1.
    EXPECT_EQ (parameters.plainValue (switchId), 1.0f);

    parameters.setPlainValue (switchId, 0.0f);
    // Setting the parameter back to 0 turns the switch off without pumping messages.
    EXPECT_FALSE (button.getToggleState());
}

TEST (AKButtonsGroupAlias, DrivesItsSwitchesAsRadioButtonsOfAChoiceParameter)
{
    TestParameters parameters;
    parameters.setPlainValue (viewId, 1.0f);
    AKButtonsGroupAlias group (parameters.state, viewId);
    std::vector<std::shared_ptr<AKOnOffButton>> tabs;
    for (int i = 0; i < 3; ++i)
    {
        tabs.push_back (std::make_shared<AKOnOffButton> (-1, std::make_shared<AKImage> (stripSet (frameColours (2), 30, 10))));
        tabs.back()->setVisible (true);
        // Button IDs are 1 to 3, one above the parameter's plain values 0 to 2, so plain value 1
        // selects ID 2.
        group.addButton (tabs.back(), i + 1);
    }
    const auto lit = [&tabs] {
        std::vector<bool> states;
        for (auto& tab : tabs)
            states.push_back (tab->getToggleState());
        return states;
    };

    EXPECT_EQ (group.getNumItems(), 3);
    EXPECT_EQ (group.getItemText (2), "News");
    // The group's selection and the switches are checked only after queued messages have run.
    pumpMessages();
    EXPECT_EQ (group.getSelectedId(), 2);
    EXPECT_EQ (lit(), (std::vector<bool> { false, true, false }));

    // A click moves the parameter...
    click (*tabs[2], { 5.0f, 5.0f });
    pumpMessages();
    // Clicking the third switch, ID 3, sets the plain value to 2.
    EXPECT_EQ (parameters.plainValue (viewId), 2.0f);
    EXPECT_EQ (lit(), (std::vector<bool> { false, false, true }));

    // ...the parameter moves the switches...
    parameters.setPlainValue (viewId, 0.0f);
    pumpMessages();
    EXPECT_EQ (group.getSelectedId(), 1);
    EXPECT_EQ (lit(), (std::vector<bool> { true, false, false }));

    // ...and clicking the lit switch keeps it lit.
    click (*tabs[0], { 5.0f, 5.0f });
    pumpMessages();
    // A radio switch that is already lit stays lit when clicked, and the parameter keeps its value
    // 0.
    EXPECT_EQ (lit(), (std::vector<bool> { true, false, false }));
    EXPECT_EQ (parameters.plainValue (viewId), 0.0f);
}

TEST (AKButtonsGroupAlias, StopsListeningToSwitchesThatOutliveIt)
{
    TestParameters parameters;
    auto tab = std::make_shared<AKOnOffButton> (-1, std::make_shared<AKImage> (stripSet (frameColours (2), 30, 10)));
    tab->setVisible (true);
    {
        AKButtonsGroupAlias group (parameters.state, viewId);
        // The group is destroyed at the end of this block while the switch it was given lives on.
        group.addButton (tab, 2);
    }
    // Reaching a destroyed group here would crash.
    click (*tab, { 5.0f, 5.0f });
    // With the group gone, the switch still toggles as a plain on/off switch.
    EXPECT_TRUE (tab->getToggleState());
}
