/*
 * Checks that AKControlsListener turns each framework listener callback into one controlChanged
 * call with the control's tag and an event code, and stays silent for controls that aren't
 * AKControlBase. The from template builds rows that fire the same callback once from a tagged
 * control and once from a plain one. Code 3 is the exception: the combo raises it itself when an
 * action entry is triggered. Two further tests send a real slider drag and an asynchronous combo
 * change through the same recording listener.
 */
#include "ui/toolkit/AKControlsListener.h"
#include "ui/toolkit/AKComboBox.h"
#include "ui/toolkit/AKComboBoxWithTag.h"
#include "ui/toolkit/AKSliderWithTag.h"
#include "ui/toolkit/AKTextButtonWithTag.h"
#include "ui/toolkit/UntickableItemCustomCallback.h"

#include "WidgetFixtures.h"

using namespace widgetfixtures;

namespace
{
struct Call
{
    int tag;
    int code;
    // Equality and the stream operator below let EXPECT_EQ compare vectors of calls and print them
    // on failure.
    bool operator== (const Call& other) const { return tag == other.tag && code == other.code; }
};

std::ostream& operator<< (std::ostream& out, const Call& call)
{
    return out << "(tag " << call.tag << ", code " << call.code << ")";
}

struct RecordingListener : AKControlsListener
{
    // Stores each routed call as its control's tag and event code, in the order they arrive.
    void controlChanged (AKControlBase* control, int eventCode) override { calls.push_back ({ control->tag, eventCode }); }
    std::vector<Call> calls;
};

// The framework has no tagged label, scroll bar or text editor; an editor may make its own.
struct TaggedLabel : juce::Label, AKControlBase
{
};
struct TaggedScrollBar : juce::ScrollBar, AKControlBase
{
    TaggedScrollBar() : juce::ScrollBar (true) {}
};
struct TaggedTextEditor : juce::TextEditor, AKControlBase
{
};
struct PlainScrollBar : juce::ScrollBar
{
    PlainScrollBar() : juce::ScrollBar (true) {}
};

constexpr int testTag = 77;

/** Fires one callback at the listener, from a tagged control or from an untagged one. */
using Fire = std::function<void (RecordingListener&, bool tagged)>;

// Tagged and Plain must both convert to Base&, which is what the callback takes. Each control
// lives only for the one call, and only the tagged one gets testTag.
template <typename Tagged, typename Plain, typename Base>
Fire from (std::function<void (RecordingListener&, Base&)> call)
{
    return [call] (RecordingListener& listener, bool tagged) {
        if (tagged)
        {
            Tagged control;
            control.tag = testTag;
            call (listener, control);
        }
        else
        {
            Plain control;
            call (listener, control);
        }
    };
}

/** Code 3 comes from the combo itself, when an action entry of its menu is triggered. */
void triggerActionEntry (RecordingListener& listener, bool tagged)
{
    // Only the tagged combo is given the listener, so the untagged one has nowhere to report.
    auto combo = tagged ? std::make_unique<AKComboBox> (testTag, &listener, nullptr) : std::make_unique<AKComboBox>();
    combo->addItem ("Chosen", 1);
    combo->setSelectedId (1, juce::dontSendNotification);

    juce::PopupMenu::Item action ("Act");
    action.itemID = 5;
    action.customCallback = new UntickableItemCustomCallback (5, combo.get());
    combo->getRootMenu()->addItem (std::move (action));

    auto* entry = combo->getItemForIndex (1);
    ASSERT_NE (entry, nullptr);
    // false from the callback keeps the menu from selecting the action entry. The expectations
    // below check that the combo records 5 as the last untickable id and keeps 1 selected.
    EXPECT_FALSE (entry->customCallback->menuItemTriggered()) << "the menu must not select an action entry";
    EXPECT_EQ (combo->getLastUntickableItemId(), 5);
    EXPECT_EQ (combo->getSelectedId(), 1);
}
}

