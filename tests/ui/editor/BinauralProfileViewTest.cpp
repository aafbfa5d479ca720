#include "ui/editor/BinauralProfileView.h"

#include "EditorViewFixtures.h"
#include "content/LibraryTestEnvironment.h"
#include "content/VeldhallDCLoader.h"
#include "contentfixtures/ContentFixtureWriter.h"
#include "processor/VeldhallAudioProcessor.h"
#include "support/VirtualDisplay.h"
#include "ui/toolkit/VeldhallLookAndFeelLabelFont.h"

#include <cstdlib>
#include <functional>
#include <set>

using namespace editorfixtures;

namespace
{
using Writer = ContentFixtureWriter;

constexpr juce::int64 bigId = juce::int64 (1) << 40;

/** Records the tagged events the panel's controls report. */
struct RecordingListener : AKControlsListener
{
    void controlChanged (AKControlBase* control, int eventCode) override { events.push_back ({ control->tag, eventCode }); }
    std::vector<std::pair<int, int>> events;
};

struct BinauralProfileViewTest : ViewTest
{
    void addCompensation (juce::int64 id, const juce::String& brand, const juce::String& name)
    {
        Writer::Compensation c;
        c.id = id;
        c.brand = brand;
        c.name = name;
        ASSERT_TRUE (library->loadCompensationItem (Writer::writeCompensation (folder ("Compensations"), c)));
    }

    void addProfile (juce::int64 id, const juce::String& name, bool isDefault = false)
    {
        Writer::BinauralProfile p;
        p.id = id;
        p.name = name;
        p.isDefaultProfile = isDefault;
        ASSERT_TRUE (library->loadBinauralProfileItem (Writer::writeBinauralProfile (folder ("BinauralProfiles"), p)));
    }

    juce::File folder (const char* kind) { return env.temp.child (juce::String ("library/") + kind); }

    std::unique_ptr<BinauralProfileView> makeView()
    {
        auto view = std::make_unique<BinauralProfileView> (images, captionLookAndFeel, &listener, processor, library);
        view->setBounds (0, 0, 272, 216);
        return view;
    }

    /** Every (brand, model) entry of the headphone menu with the compensation it maps to. */
    struct Entry
    {
        juce::String brand, model;
        int itemId;
        juce::int64 compensation;
    };
    static std::vector<Entry> headphoneEntries (BinauralProfileView& view)
    {
        std::vector<Entry> entries;
        for (juce::PopupMenu::MenuItemIterator brands (*view.headphoneCombo.getRootMenu()); brands.next();)
        {
            const auto& brand = brands.getItem();
            if (brand.subMenu == nullptr)
                continue;
            for (juce::PopupMenu::MenuItemIterator models (*brand.subMenu); models.next();)
            {
                const auto& model = models.getItem();
                entries.push_back ({ brand.text, model.text, model.itemID, view.getCompensationIdForItem (model.itemID) });
            }
        }
        return entries;
    }

    static void settle() { juce::MessageManager::getInstance()->runDispatchLoopUntil (20); }

    LibraryTestEnvironment env;
    VeldhallAudioProcessor processor;
    std::shared_ptr<VeldhallDCLoader> library = std::make_shared<VeldhallDCLoader> (nullptr);
    VeldhallLookAndFeelLabelFont captionLookAndFeel;
    RecordingListener listener;
};
}

TEST_F (BinauralProfileViewTest, AnEmptyLibraryGivesNoHeadphoneItemsAndTheDefaultPlaceholder)
{
    const auto view = makeView();
    EXPECT_EQ (view->headphoneCombo.getNumItems(), 0);
    EXPECT_EQ (view->profileCombo.getNumItems(), 1);
    EXPECT_EQ (view->profileCombo.getItemText (0), "Default");
    EXPECT_EQ (view->profileCombo.getSelectedId(), 1);
    EXPECT_EQ (view->getProfileIdForItem (1), 0);
    EXPECT_FALSE (view->headTrackerButton.isVisible() || view->calibrateButton.isVisible() || view->headTrackerCaption.isVisible());
    EXPECT_TRUE (view->newProfileButton.isVisible());
    EXPECT_EQ (view->newProfileButton.tag, 5);
}

