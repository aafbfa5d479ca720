/*
 * Tests the dialog that previews one content item before it is downloaded. The fixture builds the
 * dialog at the editor's size, hides it, and counts calls of its download and cancel callbacks.
 * fill sets every text and the picture, then calls setItem, which the tests expect to show the
 * dialog with either the download button or the downloading button and its progress ring. The
 * tests check which buttons show in each state, that progress for another id is ignored and
 * out-of-range values are clamped, that close only hides the dialog, and how the item id and kind
 * follow the variant passed in.
 */
#include "ui/editor/PreviewDialog.h"

#include "EditorViewFixtures.h"

using namespace editorfixtures;

namespace
{
struct PreviewDialogTest : ViewTest
{
    PreviewDialogTest()
    {
        dialog.setSize (1096, 632);
        // constructor() runs after setSize, so the parts are laid out at 1096 by 632.
        // setVisible(false) then starts each test hidden, so the visibility checks measure only
        // what setItem does.
        dialog.constructor();
        dialog.setVisible (false);
        // The callbacks only count calls, so a test can tell from the counters whether a click
        // reached its action.
        dialog.onDownload = [this] { ++downloads; };
        dialog.onCancelDownload = [this] { ++cancels; };
    }

    void fill (const SpaceContentDescription& space, bool downloading)
    {
        dialog.setCentralImage (images.getImage ("VELDHALL_Startscreen_jpg"));
        dialog.setDescriptionText ("A large hall with a long, bright reverberation, captured from the conductor's place.");
        dialog.setTitle (space.Name);
        dialog.setCapturedBy ("Studio crew");
        dialog.setCategory ("Live venues");
        // setItem comes last because the test expects it to make the dialog visible, so the texts
        // set above are what shows.
        dialog.setItem (space, downloading);
    }

    static SpaceContentDescription space (juce::int64 id)
    {
        SpaceContentDescription s;
        s.ID = id;
        s.Name = "Concert Hall " + juce::String (id);
        s.DescriptionType = 1;
        return s;
    }

    PreviewDialog dialog { images };
    int downloads = 0, cancels = 0;
};
}

TEST_F (PreviewDialogTest, AnItemWhoseDownloadRunsOpensDownloadingWithTheRing)
{
    fill (space (12), false);
    EXPECT_TRUE (dialog.isVisible());
    EXPECT_TRUE (dialog.downloadButton.isVisible());
    EXPECT_FALSE (dialog.downloadingButton.isVisible());
    EXPECT_FALSE (dialog.progressIndicator.isVisible());
    EXPECT_EQ (dialog.category.getText(), "Category: Live venues");
    EXPECT_EQ (dialog.capturedBy.getText(), "Captured by: Studio crew");
    writePng (dialog, "preview-offering");

    fill (space (13), true);
    EXPECT_EQ (dialog.currentItemId, 13);
    EXPECT_EQ (dialog.currentItemKind, eDCSpace);
    EXPECT_FALSE (dialog.downloadButton.isVisible());
    EXPECT_TRUE (dialog.downloadingButton.isVisible());
    EXPECT_TRUE (dialog.progressIndicator.isVisible());
    // While downloading, the downloading button takes the first slot in buttonCentres and close
    // takes the second.
    EXPECT_EQ (dialog.downloadingButton.getBounds().getCentre(), dialog.buttonCentres[0]);
    EXPECT_EQ (dialog.closeButton.getBounds().getCentre(), dialog.buttonCentres[1]);
    // The id 13 matches the item shown, so the progress applies and the written picture shows the
    // ring 40 percent filled.
    dialog.setDownloadProgress (0.4f, 13);
    writePng (dialog, "preview-downloading");
}

TEST_F (PreviewDialogTest, ProgressForAnotherItemIsIgnoredAndForIdZeroApplied)
{
    fill (space (13), true);
    struct Step
    {
        float progress;
        juce::int64 id;
        float expected;
    };
    // Each step is progress, id and expected ring value. Id 14 is not the shown 13 and leaves 0.5
    // in place, while id 0 applies to whatever is shown. The value 1.7 is clamped to 1.0, and -0.2
    // is clamped to 0.0.
    const Step steps[] = { { 0.5f, 13, 0.5f }, { 0.9f, 14, 0.5f }, { 0.7f, 0, 0.7f }, { 1.7f, 13, 1.0f }, { -0.2f, 0, 0.0f } };
    for (const auto& s : steps)
    {
        dialog.setDownloadProgress (s.progress, s.id);
        EXPECT_EQ (dialog.progressIndicator.getProgress(), s.expected) << s.progress << " for " << s.id;
    }
}

TEST_F (PreviewDialogTest, ButtonsCallTheirActionsAndCloseLeavesTheStateAlone)
{
    fill (space (13), false);
    click (dialog.downloadButton);
    EXPECT_EQ (downloads, 1);
    dialog.setDownloading (true); // as the editor does once the download started

    click (dialog.downloadingButton);
    EXPECT_EQ (cancels, 1);
    dialog.setDownloading (false);
    EXPECT_TRUE (dialog.downloadButton.isVisible());

    dialog.setDownloading (true);
    // Close hides the dialog, but the checks below expect no cancel call, no change of the item id
    // and the downloading state still in place.
    click (dialog.closeButton);
    EXPECT_FALSE (dialog.isVisible());
    EXPECT_EQ (cancels, 1);
    EXPECT_EQ (dialog.currentItemId, 13);
    EXPECT_TRUE (dialog.downloadingButton.isVisible());
    EXPECT_TRUE (dialog.progressIndicator.isVisible());
}

TEST_F (PreviewDialogTest, TheItemIdFollowsTheKindsThatCarryOne)
{
    HeadphonesContentDescription headphones;
    headphones.ID = 77;
    NewsDescription news;
    news.ID = 5;

    struct Case
    {
        ContentDescriptionVariant item;
        juce::int64 id;
        int kind;
    };
    // All cases share one dialog and run in order, so the expected id of each case depends on the
    // one before it. The empty variant sets the id to -1 and the kind to eDCNone.
    const Case cases[] = {
        { space (3), 3, eDCSpace },
        { headphones, 77, eDCHeadphones },
        { news, 77, eDCNews }, // no ID of its own here: the last one stays
        { ContentDescriptionVariant {}, -1, eDCNone },
    };
    for (const auto& c : cases)
    {
        dialog.setItem (c.item, false);
        EXPECT_EQ (dialog.currentItemId, c.id) << c.kind;
        EXPECT_EQ (dialog.currentItemKind, c.kind);
    }
}

TEST_F (PreviewDialogTest, AnEmptyPictureKeepsTheFramesAtTheTopAndBottomOfTheArea)
{
    // With a null picture, the image component keeps its width of 504. Its 24-pixel frames stay at
    // the top and bottom of a 216-high area, so the bottom frame starts at 216 - 24 = 192.
    dialog.setCentralImage (nullptr);
    EXPECT_EQ (dialog.centralImage.picture.getBackgroundImage(), nullptr);
    EXPECT_EQ (dialog.centralImage.getBounds().getWidth(), 504);
    EXPECT_EQ (dialog.centralImage.topFrame.getBounds(), juce::Rectangle<int> (0, 0, 504, 24));
    EXPECT_EQ (dialog.centralImage.bottomFrame.getBounds(), juce::Rectangle<int> (0, 216 - 24, 504, 24));
    // A minimum horizontal scale of 1.0 means the description text is never squeezed to fit.
    EXPECT_EQ (dialog.descriptionText.getMinimumHorizontalScale(), 1.0f);
}