TEST (AKControlsListener, RoutesEveryCallbackOfATaggedControlUnderItsCodeAndNothingOfAnUntaggedOne)
{
    // Codes 0 to 12 in order. Each row's code is the eventCode the tagged control must produce.
    const std::vector<std::pair<int, Fire>> rows {
        { 0, from<AKTextButtonWithTag, juce::TextButton, juce::Button> ([] (auto& l, auto& c) { l.buttonClicked (&c); }) },
        { 1, from<AKTextButtonWithTag, juce::TextButton, juce::Button> ([] (auto& l, auto& c) { l.buttonStateChanged (&c); }) },
        { 2, from<AKComboBoxWithTag, juce::ComboBox, juce::ComboBox> ([] (auto& l, auto& c) { l.comboBoxChanged (&c); }) },
        { 3, triggerActionEntry },
        { 4, from<TaggedLabel, juce::Label, juce::Label> ([] (auto& l, auto& c) { l.labelTextChanged (&c); }) },
        { 5, from<TaggedScrollBar, PlainScrollBar, juce::ScrollBar> ([] (auto& l, auto& c) { l.scrollBarMoved (&c, 3.0); }) },
        { 6, from<AKSliderWithTag, juce::Slider, juce::Slider> ([] (auto& l, auto& c) { l.sliderValueChanged (&c); }) },
        { 7, from<AKSliderWithTag, juce::Slider, juce::Slider> ([] (auto& l, auto& c) { l.sliderDragStarted (&c); }) },
        { 8, from<AKSliderWithTag, juce::Slider, juce::Slider> ([] (auto& l, auto& c) { l.sliderDragEnded (&c); }) },
        { 9, from<TaggedTextEditor, juce::TextEditor, juce::TextEditor> ([] (auto& l, auto& c) { l.textEditorTextChanged (c); }) },
        { 10, from<TaggedTextEditor, juce::TextEditor, juce::TextEditor> ([] (auto& l, auto& c) { l.textEditorReturnKeyPressed (c); }) },
        { 11, from<TaggedTextEditor, juce::TextEditor, juce::TextEditor> ([] (auto& l, auto& c) { l.textEditorEscapeKeyPressed (c); }) },
        { 12, from<TaggedTextEditor, juce::TextEditor, juce::TextEditor> ([] (auto& l, auto& c) { l.textEditorFocusLost (c); }) },
    };

    for (const auto& [code, fire] : rows)
    {
        SCOPED_TRACE ("code " + std::to_string (code));
        // Fresh listeners for each row, so calls from one row can't count toward the next.
        RecordingListener tagged, untagged;
        fire (tagged, true);
        fire (untagged, false);
        EXPECT_EQ (tagged.calls, (std::vector<Call> { { testTag, code } }));
        EXPECT_TRUE (untagged.calls.empty());
    }
}

TEST (AKControlsListener, ADraggedTaggedSliderReportsStartEveryValueChangeAndEnd)
{
    RecordingListener listener;
    AKSliderWithTag slider (9);
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    slider.setRange (0.0, 100.0);
    slider.setBounds (0, 0, 200, 20);
    slider.setVisible (true);
    slider.addListener (&listener);

    const juce::Point<float> down (20.0f, 10.0f);
    slider.mouseDown (mouseEvent (slider, down, leftButton, down));
    // The press and the drags to 80 and 150 change the value, which gives three code-6 calls
    // between start (7) and end (8).
    for (const float x : { 80.0f, 80.0f, 150.0f })
        slider.mouseDrag (mouseEvent (slider, { x, 10.0f }, leftButton, down, true));
    slider.mouseUp (mouseEvent (slider, { 150.0f, 10.0f }, juce::ModifierKeys(), down, true));

    // The press moves the value to where it lands; the second drag to 80 changes nothing.
    const std::vector<Call> expected { { 9, 7 }, { 9, 6 }, { 9, 6 }, { 9, 6 }, { 9, 8 } };
    EXPECT_EQ (listener.calls, expected);
    // 150 of 200 pixels leaves the value past the middle of 0 to 100.
    EXPECT_GT (slider.getValue(), 50.0);
}

TEST (AKControlsListener, AComboChangeArrivesWithTheAsynchronousChangeMessage)
{
    RecordingListener listener;
    AKComboBoxWithTag combo (21);
    combo.addItemList ({ "One", "Two" }, 1);
    combo.addListener (&listener);

    combo.setSelectedId (2, juce::sendNotificationAsync);
    // The asynchronous change reaches the listener only when the message queue runs, and then as
    // one call, code 2 with tag 21.
    EXPECT_TRUE (listener.calls.empty());
    pumpMessages();
    EXPECT_EQ (listener.calls, (std::vector<Call> { { 21, 2 } }));
}