TEST_F (BinauralProfileViewTest, RemovingEveryCompensationLeavesOnlyDefault)
{
    addCompensation (7, "Acme", "X 1");
    const auto view = makeView();
    ASSERT_EQ (view->headphoneCombo.getNumItems(), 2);

    library->deleteAllUserContent();
    view->fillHeadphoneMenu (library);
    EXPECT_EQ (view->headphoneCombo.getNumItems(), 1);
    EXPECT_EQ (view->headphoneCombo.getItemId (0), 1);
    EXPECT_EQ (view->headphoneCombo.getItemText (0), "Default");
    EXPECT_EQ (view->getCompensationIdForItem (1), 0);
    EXPECT_EQ (view->getCompensationIdForItem (2), 0);
}

TEST_F (BinauralProfileViewTest, EveryHeadphoneItemReportsItsOwnCompensation)
{
    // A brand whose name plus a space begins another's, models that make equal display names
    // across the two ("Acme" "Pro Studio" and "Acme Pro" "Studio"), and two entries of one
    // brand and model.
    struct Row
    {
        juce::int64 id;
        const char* brand;
        const char* model;
    };
    const std::vector<Row> rows { { 11, "Acme", "Pro X" }, { 12, "Acme Pro", "Studio" }, { 13, "Acme", "Zeta" }, { 14, "Acme", "Pro Studio" }, { 15, "Beta", "One" }, { 16, "Beta", "One" }, { bigId + 3, "acme", "Low" } };
    for (const auto& row : rows)
        addCompensation (row.id, row.brand, row.model);

    const auto view = makeView();
    const auto entries = headphoneEntries (*view);
    ASSERT_EQ (entries.size(), rows.size());

    // Brands and models by code point, numbered 2, 3, ... in menu order.
    const std::vector<std::pair<juce::String, juce::String>> order { { "Acme", "Pro Studio" }, { "Acme", "Pro X" }, { "Acme", "Zeta" }, { "Acme Pro", "Studio" }, { "Beta", "One" }, { "Beta", "One" }, { "acme", "Low" } };
    std::set<juce::int64> mapped;
    for (size_t i = 0; i < entries.size(); ++i)
    {
        const auto& e = entries[i];
        EXPECT_EQ (e.itemId, (int) i + 2);
        EXPECT_EQ (std::make_pair (e.brand, e.model), order[i]) << i;
        const auto* compensation = library->getCompensation (e.compensation);
        ASSERT_NE (compensation, nullptr) << e.brand << " " << e.model;
        EXPECT_EQ (compensation->description.Brand, e.brand);
        EXPECT_EQ (compensation->description.Name, e.model);
        mapped.insert (e.compensation);
    }
    EXPECT_EQ (mapped.size(), rows.size());
    EXPECT_EQ (mapped.count (bigId + 3), 1u);

    // And back: every compensation selects its own entry.
    for (const auto& e : entries)
    {
        view->selectCompensation (e.compensation);
        settle();
        EXPECT_EQ (view->headphoneCombo.getSelectedId(), e.itemId) << e.compensation;
    }
}

TEST_F (BinauralProfileViewTest, ProfilesListTheDefaultFirstOnceAndMapIdsBeyond32Bits)
{
    addProfile (31, "Standard", true);
    addProfile (bigId, "Zed");
    addProfile (33, "Mine");
    const auto view = makeView();

    ASSERT_EQ (view->profileCombo.getNumItems(), 3);
    EXPECT_EQ (view->profileCombo.getItemText (0), "Standard");
    EXPECT_EQ (view->profileCombo.getItemText (1), "Mine");
    EXPECT_EQ (view->profileCombo.getItemText (2), "Zed");
    EXPECT_EQ (view->getProfileIdForItem (1), 31);
    EXPECT_EQ (view->getProfileIdForItem (2), 33);
    EXPECT_EQ (view->getProfileIdForItem (3), bigId);

    view->selectProfile (bigId);
    settle();
    EXPECT_EQ (view->profileCombo.getSelectedId(), 3);
}

