/*
 * Checks the on-boarding view. Six pages, each with a picture and the centre of its button bar,
 * are added before constructor(). start() shows the view at page 0, Next and Back step through the
 * pages, and Skip and Finish hide it. onPageChanged reports each page shown into pagesShown.
 * buttons() turns the visibility of the four buttons into a four-letter string, so a single
 * compare checks them all.
 */
#include "ui/editor/AKOnBoardingView.h"

#include "EditorViewFixtures.h"

using namespace editorfixtures;

namespace
{
struct OnBoardingTest : ViewTest
{
    OnBoardingTest()
    {
        view.setBounds (0, 0, 1096, 632);
        // These are the button bar centres by page index; pages 2 and 3 share one. The first and
        // last entries are the values the tests later expect after start() and after five Nexts.
        const juce::Point<int> centres[] = { { 121, 347 }, { 208, 283 }, { 208, 326 }, { 208, 326 }, { 208, 363 }, { 208, 209 } };
        // Picture names count from 1 while page indices count from 0, so page i shows Image_(i+1).
        for (unsigned short i = 0; i < 6; ++i)
            view.addPage (i, { images.getImage ("Image_" + juce::String (i + 1) + "_png"), centres[i] });
        view.constructor();
        // The view is hidden here so the tests can see start() make it visible.
        view.setVisible (false);
        view.onPageChanged = [this] (unsigned short page) { pagesShown.push_back (page); };
    }

    /** Which of Back, Next, Skip, Finish show. */
    std::string buttons() const
    {
        std::string s;
        s += view.backButton.isVisible() ? "B" : "-";
        s += view.nextButton.isVisible() ? "N" : "-";
        s += view.skipButton.isVisible() ? "S" : "-";
        s += view.finishButton.isVisible() ? "F" : "-";
        return s;
    }

    AKOnBoardingView view { images };
    std::vector<unsigned short> pagesShown;
};
}

TEST_F (OnBoardingTest, FirstPageOffersNextAndSkipAndFiveNextsReachFinishAtNextsPlace)
{
    view.start();
    EXPECT_TRUE (view.isVisible());
    // On the first page only Next and Skip show.
    EXPECT_EQ (buttons(), "-NS-");
    EXPECT_EQ (view.buttonBar.getBounds().getCentre(), juce::Point<int> (121, 347));
    writePng (view, "onboarding-first-page");

    // This is Next's place in the view's coordinates, taken before paging. After five clicks
    // Finish has Next's bounds within the bar, but the bar itself has moved.
    const auto nextPlace = boundsIn (view.nextButton, view);
    for (int i = 0; i < 5; ++i)
        click (view.nextButton);

    EXPECT_EQ (view.getCurrentPage(), 5);
    EXPECT_EQ (buttons(), "B--F");
    EXPECT_EQ (view.finishButton.getBounds(), view.nextButton.getBounds());
    EXPECT_EQ (view.buttonBar.getBounds().getCentre(), juce::Point<int> (208, 209));
    // There is one entry for each page, including page 0 reported by start().
    EXPECT_EQ (pagesShown, (std::vector<unsigned short> { 0, 1, 2, 3, 4, 5 }));
    EXPECT_NE (boundsIn (view.finishButton, view), nextPlace); // the bar moved with the page
    writePng (view, "onboarding-last-page");

    click (view.finishButton);
    EXPECT_FALSE (view.isVisible());
}

TEST_F (OnBoardingTest, BackStepsAndSkipHidesAndANewStartBeginsAtTheFirstPage)
{
    view.start();
    click (view.nextButton);
    click (view.nextButton);
    click (view.backButton);
    EXPECT_EQ (view.getCurrentPage(), 1);
    // After 0 to 1 to 2 and back to 1, a middle page shows every button except Finish.
    EXPECT_EQ (buttons(), "BNS-");

    click (view.skipButton);
    EXPECT_FALSE (view.isVisible());

    pagesShown.clear();
    view.start();
    EXPECT_EQ (view.getCurrentPage(), 0);
    // A new start reports only page 0, not the page that was showing when the view was skipped.
    EXPECT_EQ (pagesShown, (std::vector<unsigned short> { 0 }));
}

TEST_F (OnBoardingTest, AnIndexEnteredTwiceKeepsTheFirstPageAndAPageWithoutPictureStillShows)
{
    // Index 0 is given again with another picture and centre. The count, the picture and the bar
    // centre checked below show that the first entry for the index is kept.
    view.addPage (0, { images.getImage ("Image_6_png"), { 1, 1 } });
    view.addPage (7, { nullptr, { 300, 300 } });
    // Indices need not be consecutive: 0 to 5 plus 7 make seven pages.
    EXPECT_EQ (view.getNumPages(), 7u);

    view.showPage (0);
    ASSERT_NE (view.getBackgroundImage(), nullptr);
    EXPECT_EQ (view.getBackgroundImage()->getBitmaps(), images.getImage ("Image_1_png")->getBitmaps());
    EXPECT_EQ (view.buttonBar.getBounds().getCentre(), juce::Point<int> (121, 347));

    view.showPage (7);
    EXPECT_EQ (view.getCurrentPage(), 7);
    EXPECT_EQ (view.getBackgroundImage(), nullptr);
    // Page 7 is the highest index, so it shows the last page's buttons even though it has no
    // picture.
    EXPECT_EQ (buttons(), "B--F");

    view.showPage (42); // no such page: nothing changes
    EXPECT_EQ (view.getCurrentPage(), 7);
    // Only the two pages actually shown were reported; the unknown index 42 added nothing.
    EXPECT_EQ (pagesShown, (std::vector<unsigned short> { 0, 7 }));
}
