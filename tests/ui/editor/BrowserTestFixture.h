#pragma once

#include "BrowserFixtures.h"
#include "EditorViewFixtures.h"

#include "content/VeldhallDCParserDownloader.h"
#include "ui/editor/PreviewDialog.h"
#include "ui/editor/SpaceBigImgView.h"
#include "ui/editor/SpacesViewManager.h"
#include "ui/toolkit/VeldhallLookAndFeel.h"

#include <memory>
#include <type_traits>

namespace browserfixtures
{
/** One browser in a panel of the editor's size, driving a big image view and a preview dialog
    as the editor wires them, over the small library above. Only the spaces browser gets a
    download manager (it shows download progress); the headphones browser is given none, as in
    the editor.

    Thread contract: the test's thread. */
template <typename Browser>
struct BrowserTest : editorfixtures::ViewTest
{
    BrowserTest()
    {
        bigImage.setBounds (0, 32, 1096, 360);
        bigImage.constructor();
        preview.setSize (1096, 632);
        preview.constructor();
        preview.setVisible (false);

        panel.setLookAndFeel (&lookAndFeel);
        browser.setBounds (0, 0, 592, 217);
        browser.constructor (&fixture.library, downloader);
        panel.addAndMakeVisible (browser);
        browser.createTiles (&clicks);
        browser.bigImageView = &bigImage;
        browser.previewDialog = &preview;
    }

    ~BrowserTest() override { panel.setLookAndFeel (nullptr); }

    void choose (int filterId, int sortId, bool descending = false)
    {
        browser.filterBox.setSelectedId (filterId, juce::sendNotificationSync);
        browser.sortBox.setSelectedId (sortId, juce::sendNotificationSync);
        browser.sortDirectionButton.setToggleState (descending, juce::sendNotificationSync);
    }

    static std::shared_ptr<VeldhallDCParserDownloader> makeDownloader (BrowserLibrary& library)
    {
        if constexpr (! std::is_same_v<Browser, SpacesViewManager>)
            return nullptr;
        else
            return std::make_shared<VeldhallDCParserDownloader> (
                library.env.userKind ("Spaces").getFullPathName(), library.env.userKind ("Headphones").getFullPathName(),
                library.env.userKind ("Compensations").getFullPathName(),
                library.env.userKind ("BinauralProfiles").getFullPathName(), library.env.userKind ("News").getFullPathName());
    }

    BrowserLibrary fixture;
    testsupport::ScopedEnvironmentVariable tmp { "TMPDIR", fixture.env.temp.child ("tmp").getFullPathName().toStdString() };
    std::shared_ptr<VeldhallDCParserDownloader> downloader = makeDownloader (fixture);
    VeldhallLookAndFeel lookAndFeel;
    RecordingControls controls;
    ClickRecorder clicks;
    SpaceBigImgView bigImage { images };
    PreviewDialog preview { images };
    BrowserPanel panel;
    Browser browser { images, &controls };
};
} // namespace browserfixtures
