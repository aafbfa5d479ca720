#pragma once

#include "ui/toolkit/AKComponentWithBackgroundImg.h"
#include "ui/toolkit/AKImage.h"
#include "ui/toolkit/AKKickButton.h"
#include "ui/toolkit/MRImagesContainer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>

/**
    First-run pages: full-window pictures with a small bar of Back, Next, Skip and Finish whose
    place changes from page to page. The page picture is the view's background image.

    Thread contract: message thread only.
*/
class AKOnBoardingView : public AKComponentWithBackgroundImg, public juce::Button::Listener
{
public:
    /** One page: its picture (may be absent) and where the button bar is centred. */
    struct Page
    {
        std::shared_ptr<AKImage> picture;
        juce::Point<int> barCentre;
    };

    explicit AKOnBoardingView (MRImagesContainer& images);
    ~AKOnBoardingView() override;

    /** Builds the button bar; called once the pages are entered. */
    void constructor();

    /** Enters the page unless the index is taken (the page there stays). */
    void addPage (unsigned short index, Page page);
    /** Nothing for an index without a page. */
    void showPage (unsigned short index);
    /** The first page (when there is one), then the view becomes visible. */
    void start();

    void buttonClicked (juce::Button* button) override;

    unsigned short getCurrentPage() const noexcept { return currentPage; }
    size_t getNumPages() const noexcept { return pages.size(); }

    /** Called after every page change with the page shown. */
    std::function<void (unsigned short)> onPageChanged;

    juce::Component buttonBar;
    AKKickButton backButton;
    AKKickButton nextButton;
    AKKickButton skipButton;
    AKKickButton finishButton;

private:
    std::map<unsigned short, Page> pages;
    unsigned short currentPage = 0;
    MRImagesContainer* images;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AKOnBoardingView)
};
