/*
 * Tests the error dialog, which show() fills with a title and a message and makes visible, and
 * whose OK button hides it and runs onOk. One test checks that a second show replaces both texts
 * and places OK at the right end of its button strip. The other checks that a callback which
 * clears itself runs once and that a later OK only hides the dialog.
 */
#include "ui/editor/SomeErrorDialog.h"

#include "EditorViewFixtures.h"

using namespace editorfixtures;

namespace
{
struct ErrorDialogTest : ViewTest
{
    ErrorDialogTest()
    {
        dialog.setSize (1096, 632);
        dialog.constructor();
        dialog.setVisible (false);
    }

    SomeErrorDialog dialog { images };
};
}

TEST_F (ErrorDialogTest, ASecondShowReplacesBothTextsAndStaysVisibleWithOkAtTheRightEndOfItsStrip)
{
    dialog.show ("Problem with content download", "There was problem downloading some content: \nRoom A.");
    // This call comes while the dialog is still visible from the first one, and only its texts may
    // remain.
    dialog.show ("Could not download the content", "Downloader for this task already exists!");

    EXPECT_TRUE (dialog.isVisible());
    EXPECT_EQ (dialog.titleLabel.getText(), "Could not download the content");
    EXPECT_EQ (dialog.messageLabel.getText(), "Downloader for this task already exists!");
    EXPECT_TRUE (dialog.okButton.isVisible());
    EXPECT_EQ (dialog.okButton.getRight(), dialog.buttonStrip.getRight());
    EXPECT_EQ (dialog.okButton.getY(), dialog.buttonStrip.getY());
    EXPECT_EQ (dialog.okButton.getWidth(), 140); // its own width: the button picture's
    writePng (dialog, "error-dialog");
}

TEST_F (ErrorDialogTest, AnOkCallbackThatClearsItselfRunsOnceAndALaterOkOnlyHides)
{
    int calls = 0;
    // The callback sets onOk to null while it is running. The click must survive this, hide the
    // dialog and leave onOk empty.
    dialog.onOk = [&] {
        // As the download-failure report's callback does: it drops itself while it runs.
        dialog.onOk = nullptr;
        ++calls;
    };
    dialog.show ("Problem with content download", "x");
    click (dialog.okButton);
    EXPECT_EQ (calls, 1);
    EXPECT_FALSE (dialog.isVisible());
    EXPECT_FALSE ((bool) dialog.onOk);

    dialog.show ("Could not download the content", "y");
    // With onOk empty, OK only hides the dialog, so the call count stays at 1.
    click (dialog.okButton);
    EXPECT_EQ (calls, 1);
    EXPECT_FALSE (dialog.isVisible());
}
