/*
 * Tests the three-tab selector for spaces, headphones and news. A click writes the chosen tab to
 * the processor's private SelectedView parameter and calls onViewTabChanged with the tab's item
 * number, 1 to 3. A change of that parameter, made before or after the group exists, switches the
 * tab on and calls back as well. Parameter changes arrive through the message loop, so each test
 * runs settle() before checking. Other tests check the tabs' layout and texts and the green dot
 * that is a child of the news tab.
 */
#include "ui/editor/SpaceHeadphonesNewsGroup.h"

#include "EditorViewFixtures.h"

using namespace editorfixtures;

namespace
{
struct RecordingListener final : AKControlsListener
{
    void controlChanged (AKControlBase* control, int eventCode) override { events.push_back ({ control->tag, eventCode }); }
    std::vector<std::pair<int, int>> events;
};

void settle()
{
    // Runs the message loop for 20 ms so queued parameter changes and callbacks are delivered.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
}

struct ViewTabsTest : ViewTest
{
    std::unique_ptr<SpaceHeadphonesNewsGroup> makeGroup()
    {
        auto group = std::make_unique<SpaceHeadphonesNewsGroup> (images, processor, processor.privateParameterSpecs, &listener);
        // The callback is set right after construction. The restored-choice test still sees a call
        // for the stored tab, because that call arrives only during settle().
        group->onViewTabChanged = [this] (int tab) { selected.push_back (tab); };
        group->setBounds (146, 12, 300, 28);
        return group;
    }

    std::vector<bool> toggles (const SpaceHeadphonesNewsGroup& group) const
    {
        // The order is spaces, headphones, news, matching the vectors in the checks.
        return { group.spacesTab->getToggleState(), group.headphonesTab->getToggleState(), group.newsTab->getToggleState() };
    }

    juce::RangedAudioParameter& selectedView() { return *processor.hiddenProcessor.privateTreeState.getParameter ("SelectedView"); }

    TreesOnlyProcessor processor;
    RecordingListener listener;
    std::vector<int> selected;
};
}

TEST_F (ViewTabsTest, ThreeAdjoiningTabsCentredInTheGroupWithTheDotOnNews)
{
    auto group = makeGroup();
    settle();

    const auto left = AKImage::getLogicalBitmapSize (*images.getImage ("Toggle_L_left_slice_png")->getBitmaps());
    const auto centre = AKImage::getLogicalBitmapSize (*images.getImage ("Toggle_L_center_slice_png")->getBitmaps());
    // The centre tab is centred on x 150, half the group's width of 300, and the left tab sits
    // just before it. The tabs are half their bitmap's height, so y = 14 - centre.y/4 centres them
    // on row 14 of the 28-high group.
    const int x0 = 150 - centre.x / 2 - left.x, y = 14 - centre.y / 4;
    EXPECT_EQ (group->spacesTab->getBounds(), juce::Rectangle<int> (x0, y, left.x, left.y / 2));
    EXPECT_EQ (group->headphonesTab->getBounds(), juce::Rectangle<int> (x0 + left.x, y, centre.x, centre.y / 2));
    EXPECT_EQ (group->newsTab->getBounds(), juce::Rectangle<int> (x0 + left.x + centre.x, y, left.x, left.y / 2));
    // The group's background is fully transparent, so the panel behind it shows through.
    EXPECT_EQ (group->getBackgroundColour(), juce::Colour (0x00000000));

    const char* texts[] = { "Spaces", "Headphones", "News" };
    ASSERT_EQ (group->tabs.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ (group->tabs[i]->getOnText(), texts[i]);
        // Every tab carries tag -1, which the editor's listener does not act on.
        EXPECT_EQ (group->tabs[i]->tag, -1);
        EXPECT_EQ (group->tabs[i]->getNumStates(), 2);
    }
    EXPECT_EQ (toggles (*group), (std::vector<bool> { true, false, false }));

    EXPECT_EQ (group->greenDot->getParentComponent(), group->newsTab.get());
    // The dot's bounds are in the news tab's coordinates, since the tab is its parent.
    EXPECT_EQ (group->greenDot->getBounds(), juce::Rectangle<int> (85, 7, 6, 6));
    EXPECT_FALSE (group->greenDot->isVisible());

    group->greenDot->setVisible (true);
    EXPECT_TRUE (shows (*group->greenDot, *group));
    group->newsTab->setVisible (false); // the dot goes with its tab
    EXPECT_FALSE (shows (*group->greenDot, *group));
}

