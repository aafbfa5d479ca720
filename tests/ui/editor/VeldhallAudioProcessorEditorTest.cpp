// The editor window on the real processor: its tick over the processor's flags, the tag table,
// the login reports, the first-run pages, and the actions that must not wait for the service.

#include "ui/editor/EditorWindowFixture.h"

#include "support/RecordingLinkLauncher.h"

#include "content/SpaceContentDescription.h"
#include "content/VeldhallDCParserDownloader.h"

#include <optional>
#include <string>
#include <vector>

using namespace editorwindow;

namespace
{
// Returns the route of every request the service has recorded, in recorded order.
std::vector<std::string> routesOf (const StandInContentService& service)
{
    std::vector<std::string> routes;
    for (const auto& request : service.requests())
        routes.push_back (request.route());
    return routes;
}

// True if any recorded request matches the route exactly.
bool requested (const StandInContentService& service, const std::string& route)
{
    const auto routes = routesOf (service);
    return std::find (routes.begin(), routes.end(), route) != routes.end();
}

// A minimal space description, with type 1 and a name built from the id, for the preview dialog.
SpaceContentDescription spacePreview (juce::int64 id)
{
    SpaceContentDescription space;
    space.ID = id;
    space.DescriptionType = 1;
    space.Name = "Preview " + juce::String (id);
    return space;
}
} // namespace

TEST_F (EditorWindowTest, ATickHandlesEachRaisedFlagOnceInItsFixedOrder)
{
    open (offline());
    std::vector<std::string> steps;
    // The hook names each step the tick runs, so the test sees both which steps ran and their
    // order.
    editor->onTimerStep = [&] (const char* step) { steps.emplace_back (step); };
    // A stored offer is needed so that the updateAvailable flag leads to the updateOffer step.
    settings().storeSoftwareUpdate ("9.0.0", "https://example.test/aurelith-9.0.0");

    // Each flag is raised three times and failed start 7 is added three times, yet each step must
    // still run once per tick.
    for (int i = 0; i < 3; ++i)
    {
        flags().updateAvailable = true;
        flags().loginStateChanged = true;
        flags().onlineStateChanged = true;
        flags().selectionChanged = true;
        flags().contentChanged = true;
        flags().addFailedDownloadStart (7, { "Wrong download URL by backend!" });
    }
    tick();
    EXPECT_EQ (steps, (std::vector<std::string> { "content", "selection", "failedStarts", "startUpStatus", "loginReport", "updateOffer" }));

    steps.clear();
    tick();
    // The first tick took every flag, so a second tick with nothing newly raised runs no step.
    EXPECT_TRUE (steps.empty());
}

TEST_F (EditorWindowTest, TheThrottlesFollowTheEditorsOneMonotonicClock)
{
    open (offline());
    std::vector<std::string> steps;
    editor->onTimerStep = [&] (const char* step) { steps.emplace_back (step); };
    const auto downloader = processor->getDownloader();
    auto& page = editor->getLoginPage();

    // Download progress: at most one poll per 100 ms of the editor's clock, whatever the wall
    // clock does.
    downloader->progress (1077, nullptr, 10, 100);
    editor->timerCallback();
    EXPECT_EQ (steps, std::vector<std::string> { "progress" });
    downloader->progress (1077, nullptr, 20, 100);
    now += 100;
    editor->timerCallback();
    EXPECT_EQ (steps.size(), 1u) << "100 ms are not more than 100 ms";
    now += 1;
    editor->timerCallback();
    EXPECT_EQ (steps.size(), 2u);

    // The login gate runs on the same clock: closed by hand, the form comes back only after
    // more than a second of it.
    ASSERT_TRUE (page.isVisible()) << "nobody is logged in";
    // After a manual close, +1001 ms brings the form back. A second close at +1000 ms keeps it
    // hidden, and one more millisecond shows it, so the gate also needs strictly more than 1000
    // ms.
    page.close();
    now += 1001;
    editor->timerCallback();
    ASSERT_TRUE (page.isVisible());
    page.close();
    now += 1000;
    editor->timerCallback();
    EXPECT_FALSE (page.isVisible());
    now += 1;
    editor->timerCallback();
    EXPECT_TRUE (page.isVisible());
}