TEST_F (BinauralProfileViewTest, AnUnchangedLibraryKeepsItemsAndSelectionWithOrWithoutTheDefaultInstalled)
{
    struct Case
    {
        const char* name;
        bool defaultInstalled;
    };
    for (const auto& c : { Case { "default installed", true }, Case { "default held apart", false } })
    {
        SCOPED_TRACE (c.name);
        library = std::make_shared<VeldhallDCLoader> (nullptr);
        addProfile (31, "Standard", true);
        if (! c.defaultInstalled)
            library->deleteAllUserContent(); // the library keeps its default profile apart
        addProfile (32, "Mine");
        addCompensation (7, "Acme", "X 1");
        addCompensation (8, "Beta", "Y 2");
        const auto view = makeView();
        ASSERT_EQ (view->profileCombo.getNumItems(), 2);
        EXPECT_EQ (view->getProfileIdForItem (1), 31);

        view->profileCombo.setSelectedId (2, juce::dontSendNotification);
        view->headphoneCombo.setSelectedId (3, juce::dontSendNotification);
        view->fillHeadphoneMenu (library);
        view->fillProfileMenu (library);
        EXPECT_EQ (view->profileCombo.getSelectedId(), 2);
        EXPECT_EQ (view->headphoneCombo.getSelectedId(), 3);
        EXPECT_EQ (view->profileCombo.getNumItems(), 2);
        EXPECT_EQ (view->headphoneCombo.getNumItems(), 3);

        // A changed library rebuilds the menu and goes back to item 1 without telling anyone.
        listener.events.clear();
        addProfile (33, "Other");
        view->fillProfileMenu (library);
        settle();
        EXPECT_EQ (view->profileCombo.getNumItems(), 3);
        EXPECT_EQ (view->profileCombo.getSelectedId(), 1);
        EXPECT_TRUE (listener.events.empty());
    }
}

TEST_F (BinauralProfileViewTest, AnUnmappedIdSelectsDefaultAndTheEditorHearsOfItLater)
{
    addCompensation (7, "Acme", "X 1");
    addProfile (31, "Standard", true);
    const auto view = makeView();
    view->headphoneCombo.setSelectedId (2, juce::dontSendNotification);
    view->profileCombo.setSelectedId (1, juce::dontSendNotification);

    view->selectCompensation (999);
    view->selectProfile (999);
    EXPECT_TRUE (listener.events.empty()); // asynchronous
    settle();
    EXPECT_EQ (view->headphoneCombo.getSelectedId(), 1);
    EXPECT_EQ (view->getCompensationIdForItem (view->headphoneCombo.getSelectedId()), 0);
    EXPECT_EQ (view->profileCombo.getSelectedId(), 1);
    // Only the chooser whose selection really changed reports (tag 21, combo-box event).
    EXPECT_EQ (listener.events, (std::vector<std::pair<int, int>> { { 21, AKControlsListener::comboBoxChangedEvent } }));
}

TEST_F (BinauralProfileViewTest, DrawsThePanel)
{
    addCompensation (7, "Acme", "Studio Reference 7");
    addProfile (31, "Default profile", true);
    const auto view = makeView();
    view->selectCompensation (7);
    settle();

    juce::Component backdrop;
    backdrop.setSize (272, 216);
    backdrop.addAndMakeVisible (*view);
    struct Black : juce::Component
    {
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff1b1b1b)); }
    } black;
    black.setBounds (backdrop.getLocalBounds());
    backdrop.addAndMakeVisible (black);
    black.toBack();
    writePng (backdrop, "binaural-profile-panel");
}