TEST_F (ViewTabsTest, AClickOnATabStoresTheChoiceAndCallsBackWithItsItem)
{
    auto group = makeGroup();
    settle();
    selected.clear();
    listener.events.clear();

    // Headphones is item 2 and news is item 3, and the parameter's text follows each click.
    click (*group->headphonesTab);
    settle();
    EXPECT_EQ (selected, (std::vector<int> { 2 }));
    EXPECT_EQ (selectedView().getCurrentValueAsText(), "Headphones");
    EXPECT_EQ (toggles (*group), (std::vector<bool> { false, true, false }));

    click (*group->newsTab);
    settle();
    EXPECT_EQ (selected, (std::vector<int> { 2, 3 }));
    EXPECT_EQ (selectedView().getCurrentValueAsText(), "News");
    EXPECT_EQ (toggles (*group), (std::vector<bool> { false, false, true }));

    // The editor's listener hears the untagged selector, which it ignores.
    ASSERT_FALSE (listener.events.empty());
    for (const auto& event : listener.events)
        EXPECT_EQ (event, (std::pair<int, int> { -1, 2 }));
}

TEST_F (ViewTabsTest, ARestoredChoiceSwitchesItsTabOnAndCallsBack)
{
    // A state restored before the window opens...
    selectedView().setValueNotifyingHost (selectedView().convertTo0to1 (2.0f));
    auto group = makeGroup();
    settle();
    EXPECT_EQ (selected, (std::vector<int> { 3 }));
    EXPECT_EQ (toggles (*group), (std::vector<bool> { false, false, true }));

    // ...and one restored while it is open.
    selectedView().setValueNotifyingHost (selectedView().convertTo0to1 (0.0f));
    settle();
    EXPECT_EQ (selected, (std::vector<int> { 3, 1 }));
    EXPECT_EQ (toggles (*group), (std::vector<bool> { true, false, false }));
}

TEST_F (ViewTabsTest, UnreadNewsShowsTheGreenDotOnTheNewsTab)
{
    juce::Component panel; // the browser panel's dark grey behind the transparent group
    panel.setSize (592, 217);
    auto group = makeGroup();
    panel.addAndMakeVisible (*group);
    settle();

    group->greenDot->setVisible (true);
    // The group is painted straight onto an opaque dark fill of its own size, because its
    // background is transparent.
    juce::Image image (juce::Image::ARGB, 300, 28, true);
    {
        juce::Graphics g (image);
        g.fillAll (juce::Colour (0xff1e1e1e));
        group->paintEntireComponent (g, false);
    }
    // More than four distinct colours shows that the tabs were drawn.
    EXPECT_GT (distinctColours (image), (size_t) 4);
    // Point (3, 3) is the centre of the 6 by 6 dot, mapped into the group's coordinates.
    const auto dotCentre = group->getLocalPoint (group->greenDot.get(), juce::Point<int> (3, 3));
    EXPECT_EQ (image.getPixelAt (dotCentre.x, dotCentre.y), juce::Colour (0xff96be0d));

    const auto file = pngFolder().getChildFile ("view-tabs-news-dot.png");
    file.getParentDirectory().createDirectory();
    // The old file is deleted first, because juce::FileOutputStream writes at the end of an
    // existing file.
    file.deleteFile();
    juce::FileOutputStream stream (file);
    ASSERT_TRUE (stream.openedOk());
    EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (image, stream));
}