TEST_F (EditorWindowTest, AnOfferRaisedManyTimesOpensTheDialogOnceAndItStaysClosed)
{
    open (offline());
    settings().storeSoftwareUpdate ("9.0.0", "https://example.test/aurelith-9.0.0");
    // The offer is stored before reopening, so the new window reads it while it is being built.
    reopen();
    auto& dialog = editor->getUpdateDialog();
    ASSERT_TRUE (dialog.isVisible()); // the stored offer, read at construction
    dialog.closeButton.triggerClick();
    // triggerClick posts the click asynchronously, so the message loop runs before the dialog's
    // state is read.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    ASSERT_FALSE (dialog.isVisible());

    // Five raises before one tick still open the dialog only once.
    for (int i = 0; i < 5; ++i)
        flags().updateAvailable = true;
    tick();
    EXPECT_TRUE (dialog.isVisible());
    EXPECT_EQ (dialog.newValue.getText(), "9.0.0");

    // Hidden by hand, the dialog stays closed over two ticks because no new offer flag was raised.
    dialog.setVisible (false);
    tick();
    tick();
    EXPECT_FALSE (dialog.isVisible());
}

TEST_F (EditorWindowTest, FailedDownloadsGiveOneMessageInIdOrder)
{
    open (offline());
    auto& preview = editor->getPreviewDialog();
    preview.setItem (spacePreview (20), true);
    ASSERT_TRUE (preview.isVisible());

    // Through the hook the processor's timer calls, as a finished batch arrives.
    ASSERT_TRUE (processor->onDownloadResults);
    // In this batch, ids 30, 10 and 40 fail and id 20 succeeds. The message lists the failures
    // sorted by id: 10 (500), 30 (404) and 40 (403).
    processor->onDownloadResults ({ { 30, { "Status code: 404", false } },
                                    { 10, { "Status code: 500", false } },
                                    { 20, { "Space B", true } },
                                    { 40, { "Status code: 403", false } } });
    editor->addDownloadResults ({ { 10, { "Space A", true } } }); // already pending: stays a failure
    flags().contentChanged = true;
    tick();

    auto& error = editor->getErrorDialog();
    EXPECT_TRUE (error.isVisible());
    EXPECT_EQ (error.titleLabel.getText(), "Problem with content download");
    EXPECT_EQ (error.messageLabel.getText(),
               "There was problem downloading some content: \nStatus code: 500, Status code: 404, Status code: 403.");
    // The preview was showing item 20, which finished, so the preview closes.
    EXPECT_FALSE (preview.isVisible()) << "the finished item's preview closes";

    error.okButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    EXPECT_FALSE (error.isVisible());
    EXPECT_FALSE (error.onOk) << "OK's callback clears itself";
    flags().contentChanged = true;
    tick();
    EXPECT_FALSE (error.isVisible()) << "the batch was shown once";
}

TEST_F (EditorWindowTest, FailedDownloadStartsShowTheFirstErrorAndReturnThePreviewToDownload)
{
    open (offline());
    auto& preview = editor->getPreviewDialog();
    preview.setItem (spacePreview (1077), true);
    // Id 1077 is given two failures, and 1042 one with no text. The lowest id comes first, so
    // 1042's empty text is the message shown.
    flags().addFailedDownloadStart (1077, { "Wrong download URL by backend!", "second" });
    flags().addFailedDownloadStart (1042, {});
    flags().addFailedDownloadStart (1077, { "a later failure" });
    tick();

    auto& error = editor->getErrorDialog();
    EXPECT_TRUE (error.isVisible());
    EXPECT_EQ (error.titleLabel.getText(), "Could not download the content");
    EXPECT_EQ (error.messageLabel.getText(), ""); // 1042 first in id order, with no error text
    // The preview of 1077 goes back from Downloading to Download.
    EXPECT_TRUE (preview.downloadButton.isVisible());
    EXPECT_FALSE (preview.downloadingButton.isVisible());
}

