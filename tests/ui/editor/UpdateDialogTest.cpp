/*
 * Tests the update dialog through helpers that follow the editor's sequence. makeDialog sets the
 * look and feel, bounds and background before calling constructor(). answer stores the offer in
 * the settings handler when there is one, passes it to setNewVersionInfo, and shows the dialog
 * only if refreshState says so. widgets encodes which of Download, Close, Skip and the version
 * show as a four-letter string. The tests cover offers by version, skip and manual check, skip
 * persistence, the title staying clear of the frame's logo at two scales, and which links Download
 * passes on.
 */
#include "ui/editor/UpdateDialog.h"

#include "support/RecordingLinkLauncher.h"
#include "support/TemporaryFolder.h"
#include "ui/toolkit/VeldhallLookAndFeel.h"

#include "EditorViewFixtures.h"

using namespace editorfixtures;

namespace
{
// Every answer in this file uses this one download page.
const juce::String pageLink { "https://go.arnvek.com/al-update" };

struct UpdateDialogTest : ViewTest
{
    // constructor() runs last, after the look and feel and bounds are in place. Each test sets the
    // look and feel back to nullptr before the dialog is destroyed.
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
        // With no handler, nothing is stored, and the dialog learns of the offer only through
        // setNewVersionInfo.
        if (settingsToUse != nullptr)
            settingsToUse->storeSoftwareUpdate (version, pageLink);
        dialog.setNewVersionInfo (VersionNumber (version), pageLink);
        // The result of refreshState alone decides visibility, and the tests compare it with the
        // expected shown flag.
        const auto show = dialog.refreshState();
        dialog.setVisible (show);
        return show;
    }

