/*
 * Runs the first-run page sequence. constructor() builds a bar of four image buttons, and addPage
 * stores pages in a map ordered by index. showPage moves the bar, swaps the background picture and
 * chooses which buttons show. start() opens the lowest-indexed page. Next and Back step the
 * current index by one, while Skip and Finish only hide the view.
 */
#include "ui/editor/AKOnBoardingView.h"

AKOnBoardingView::AKOnBoardingView (MRImagesContainer& imagesToUse)
    : backButton (-1, nullptr, 6),
      nextButton (-1, nullptr, 6),
      skipButton (-1, nullptr, 6),
      finishButton (-1, nullptr, 6),
      images (&imagesToUse)
{
}

AKOnBoardingView::~AKOnBoardingView() = default;

void AKOnBoardingView::constructor()
{
    const auto backImage = images->getImage ("Onboarding_btn1_svg");
    const auto nextImage = images->getImage ("Onboarding_btn2_svg");
    const auto skipImage = images->getImage ("Onboarding_btn3_svg");
    // A missing back image gives zero sizes instead of a null dereference. With a 100x60 image the
    // bar is 3*(100+18)=354 wide and 60/6+4=14 high. Back sits at x 2, Next and Finish at 127, and
    // Skip at 2*(125)+2=252.
    const auto bw = backImage != nullptr ? juce::roundToInt (backImage->getWidth()) : 0;
    const auto bh = backImage != nullptr ? juce::roundToInt (backImage->getHeight()) : 0;

    buttonBar.setBounds (0, 0, 3 * (bw + 18), bh / 6 + 4);

    const auto setUp = [this] (AKKickButton& button, std::shared_ptr<AKImage> image, juce::Point<int> topLeft,
                               const juce::String& text) {
        button.setImage (topLeft, std::move (image), 6);
        button.setButtonTexts (text, {});
        button.addListener (this);
        buttonBar.addAndMakeVisible (button);
    };
    setUp (backButton, backImage, { 2, 2 }, "Back");
    for (auto id : { juce::TextButton::textColourOnId, juce::TextButton::textColourOffId })
        backButton.setColour (id, juce::Colour (0xff96be0d));
    setUp (nextButton, nextImage, { bw + 27, 2 }, "Next");
    // Finish shares Next's place and image; showPage makes exactly one of the two visible.
    setUp (finishButton, nextImage, { bw + 27, 2 }, "Finish");
    for (auto* button : { &nextButton, &finishButton })
        for (auto id : { juce::TextButton::textColourOnId, juce::TextButton::textColourOffId })
            button->setColour (id, juce::Colour (0xff000000));
    setUp (skipButton, skipImage, { 2 * (bw + 25) + 2, 2 }, "Skip");

    addAndMakeVisible (buttonBar);
}

void AKOnBoardingView::addPage (unsigned short index, Page page)
{
    // try_emplace leaves an existing page at that index untouched and drops the new one.
    pages.try_emplace (index, std::move (page));
}

void AKOnBoardingView::showPage (unsigned short index)
{
    const auto found = pages.find (index);
    if (found == pages.end())
        return;

    currentPage = index;
    buttonBar.setCentrePosition (found->second.barCentre);
    setBackgroundImage (found->second.picture);

    // First and last follow map order, not index 0, so pages entered at 3, 5 and 9 treat 3 as
    // first.
    const bool first = found == pages.begin();
    const bool last = std::next (found) == pages.end();
    backButton.setVisible (! first);
    nextButton.setVisible (! last);
    skipButton.setVisible (! last);
    finishButton.setVisible (last);

    if (onPageChanged)
        onPageChanged (index);
}

void AKOnBoardingView::start()
{
    if (! pages.empty())
        showPage (pages.begin()->first);
    setVisible (true);
}

void AKOnBoardingView::buttonClicked (juce::Button* button)
{
    if (button == &skipButton || button == &finishButton)
    {
        setVisible (false);
    }
    else if (button == &nextButton)
    {
        currentPage = (unsigned short) (currentPage + 1);
        showPage (currentPage);
    }
    else if (button == &backButton)
    {
        // Back on index 0 does nothing; otherwise it steps down one index.
        if (currentPage == 0)
            return;
        currentPage = (unsigned short) (currentPage - 1);
        showPage (currentPage);
    }
}