TEST_F (EditorWindowTest, TheLoginReportTellsFailureOnlyForASubmitAndSuccessOnlyOnAnOpenPage)
{
    struct Case
    {
        const char* name;
        const char* password; // null: no submit
        bool pageOpen;
        const char* message; // null: no message shown
        bool pageVisible;
    };
    // Failure shows only after a real submit, even on a closed page, which then opens. Success
    // shows only when the page was open. A report with no submit and no session shows nothing.
    const Case cases[] = {
        { "wrong password, page closed before the report", "wrong", false, "Log in process failed!\n", true },
        { "right password, page open", StandInContentService::knownPassword, true, "Successfully logged in.\n", true },
        { "a report nobody asked for, no session", nullptr, false, nullptr, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case starts from a new processor and editor, and the tokens file is deleted so that
        // no session carries over.
        editor.reset();
        processor.reset();
        ContentStatusHandler::getTokensFile().deleteFile(); // a session of the case before
        open (offline());
        auto& page = editor->getLoginPage();
        // Clears whatever flag opening the window raised, so only this case's report counts.
        flags().loginStateChanged = false;

        if (c.password != nullptr)
        {
            page.setVisible (true);
            page.userEditor.setText (StandInContentService::knownUser);
            page.passwordEditor.setText (c.password);
            page.submitButton.triggerClick();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
            // Waits until the login report is raised and the sync pass the login started has
            // ended.
            ASSERT_TRUE (waitUntil ([this] { return flags().loginStateChanged.load() && ! processor->isSyncRunning(); }));
        }
        else
        {
            flags().loginStateChanged = true;
        }
        // The page's visibility is set after the report arrives, and the message panel is hidden
        // so that any message comes from this timer call.
        page.setVisible (c.pageOpen);
        page.messagePanel.setVisible (false);
        editor->timerCallback();

        EXPECT_EQ (page.isVisible(), c.pageVisible);
        EXPECT_EQ (page.messagePanel.isVisible(), c.message != nullptr);
        if (c.message != nullptr)
        {
            EXPECT_EQ (page.messageText.getText(), c.message);
        }
    }
}

TEST_F (EditorWindowTest, ASuccessfulReportOnAClosedPageLeavesItClosed)
{
    // The session is saved before opening, so the page starts logged in.
    saveSession (offline());
    open (offline());
    auto& page = editor->getLoginPage();
    ASSERT_TRUE (page.isLoggedIn());
    flags().loginStateChanged = true;
    editor->timerCallback();
    EXPECT_FALSE (page.isVisible());
    EXPECT_FALSE (page.messagePanel.isVisible());
}

TEST_F (EditorWindowTest, TheFirstRunPagesWaitWhileTheSettingsOrErrorDialogIsOpen)
{
    for (const bool settingsOpen : { true, false })
    {
        SCOPED_TRACE (settingsOpen ? "settings dialog" : "error dialog");
        editor.reset();
        processor.reset();
        // Deleting the settings file leaves the first-run mark unset. The saved session keeps the
        // login page from covering the check.
        PersistanceSettingsHandler::getSettingsFile().deleteFile();
        saveSession (offline());
        open (offline());
        ASSERT_FALSE (settings().getOnboardShown());

        // A reference to whichever dialog this pass opens, so it can be closed later.
        juce::Component& dialog = settingsOpen ? (juce::Component&) editor->getSettingsDialog() : editor->getErrorDialog();
        if (settingsOpen)
            editor->getSettingsDialog().setVisible (true);
        else
            editor->getErrorDialog().show ("Title", "Message");
        // Two ticks with the dialog open still show no first-run pages and store no mark.
        tick();
        tick();
        EXPECT_FALSE (editor->getOnBoardingView().isVisible());
        EXPECT_FALSE (settings().getOnboardShown());

        // Once the dialog closes, one tick opens the pages at page 0 and stores the mark.
        dialog.setVisible (false);
        tick();
        EXPECT_TRUE (editor->getOnBoardingView().isVisible());
        EXPECT_EQ (editor->getOnBoardingView().getCurrentPage(), 0);
        EXPECT_TRUE (settings().getOnboardShown());

        editor->getOnBoardingView().setVisible (false);
        tick();
        EXPECT_FALSE (editor->getOnBoardingView().isVisible()) << "never again by itself";
    }
}

namespace
{
/** What a control's action may change, read after it. */
struct Observed
{
    // The eleven non-parameter values 0 to 10, as strings.
    std::vector<juce::String> stored;
    bool tooltipsEnabled = false;
    bool tooltipLineDisabled = false;
    bool skipThisVersion = false;
    size_t links = 0;
    juce::String lastLink;
    bool settingsVisible = false;
    bool onboardingVisible = false;
    bool loginPageVisible = false;
    bool contentChanged = false;

    bool operator== (const Observed& o) const
    {
        return stored == o.stored && tooltipsEnabled == o.tooltipsEnabled && tooltipLineDisabled == o.tooltipLineDisabled && skipThisVersion == o.skipThisVersion
            && links == o.links && lastLink == o.lastLink && settingsVisible == o.settingsVisible
            && onboardingVisible == o.onboardingVisible && loginPageVisible == o.loginPageVisible
            && contentChanged == o.contentChanged;
    }
};

// Google Test uses this overload to print an Observed value in a failure message.
void PrintTo (const Observed& o, std::ostream* os)
{
    *os << "stored " << juce::StringArray (o.stored.data(), (int) o.stored.size()).joinIntoString (",") << " tooltips "
        << o.tooltipsEnabled << " skip " << o.skipThisVersion << " links " << o.links << " " << o.lastLink << " settings "
        << o.settingsVisible << " onboarding " << o.onboardingVisible << " login " << o.loginPageVisible << " content "
        << o.contentChanged;
}
} // namespace

TEST_F (EditorWindowTest, EachTagAndEventCodeHasItsEffectAndNoOther)
{
    testsupport::RecordingLinkLauncher launcher;
    open (offline());
    // Skip is set first, so the Check-updates row can show it cleared.
    settings().setNewUpdateSkipThisVersion (true);

    // Takes one snapshot of everything a control's action may change. The contentChanged value is
    // read through EditorFlags::take.
    const auto observe = [&] {
        Observed o;
        for (unsigned int i = 0; i <= 10; ++i)
            o.stored.push_back (processor->getNonParameterValue (i).toString());
        o.tooltipsEnabled = settings().getTooltipsEnabled();
        o.tooltipLineDisabled = editor->getTooltip().areTooltipsDisabled();
        o.skipThisVersion = settings().getNewUpdateSkipThisVersion();
        o.links = launcher.links.size();
        o.lastLink = launcher.links.empty() ? juce::String() : launcher.links.back();
        o.settingsVisible = editor->getSettingsDialog().isVisible();
        o.onboardingVisible = editor->getOnBoardingView().isVisible();
        o.loginPageVisible = editor->getLoginPage().isVisible();
        o.contentChanged = EditorFlags::take (flags().contentChanged);
        return o;
    };
    // Counts one more link and records the expected last link as the fixed base followed by the
    // path.
    const auto link = [] (Observed& o, const char* path) {
        ++o.links;
        o.lastLink = juce::String ("https://go.arnvek.com/") + path;
    };

    struct Row
    {
        int tag;
        bool comboBox;
        int eventCode;
        int value; // toggle state, or the selected item id
        std::function<void (Observed&)> expect;
    };
    // Each row's lambda edits the snapshot taken before the action, so every field the row does
    // not touch must stay the same. Button rows use event code 0 and combo rows use code 2. For
    // example, tag 6 toggled on stores "1" in slot 4, and tag 15 with item 3 stores "3" in slot 5.
    // The later rows pair tags with the wrong code or control kind.
    const std::vector<Row> rows = {
        { 4, false, 0, 0, [] (Observed& o) { o.loginPageVisible = true; } },
        { 5, false, 0, 0, [&] (Observed& o) { link (o, "al-binaural-profile"); } },
        { 6, false, 0, 1, [] (Observed& o) { o.stored[4] = "1"; } },
        { 7, false, 0, 0, [] (Observed& o) { o.settingsVisible = true; } },
        { 8, false, 0, 0, [] (Observed& o) { o.tooltipsEnabled = false; o.tooltipLineDisabled = true; } },
        { 9, false, 0, 0, [] (Observed& o) { o.settingsVisible = false; o.onboardingVisible = true; } },
        { 10, false, 0, 0, [&] (Observed& o) { link (o, "al-bug"); } },
        { 11, false, 0, 0, [&] (Observed& o) { link (o, "al-bug"); } },
        { 12, false, 0, 1, [] (Observed&) {} },
        { 13, false, 0, 0, [] (Observed& o) { o.contentChanged = true; } },
        { 14, false, 0, 0, [] (Observed& o) { o.skipThisVersion = false; } },
        { 17, false, 0, 1, [] (Observed& o) { o.stored[7] = "1"; } },
        { 20, false, 0, 1, [] (Observed& o) { o.stored[10] = "1"; } },
        { 15, true, 2, 3, [] (Observed& o) { o.stored[5] = "3"; } },
        { 16, true, 2, 2, [] (Observed& o) { o.stored[6] = "2"; } },
        { 18, true, 2, 4, [] (Observed& o) { o.stored[8] = "4"; } },
        { 19, true, 2, 3, [] (Observed& o) { o.stored[9] = "3"; } },
        // Mismatched codes, an unlisted tag and an untagged control do nothing.
        { 15, true, 0, 5, [] (Observed&) {} },
        { 17, false, 1, 0, [] (Observed&) {} },
        { 7, false, 2, 0, [] (Observed&) {} },
        { 5, true, 2, 1, [] (Observed&) {} },
        { 23, false, 0, 1, [] (Observed&) {} }, // "Delete content" is not offered
        { 99, false, 0, 1, [] (Observed&) {} },
        { -1, false, 0, 1, [] (Observed&) {} },
        { -1, true, 2, 2, [] (Observed&) {} },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE ("tag " + std::to_string (row.tag) + " code " + std::to_string (row.eventCode));
        // The snapshot is taken before the action, and the row then adds its single expected
        // effect.
        auto expected = observe();
        row.expect (expected);
        if (row.comboBox)
        {
            // A bare tagged control is passed straight to controlChanged, so only the editor's tag
            // and event-code dispatch is tested. The selection is set without a notification.
            TaggedComboBox box (row.tag);
            box.setSelectedId (row.value, juce::dontSendNotification);
            editor->controlChanged (&box, row.eventCode);
        }
        else
        {
            TaggedButton button (row.tag);
            button.setToggleState (row.value != 0, juce::dontSendNotification);
            editor->controlChanged (&button, row.eventCode);
        }
        EXPECT_EQ (observe(), expected);
        // A pass the row started reports through the processor on its own thread.
        ASSERT_TRUE (waitUntil ([this] { return ! processor->isSyncRunning(); }));
        // Reset so that the next row's first snapshot starts with contentChanged false.
        flags().contentChanged = false;
    }

    // Check updates asks the service on the handler's update thread.
    EXPECT_TRUE (waitUntil ([this] { return requested (service, "/update/software"); }));
}

TEST_F (EditorWindowTest, TheChoosersCallTheProcessorOnlyForAChoiceThatDiffersFromTheStoredOne)
{
    open (offline());
    // Two compensations are written, and a content tick makes the panel list them.
    addCompensation (701, "Acme", "One");
    addCompensation (702, "Acme", "Two");
    flags().contentChanged = true;
    tick();
    auto& panel = editor->getBinauralProfileView();
    // Maps a compensation id to the item id in the panel's chooser.
    const auto itemOf = [&] (juce::int64 id) { return panel.compensationItemIds.getItemId (id); };
    // The item id must be above 1, so it differs from item 1, which the later test shows is the
    // fallback.
    ASSERT_GT (itemOf (702), 1);

    std::vector<juce::int64> events;
    processor->onSelectContentEvent = [&] (const ContentDescriptionVariant& item) {
        if (const auto* c = std::get_if<HeadphoneCompensationDescription> (&item))
            events.push_back (c->ID);
    };
    // A bare chooser with tag 21 carrying 702's item id. The choice is stored in slot 2 and sent
    // to the processor once.
    TaggedComboBox chooser (21);
    chooser.addItem ("more", itemOf (702));
    chooser.setSelectedId (itemOf (702), juce::dontSendNotification);
    editor->controlChanged (&chooser, 2);
    EXPECT_EQ ((juce::int64) processor->getNonParameterValue (2), 702);
    EXPECT_EQ (events, std::vector<juce::int64> { 702 });

    // The stored choice coming back through the chooser changes nothing and sends nothing.
    editor->controlChanged (&chooser, 2);
    editor->updateSelectionFromState();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (events, std::vector<juce::int64> { 702 });
    EXPECT_EQ (panel.headphoneCombo.getSelectedId(), itemOf (702));
}

TEST_F (EditorWindowTest, AStoredCompensationThePanelDoesNotListSelectsItemOne)
{
    open (offline());
    addCompensation (701, "Acme", "One");
    flags().contentChanged = true;
    tick();
    auto& chooser = editor->getBinauralProfileView().headphoneCombo;
    chooser.setSelectedId (editor->getBinauralProfileView().compensationItemIds.getItemId (701), juce::dontSendNotification);

    // 9999 is in no list, so the chooser falls back to item 1.
    processor->setNonParameterValue (2, (juce::int64) 9999);
    editor->updateSelectionFromState();
    EXPECT_EQ (chooser.getSelectedId(), 1);
}

TEST_F (EditorWindowTest, AWindowOpenedWhileThePluginIsOffShowsTheOverlay)
{
    open (offline());
    // A background is set so the view has a picture for the overlay to cover.
    editor->getBigImageView().setBackgroundImage (editor->getImagesContainer().getImage ("bottomPanel_png"));
    EXPECT_FALSE (editor->getBigImageView().isOverlayShown());

    auto* state = processor->publicTreeState.getParameter ("PluginState");
    // Turning PluginState off and ticking disables the big image view.
    state->setValueNotifyingHost (0.0f);
    tick();
    EXPECT_FALSE (editor->getBigImageView().isEnabled());

    // The flags of the change were taken by the window before; the new one reads the state.
    reopen();
    EXPECT_FALSE (editor->getBigImageView().isEnabled());
}

TEST_F (EditorWindowTest, ANewWindowStartsFromTheStateNotFromWhatWasRaisedBefore)
{
    open (offline());
    // The flags are raised after the old window is gone, so only the new window could act on them.
    editor.reset();
    flags().addFailedDownloadStart (5, { "Wrong download URL by backend!" });
    flags().loginStateChanged = true;
    reopen();
    std::vector<std::string> steps;
    editor->onTimerStep = [&] (const char* step) { steps.emplace_back (step); };
    tick();
    EXPECT_TRUE (steps.empty());
    EXPECT_FALSE (editor->getErrorDialog().isVisible());
    // The results hook is set while a window is open.
    EXPECT_FALSE (processor->onDownloadResults == nullptr);
    editor.reset();
    EXPECT_TRUE (processor->onDownloadResults == nullptr) << "a closed window takes no results";
}

// Every reply of the service is held: the window's actions hand their requests to the handler's
// threads and return at once; the log-out and the download complete after the release.
TEST_F (EditorWindowTest, ActionsReturnWhileEveryReplyIsHeldAndCompleteAfterTheRelease)
{
    const auto configuration = online();
    saveSession (configuration);
    // A 64-byte archive for room 1077, served once the download link is answered.
    service.setFile ("rooms/1077.zip", std::string (64, 'z'));
    const auto tokensFile = ContentStatusHandler::getTokensFile();
    ASSERT_TRUE (tokensFile.existsAsFile());

    // Each route's usual answer, parked until the release.
    const std::pair<const char*, const char*> routes[] = {
        { "GET", "/user/loginstatus" },
        { "POST", "/user/refresh" },
        { "POST", "/user/logout" },
        { "GET", "/binauralprofiles" },
        { "GET", "/rooms" },
        { "GET", "/headphoneEmulations" },
        { "GET", "/news" },
        { "GET", "/compensationsbundle" },
        { "GET", "/update/software" },
        { "GET", "/rooms/id/1077/download" },
        { "POST", "/track" },
    };
    // Every route gets its usual reply for the token "Bearer T1", marked to be held.
    for (const auto& [method, route] : routes)
    {
        auto reply = service.defaultReply (method, route, {}, "Bearer T1");
        reply.hold = true;
        service.setReply (method, route, reply);
    }
    // The configuration is installed only while this processor is built, then removed so that
    // later processors do not pick it up.
    VeldhallAudioProcessor::useServiceConfigurationForTesting (&configuration);
    processor = std::make_unique<VeldhallAudioProcessor>();
    VeldhallAudioProcessor::useServiceConfigurationForTesting (nullptr);
    reopen();

    // Download, Log out (the settings dialog's), Sync, Check updates.
    auto& preview = editor->getPreviewDialog();
    preview.setItem (spacePreview (1077), false);
    preview.downloadButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    // The Downloading button shows before any reply has arrived.
    EXPECT_TRUE (preview.downloadingButton.isVisible()) << "Downloading... at once";

    auto& settingsDialog = editor->getSettingsDialog();
    settingsDialog.setVisible (true);
    settingsDialog.logOutButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    // The editor shows the user as logged out before the service answers.
    EXPECT_FALSE (editor->getLoginPage().isLoggedIn()) << "logged out at once";
    EXPECT_FALSE (settingsDialog.accountLabel.isVisible());

    // Tags 13 and 14 are Sync and Check updates, as in the tag table above.
    TaggedButton sync (13), checkUpdates (14);
    editor->controlChanged (&sync, 0);
    editor->controlChanged (&checkUpdates, 0);

    // The pass's session check, the log-out, the download link and the update check.
    ASSERT_TRUE (service.waitForHeld (4));
    for (const char* route : { "/user/loginstatus", "/user/logout", "/rooms/id/1077/download", "/update/software" })
        EXPECT_TRUE (requested (service, route)) << route;
    // The tokens file is removed only after the log-out is answered, so it is still here.
    EXPECT_TRUE (tokensFile.existsAsFile()) << "nothing answered yet";

    // The held replies are released. The log-out then removes the tokens file, and the download
    // link leads to fetching the archive.
    service.clearReplies();
    service.releaseHeld();
    ASSERT_TRUE (waitUntil ([&] { return ! tokensFile.existsAsFile(); }));
    ASSERT_TRUE (waitUntil ([&] { return requested (service, "/files/rooms/1077.zip"); })) << "the download runs";
}

TEST_F (EditorWindowTest, WithTheServiceOutOfReachEveryActionSaysThereIsNoConnection)
{
    // The configuration points at an unused loopback port, so every request fails to connect.
    const auto silent = handler_test::configurationFor (service, test_support::unusedLoopbackPort(), false);
    saveSession (silent);
    open (silent);
    ASSERT_TRUE (editor->getLoginPage().isLoggedIn()) << "a stored session stays while offline";
    auto& error = editor->getErrorDialog();
    // Each poll ticks, because the error dialog is raised from the tick.
    const auto errorShown = [this, &error] { tick(); return error.isVisible(); };

    struct Case
    {
        const char* name;
        std::function<void()> act;
        const char* title;
    };
    TaggedButton sync (13), checkUpdates (14);
    const Case cases[] = {
        { "Download",
          [this] {
              auto& preview = editor->getPreviewDialog();
              preview.setItem (spacePreview (1077), false);
              preview.downloadButton.triggerClick();
          },
          "Could not download the content" },
        { "Sync", [&] { editor->controlChanged (&sync, 0); }, "Could not sync the content" },
        { "Check updates", [&] { editor->controlChanged (&checkUpdates, 0); }, "Could not check for updates" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Hidden before each case, so the wait below sees this case's error rather than the last
        // one.
        error.setVisible (false);
        c.act();
        ASSERT_TRUE (waitUntil (errorShown));
        EXPECT_EQ (error.titleLabel.getText(), c.title);
        EXPECT_EQ (error.messageLabel.getText(), "No connection to the content service.");
    }
    // A failed update check does not open the update dialog.
    EXPECT_FALSE (editor->getUpdateDialog().isVisible());

    // The log-in: the login page's own message line.
    error.setVisible (false);
    auto& page = editor->getLoginPage();
    // The login form shows its own message line, and the error dialog stays closed.
    page.showPanel (AccountLoginPage::Panel::loginForm);
    page.setVisible (true);
    page.userEditor.setText (StandInContentService::knownUser);
    page.passwordEditor.setText (StandInContentService::knownPassword);
    page.submitButton.triggerClick();
    ASSERT_TRUE (waitUntil ([&] { tick(); return page.messagePanel.isVisible(); }));
    EXPECT_EQ (page.messageText.getText(), "No connection to the content service.\n");
    EXPECT_FALSE (error.isVisible());
}

namespace
{
/** A space, a headphone emulation and an unread news item, written before the processor. */
void writeLibrary (const handler_test::Environment& environment)
{
    // Ids 12 and 21 are the tiles the browser tests click. The news item keeps its default fields.
    ContentFixtureWriter::Space space;
    space.id = 12;
    ContentFixtureWriter::writeSpace (environment.userKind ("Spaces"), space);
    ContentFixtureWriter::Headphones headphones;
    headphones.id = 21;
    ContentFixtureWriter::writeHeadphones (environment.userKind ("Headphones"), headphones);
    ContentFixtureWriter::News news;
    ContentFixtureWriter::writeNews (environment.userKind ("News"), news);
}

void clickAndSettle (juce::Button& button)
{
    button.triggerClick();
    // triggerClick is asynchronous, so the loop runs for 20 ms to let the click and its effects
    // land.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
}
} // namespace

TEST_F (EditorWindowTest, ATileClickClearsTheOtherBrowsersFrameBeforeTheProcessorSelects)
{
    writeLibrary (environment);
    open (offline());
    auto& spaces = editor->getSpacesView();
    auto& headphones = editor->getHeadphonesView();
    ASSERT_EQ (spaces.tiles.count (12), 1u);
    ASSERT_EQ (headphones.tiles.count (21), 1u);

    // What each browser shows when the processor is asked to select.
    std::vector<std::pair<juce::int64, juce::int64>> framedAtSelection;
    // Records both browsers' framed ids at the moment the processor is asked to select a space or
    // headphones.
    processor->onSelectContentEvent = [&] (const ContentDescriptionVariant& item) {
        if (item.index() == eDCSpace || item.index() == eDCHeadphones)
            framedAtSelection.emplace_back (spaces.getSelectedSpaceId(), headphones.getSelectedHeadphonesId());
    };

    clickAndSettle (*spaces.tiles.at (12));
    tick();
    EXPECT_EQ (spaces.getSelectedSpaceId(), 12);
    EXPECT_TRUE (spaces.tiles.at (12)->getToggleState());

    clickAndSettle (*headphones.tiles.at (21));
    tick();
    // Slot 0 holds the selected headphones, 21.
    EXPECT_EQ ((juce::int64) processor->getNonParameterValue (0), 21);
    EXPECT_EQ (headphones.getSelectedHeadphonesId(), 21);
    EXPECT_FALSE (spaces.tiles.at (12)->getToggleState());
    EXPECT_FALSE (editor->getPlaybackSystemPanel().isVisible()) << "no playback systems for headphones";

    clickAndSettle (*spaces.tiles.at (12));
    // Entries come from the space click, the headphones click and the second space click. The
    // second-to-last, taken while the headphones were being selected, must be (0, 0), and the last
    // must have no headphones framed.
    ASSERT_GE (framedAtSelection.size(), 3u);
    EXPECT_EQ (framedAtSelection[framedAtSelection.size() - 2], std::make_pair (juce::int64 (0), juce::int64 (0)))
        << "the space's frame went before the headphones were selected";
    EXPECT_EQ (framedAtSelection.back().second, 0) << "the headphones' frame went before the space was selected";
}

TEST_F (EditorWindowTest, TheNewsTabSelectedTwiceMarksTheNewsReadOnce)
{
    writeLibrary (environment);
    open (offline());
    processor->newsUpdated(); // as the start-up pass reports stored news
    tick();
    auto& tabs = editor->getTabs();
    ASSERT_TRUE (tabs.newsTab->isEnabled());
    ASSERT_TRUE (tabs.greenDot->isVisible());

    const auto newsFile = environment.userKind ("News").getChildFile ("News.json");
    // Reads the news file's WasRead property, taking false when it is absent.
    const auto wasRead = [&] { return (bool) juce::JSON::parse (newsFile).getProperty ("WasRead", false); };

    clickAndSettle (*tabs.newsTab);
    EXPECT_TRUE (editor->getNewsView().isVisible());
    EXPECT_FALSE (editor->getSpacesView().isVisible());
    EXPECT_FALSE (tabs.greenDot->isVisible());
    // The first visit hides the dot and writes WasRead.
    EXPECT_TRUE (wasRead());

    // Unread again on disk: a second visit must not write it, the dot being hidden already.
    auto stored = juce::JSON::parse (newsFile);
    stored.getDynamicObject()->setProperty ("WasRead", false);
    newsFile.replaceWithText (juce::JSON::toString (stored));
    clickAndSettle (*tabs.spacesTab);
    EXPECT_TRUE (editor->getSpacesView().isVisible());
    clickAndSettle (*tabs.newsTab);
    // The second visit leaves the file unread.
    EXPECT_FALSE (wasRead());
}

TEST_F (EditorWindowTest, NewsSelectedWithoutNewsToShowFallsBackToSpaces)
{
    writeLibrary (environment);
    open (offline());

    // A state restored with News selected, before any pass has reported news: the tab is off.
    auto* selectedView = processor->hiddenProcessor.privateTreeState.getParameter ("SelectedView");
    ASSERT_NE (selectedView, nullptr);
    selectedView->setValueNotifyingHost (1.0f);
    reopen();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    auto& tabs = editor->getTabs();
    EXPECT_FALSE (tabs.newsTab->isEnabled());
    EXPECT_TRUE (editor->getSpacesView().isVisible());
    EXPECT_FALSE (editor->getNewsView().isVisible());
    EXPECT_TRUE (tabs.spacesTab->getToggleState());
    EXPECT_FALSE (tabs.newsTab->getToggleState());
    // The news tab is disabled, so Spaces shows and the stored choice is set back to 0.
    EXPECT_EQ (selectedView->getValue(), 0.0f) << "the stored view follows";

    // News shown, then gone from the library while their tab is selected.
    processor->newsUpdated();
    tick();
    clickAndSettle (*tabs.newsTab);
    ASSERT_TRUE (editor->getNewsView().isVisible());
    // Removing the news folder and reporting it again while the News tab is selected must return
    // the window to Spaces.
    ASSERT_TRUE (environment.userKind ("News").deleteRecursively());
    processor->newsUpdated();
    tick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_TRUE (editor->getSpacesView().isVisible());
    EXPECT_FALSE (editor->getNewsView().isVisible());
    EXPECT_TRUE (tabs.spacesTab->getToggleState());
}

TEST_F (EditorWindowTest, TheSpinnerAndTheNoInternetIconFollowTheStartUpStatus)
{
    open (offline());
    auto& bar = editor->getTopBar();
    for (const bool busy : { true, false })
    {
        // The spinner follows startUpBusy and the icon follows offline, set here as opposites, so
        // exactly one shows in each pass.
        flags().startUpBusy = busy;
        flags().offline = ! busy;
        flags().onlineStateChanged = true;
        tick();
        EXPECT_EQ (bar.spinner.isVisible(), busy);
        EXPECT_EQ (bar.noInternetIcon.isVisible(), ! busy);
    }

    // Where the top bar puts it, and in front of the dialogs' backdrops.
    auto& icon = bar.noInternetIcon;
    // In editor coordinates the icon sits at (926, 5), the same point the bar test expects inside
    // the bar.
    EXPECT_EQ (editor->getLocalArea (&icon, icon.getLocalBounds()).getTopLeft(), juce::Point<int> (926, 5));
    // The login page, error dialog and first-run pages are opened with the pages in front, and a
    // hit test at the icon's centre must still find the icon.
    editor->getLoginPage().setVisible (true);
    editor->getErrorDialog().show ("A title", "A message");
    editor->getOnBoardingView().start();
    editor->getOnBoardingView().toFront (false);
    const auto centre = editor->getLocalArea (&icon, icon.getLocalBounds()).getCentre();
    editor->setVisible (true); // as a host shows it: the hit search starts at a visible window
    EXPECT_EQ (editor->getComponentAt (centre), &icon);
}

TEST_F (EditorWindowTest, TheFirstRunPagesSwitchTheViewTabs)
{
    open (offline());
    auto& pages = editor->getOnBoardingView();
    pages.start();
    // Page 3 switches the browser to headphones, and page 4 back to spaces. The loop runs after
    // each so the switch takes effect.
    pages.showPage (3);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_TRUE (editor->getHeadphonesView().isVisible());
    EXPECT_FALSE (editor->getSpacesView().isVisible());

    pages.showPage (4);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_TRUE (editor->getSpacesView().isVisible());
    EXPECT_FALSE (editor->getHeadphonesView().isVisible());
}