// The headphone chooser's open menu is a window of its own on the desktop, so it is drawn under
// a virtual display: the test runs itself once more on an X server of its own and snapshots that
// window.
// A bare X server has no window manager, so the window-manager atoms the framework writes on
// every window do not exist yet, and outside a stand-alone application the framework leaves
// X errors to Xlib, which ends the process. Setting them on the root window first creates them;
// -noreset keeps them when that client leaves. Nor does any window of the process have the input
// focus until one takes it, and the framework closes an open menu at its first check, 50 ms after
// it opened, while none has: on a busy machine the menu was gone before the test looked for it.
// So the test's window takes the focus first, as a click into it would give it.
TEST_F (BinauralProfileViewTest, HeadphoneChooserPopupUnderXvfb)
{
    const auto png = pngFolder().getChildFile ("binaural-profile-headphone-popup.png");
    if (std::getenv ("AURELITH_UNDER_XVFB") == nullptr)
    {
        if (! testsupport::VirtualDisplay::isInstalled() || std::system ("command -v xprop >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "Xvfb or xprop is not installed";
        png.deleteFile();
        const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
        const juce::String atoms = "WM_PROTOCOLS WM_TAKE_FOCUS WM_DELETE_WINDOW _NET_WM_PING WM_CHANGE_STATE WM_STATE "
                                   "_NET_WM_WINDOW_TYPE _NET_WM_STATE _NET_WM_STATE_HIDDEN";
        const auto script = "for a in " + atoms + "; do xprop -root -f $a 8s -set $a x || exit 1; done; exec '" + self
            + "' --gtest_filter=BinauralProfileViewTest.HeadphoneChooserPopupUnderXvfb";
        const testsupport::VirtualDisplay display ({ "-noreset" });
        ASSERT_TRUE (display.isRunning()) << display.getFailure();
        juce::ChildProcess child;
        ASSERT_TRUE (child.start (juce::StringArray { "/usr/bin/env", "AURELITH_UNDER_XVFB=1", display.environment(), "/bin/sh", "-c", script }));
        const auto output = child.readAllProcessOutput();
        ASSERT_TRUE (child.waitForProcessToFinish (300000));
        EXPECT_EQ (child.getExitCode(), 0u) << output;
        EXPECT_TRUE (output.contains ("[  PASSED  ] 1 test")) << output;
        EXPECT_GT (png.getSize(), 1000) << output;
        return;
    }

    addCompensation (7, "Acme", "X 1");
    addCompensation (8, "Acme Pro", "Studio");
    addCompensation (9, "Beta", "One");
    const auto view = makeView();
    view->selectCompensation (8);
    settle();

    juce::Component window;
    window.setSize (272, 216);
    window.addAndMakeVisible (*view);
    window.setTopLeftPosition (100, 100);
    window.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    window.setVisible (true);
    window.setWantsKeyboardFocus (true);
    const auto turnUntil = [] (const std::function<bool()>& condition) {
        // Only so that a broken build fails instead of hanging: the program's own limit is 600 s.
        const auto giveUpAt = juce::Time::getMillisecondCounter() + 120000;
        while (! condition() && juce::Time::getMillisecondCounter() < giveUpAt)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        return condition();
    };
    ASSERT_TRUE (turnUntil ([&window] {
        if (! window.hasKeyboardFocus (true))
            window.grabKeyboardFocus();
        return window.hasKeyboardFocus (true) && juce::Process::isForegroundProcess();
    })) << "the window never took the input focus";

    view->headphoneCombo.showPopup();
    juce::Component* popup = nullptr;
    // The menu window appears after a few message-loop turns, however busy the machine; it
    // stays open until dismissed.
    turnUntil ([&] {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* c = desktop.getComponent (i); c != &window && c->isShowing())
                popup = c;
        return popup != nullptr;
    });
    ASSERT_NE (popup, nullptr);
    EXPECT_GE (popup->getWidth(), view->headphoneCombo.getWidth());

    const auto image = writePng (*popup, "binaural-profile-headphone-popup");
    EXPECT_GT (distinctColours (image), (size_t) 4);

    juce::PopupMenu::dismissAllActiveMenus();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    window.removeFromDesktop();
}

TEST_F (BinauralProfileViewTest, TheWheelOverAChooserLeavesItsSelection)
{
    addCompensation (7, "Acme", "X 1");
    addCompensation (8, "Acme", "X 2");
    addProfile (31, "Standard", true);
    addProfile (32, "Mine");
    const auto view = makeView();

    for (AKComboBox* combo : { (AKComboBox*) &view->headphoneCombo, &view->profileCombo })
    {
        combo->setSelectedId (2, juce::dontSendNotification);
        const auto now = juce::Time::getCurrentTime();
        const juce::MouseEvent event (juce::Desktop::getInstance().getMainMouseSource(), { 5.0f, 5.0f }, {},
                                      juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                      juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                                      juce::MouseInputSource::defaultTiltY, combo, combo, now, { 5.0f, 5.0f }, now, 0, false);
        juce::MouseWheelDetails wheel {};
        wheel.deltaY = -1.0f;
        for (int i = 0; i < 3; ++i)
            combo->mouseWheelMove (event, wheel);
        settle();
        EXPECT_EQ (combo->getSelectedId(), 2) << combo->getTooltip();
    }
    EXPECT_TRUE (listener.events.empty());
}