    /** Which of Download, Close, Skip and the offered version show. */
    static std::string widgets (const UpdateDialog& dialog)
    {
        // For example, "DCSV" means the offer screen with all four parts, and "-C--" means only
        // Close shows, as on the latest-version screen.
        std::string s;
        s += dialog.downloadButton.isVisible() ? "D" : "-";
        s += dialog.closeButton.isVisible() ? "C" : "-";
        s += dialog.skipButton.isVisible() ? "S" : "-";
        // V needs both the caption and the value to be visible.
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
    // The case names treat 1.0.1 as equal to the running version and 1.0.2 and 1.0.3 as newer. In
    // "newer, skipped", the skipped 1.0.2 stays hidden, shows once a manual check asks for it, and
    // 1.0.3 shows because it differs from the skipped version. A manual mark covers only the next
    // answer, so the second equal answer stays hidden.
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
        // Each case gets its own folder and settings file, so a skip mark from one case cannot
        // reach the next.
        testsupport::TemporaryFolder caseFolder;
        PersistanceSettingsHandler caseSettings { caseFolder.child ("Settings.json") };
        if (c.skipped)
        {
            // The offer is stored before the skip mark, and both are written before the dialog is
            // created.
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
            // The offered version is only checked on the offer screen.
            if (! dialog->isLatest())
            {
                EXPECT_EQ (dialog->newValue.getText(), step.offered) << c.name;
            }
        }
        // The look and feel is cleared before the dialog goes out of scope at the end of the
        // iteration.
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
    // Close hides the dialog but leaves the skip mark unset.
    EXPECT_FALSE (settings.getNewUpdateSkipThisVersion());

    dialog->setVisible (true);
    click (dialog->skipButton);
    EXPECT_FALSE (dialog->isVisible());
    // A second handler on the same file, loaded from disk, shows that Skip wrote the mark and
    // version to the file, not only to memory.
    PersistanceSettingsHandler reread { folder.child ("Settings.json") };
    reread.load();
    EXPECT_TRUE (reread.getNewUpdateSkipThisVersion());
    EXPECT_EQ (reread.getNewUpdateVersion(), "1.0.2");

    // Without a settings handler Skip only hides.
    auto bare = makeDialog (nullptr);
    ASSERT_TRUE (answer (*bare, nullptr, "1.0.2"));
    click (bare->skipButton);
    EXPECT_FALSE (bare->isVisible());
    // Nothing was stored, so refreshState would show the same offer again.
    EXPECT_TRUE (bare->refreshState());

    // A manual check followed by an equal version gives the latest-version screen for the second
    // image.
    dialog->markManualCheck();
    answer (*dialog, &settings, "1.0.1");
    writePng (*dialog, "update-latest");
    dialog->setLookAndFeel (nullptr);
    bare->setLookAndFeel (nullptr);
}

TEST_F (UpdateDialogTest, TheTitleIsDrawnClearOfTheFramesLogoAtScalesOneAndTwo)
{
    auto dialog = makeDialog (&settings);
    const auto accent = juce::Colour (0xff96be0d);
    for (const bool latest : { false, true })
    {
        dialog->setLatest (latest);
        for (const float scale : { 1.0f, 2.0f })
        {
            const auto name = juce::String ("update-dialog-") + (latest ? "latest" : "offer") + "-scale-" + juce::String ((int) scale);
            SCOPED_TRACE (name);
            // The snapshot is taken at the given scale, so the pixel coordinates below are scaled
            // too.
            const auto picture = dialog->createComponentSnapshot (dialog->getLocalBounds(), true, scale);
            expectShowsItsTree (*dialog, picture, name, scale);

            // The logo: the frame's accent-green pixels below the bar along its top edge.
            auto& frame = dialog->frame;
            // The frame is painted alone into its own scaled image, so the logo search sees none
            // of the dialog's other children.
            juce::Image frameAlone (juce::Image::ARGB, (int) ((float) frame.getWidth() * scale), (int) ((float) frame.getHeight() * scale), true);
            {
                juce::Graphics g (frameAlone);
                g.addTransform (juce::AffineTransform::scale (scale));
                frame.paint (g);
            }
            juce::Rectangle<int> logo;
            // Rows above 6 * scale are skipped. Opaque pixels within 40 of the accent's green and
            // red are merged into one bounding box.
            for (int y = (int) (6.0f * scale); y < frameAlone.getHeight(); ++y)
                for (int x = 0; x < frameAlone.getWidth(); ++x)
                    if (const auto c = frameAlone.getPixelAt (x, y); c.getAlpha() > 128 && std::abs (c.getGreen() - accent.getGreen()) < 40
                                                                     && std::abs (c.getRed() - accent.getRed()) < 40)
                        logo = logo.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : logo.getUnion ({ x, y, 1, 1 });
            ASSERT_FALSE (logo.isEmpty());
            // Moves the box from frame coordinates to dialog coordinates at the same scale.
            logo += (frame.getPosition().toFloat() * scale).toInt();

            // The title's pixels: what changes when the title is not drawn.
            dialog->title.setVisible (false);
            const auto withoutTitle = dialog->createComponentSnapshot (dialog->getLocalBounds(), true, scale);
            dialog->title.setVisible (true);
            int titlePixels = 0, insideLogo = 0;
            for (int y = 0; y < picture.getHeight(); ++y)
                for (int x = 0; x < picture.getWidth(); ++x)
                    if (picture.getPixelAt (x, y) != withoutTitle.getPixelAt (x, y))
                    {
                        ++titlePixels;
                        insideLogo += logo.contains (x, y) ? 1 : 0;
                    }
            // At least 50 pixels at scale 1 and 100 at scale 2.
            EXPECT_GT (titlePixels, 50 * (int) scale);
            EXPECT_EQ (insideLogo, 0) << "logo at " << logo.toString();

            const auto file = pngFolder().getChildFile (name + ".png");
            // The file is deleted first because juce::FileOutputStream appends to an existing
            // file.
            file.deleteFile();
            juce::FileOutputStream stream (file);
            EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (picture, stream));
        }
    }
    dialog->setLookAndFeel (nullptr);
}

TEST_F (UpdateDialogTest, DownloadOpensOnlyHttpsLinksAndStaysOpen)
{
    // Only the first link may reach the launcher. The others vary the scheme, contain a space, or
    // are empty.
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
        // A new launcher for each case, so its list holds only this case's clicks.
        testsupport::RecordingLinkLauncher launcher;
        dialog->setNewVersionInfo (VersionNumber ("1.0.2"), link);
        // The dialog is shown through refreshState before the click, as the editor would show it.
        dialog->setVisible (dialog->refreshState());
        click (dialog->downloadButton);
        EXPECT_EQ (launcher.links, arrives ? std::vector<juce::String> { link } : std::vector<juce::String> {}) << link;
        // The dialog stays open after Download whether or not the link was passed on.
        EXPECT_TRUE (dialog->isVisible()) << link;
    }
    dialog->setLookAndFeel (nullptr);
}
