#include "ui/editor/UpdateDialog.h"

#include "support/RecordingLinkLauncher.h"
#include "support/TemporaryFolder.h"
#include "ui/toolkit/VeldhallLookAndFeel.h"

#include "EditorViewFixtures.h"

using namespace editorfixtures;

namespace
{
const juce::String pageLink { "https://go.arnvek.com/al-update" };

struct UpdateDialogTest : ViewTest
{
    std::unique_ptr<UpdateDialog> makeDialog (PersistanceSettingsHandler* settingsToUse)
    {
        auto dialog = std::make_unique<UpdateDialog> (images, settingsToUse);
        dialog->setLookAndFeel (&lookAndFeel);
        dialog->setBounds (0, 0, 1096, 632);
        dialog->setBackgroundColour (juce::Colour (0xd4707070));
        dialog->constructor();
        return dialog;
    }

    /** What the processor and the editor do with an answer of the update check. */
    static bool answer (UpdateDialog& dialog, PersistanceSettingsHandler* settingsToUse, const juce::String& version)
    {
        if (settingsToUse != nullptr)
            settingsToUse->storeSoftwareUpdate (version, pageLink);
        dialog.setNewVersionInfo (VersionNumber (version), pageLink);
        const auto show = dialog.refreshState();
        dialog.setVisible (show);
        return show;
    }

    /** Which of Download, Close, Skip and the offered version show. */
    static std::string widgets (const UpdateDialog& dialog)
    {
        std::string s;
        s += dialog.downloadButton.isVisible() ? "D" : "-";
        s += dialog.closeButton.isVisible() ? "C" : "-";
        s += dialog.skipButton.isVisible() ? "S" : "-";
        s += dialog.newCaption.isVisible() && dialog.newValue.isVisible() ? "V" : "-";
        return s;
    }

    testsupport::TemporaryFolder folder;
    PersistanceSettingsHandler settings { folder.child ("Settings.json") };
    VeldhallLookAndFeel lookAndFeel;
};
}

TEST_F (UpdateDialogTest, ShowsAnOfferByVersionSkipAndManualCheck)
{
    struct Step
    {
        const char* offered;
        bool manual;
        bool shown;
        const char* title;
        std::string widgets;
    };
    struct Case
    {
        const char* name;
        bool withSettings;
        bool skipped; // 1.0.2 was skipped before
        std::vector<Step> steps;
    };
    const char* latest = "You have the latest version.";
    const char* offer = "NEW VERSION AVAILABLE!";
    const Case cases[] = {
        { "equal, manual", true, false, { { "1.0.1", true, true, latest, "-C--" } } },
        { "equal, not manual", true, false, { { "1.0.1", false, false, latest, "-C--" } } },
        { "newer", true, false, { { "1.0.2", false, true, offer, "DCSV" } } },
        { "newer, skipped", true, true, { { "1.0.2", false, false, offer, "DCSV" }, { "1.0.2", true, true, offer, "DCSV" }, { "1.0.3", false, true, offer, "DCSV" } } },
        { "manual check holds for one answer", true, false, { { "1.0.1", true, true, latest, "-C--" }, { "1.0.1", false, false, latest, "-C--" } } },
        { "no settings handler", false, false, { { "1.0.2", false, true, offer, "DCSV" }, { "1.0.1", false, false, latest, "-C--" } } },
    };
    for (const auto& c : cases)
    {
        testsupport::TemporaryFolder caseFolder;
        PersistanceSettingsHandler caseSettings { caseFolder.child ("Settings.json") };
        if (c.skipped)
        {
            caseSettings.storeSoftwareUpdate ("1.0.2", pageLink);
            caseSettings.setNewUpdateSkipThisVersion (true);
        }
        auto* settingsToUse = c.withSettings ? &caseSettings : nullptr;
        auto dialog = makeDialog (settingsToUse);
        for (const auto& step : c.steps)
        {
            if (step.manual)
                dialog->markManualCheck();
            EXPECT_EQ (answer (*dialog, settingsToUse, step.offered), step.shown) << c.name << ", " << step.offered;
            EXPECT_EQ (dialog->title.getText(), step.title) << c.name << ", " << step.offered;
            EXPECT_EQ (widgets (*dialog), step.widgets) << c.name << ", " << step.offered;
            if (! dialog->isLatest())
            {
                EXPECT_EQ (dialog->newValue.getText(), step.offered) << c.name;
            }
        }
        dialog->setLookAndFeel (nullptr);
    }
}

TEST_F (UpdateDialogTest, SkipStoresTheMarkInTheSettingsFileAndCloseOnlyHides)
{
    auto dialog = makeDialog (&settings);
    ASSERT_TRUE (answer (*dialog, &settings, "1.0.2"));
    writePng (*dialog, "update-new-version");

    click (dialog->closeButton);
    EXPECT_FALSE (dialog->isVisible());
    EXPECT_FALSE (settings.getNewUpdateSkipThisVersion());

    dialog->setVisible (true);
    click (dialog->skipButton);
    EXPECT_FALSE (dialog->isVisible());
    PersistanceSettingsHandler reread { folder.child ("Settings.json") };
    reread.load();
    EXPECT_TRUE (reread.getNewUpdateSkipThisVersion());
    EXPECT_EQ (reread.getNewUpdateVersion(), "1.0.2");

    // Without a settings handler Skip only hides.
    auto bare = makeDialog (nullptr);
    ASSERT_TRUE (answer (*bare, nullptr, "1.0.2"));
    click (bare->skipButton);
    EXPECT_FALSE (bare->isVisible());
    EXPECT_TRUE (bare->refreshState());

    dialog->markManualCheck();
    answer (*dialog, &settings, "1.0.1");
    writePng (*dialog, "update-latest");
    dialog->setLookAndFeel (nullptr);
    bare->setLookAndFeel (nullptr);
}

TEST_F (UpdateDialogTest, DownloadOpensOnlyHttpsLinksAndStaysOpen)
{
    const std::pair<const char*, bool> cases[] = {
        { "https://go.arnvek.com/al-update", true },
        { "http://x", false },
        { "file:///etc/passwd", false },
        { "javascript:alert(1)", false },
        { "https://example.com/a b", false },
        { "", false },
    };
    auto dialog = makeDialog (&settings);
    for (const auto& [link, arrives] : cases)
    {
        testsupport::RecordingLinkLauncher launcher;
        dialog->setNewVersionInfo (VersionNumber ("1.0.2"), link);
        dialog->setVisible (dialog->refreshState());
        click (dialog->downloadButton);
        EXPECT_EQ (launcher.links, arrives ? std::vector<juce::String> { link } : std::vector<juce::String> {}) << link;
        EXPECT_TRUE (dialog->isVisible()) << link;
    }
    dialog->setLookAndFeel (nullptr);
}
