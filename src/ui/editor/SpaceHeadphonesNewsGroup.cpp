/*
 * Builds three two-frame toggle tabs from the left, centre and right slices of one strip and
 * registers them with the selector under ids 1 to 3. The selector's changes are forwarded to
 * onViewTabChanged. The measured slice sizes are kept so that resized can place the tabs. The
 * green dot is a hidden child of the News tab, so it moves with that tab.
 */
#include "ui/editor/SpaceHeadphonesNewsGroup.h"

namespace
{
// A missing image, or one without bitmaps, measures (0, 0), which resized then lays out as a
// zero-sized tab.
juce::Point<int> logicalSizeOf (const std::shared_ptr<AKImage>& image)
{
    if (image == nullptr || image->getBitmaps() == nullptr)
        return {};
    return AKImage::getLogicalBitmapSize (*image->getBitmaps());
}
}

SpaceHeadphonesNewsGroup::SpaceHeadphonesNewsGroup (MRImagesContainer& images, AKPluginProcessorBase& processor,
                                                    const ParameterSpecs& privateSpecs, AKControlsListener* listener)
    : selector (processor.hiddenProcessor.privateTreeState, privateSpecs.idAt (0))
{
    setBackgroundColour (juce::Colour (0x00000000));

    const auto left = images.getImage ("Toggle_L_left_slice_png");
    const auto centre = images.getImage ("Toggle_L_center_slice_png");
    const auto right = images.getImage ("Toggle_L_right_slice_png");
    leftSize = logicalSizeOf (left);
    centreSize = logicalSizeOf (centre);

    spacesTab = std::make_shared<AKOnOffButton> (-1, left);
    headphonesTab = std::make_shared<AKOnOffButton> (-1, centre);
    newsTab = std::make_shared<AKOnOffButton> (-1, right);
    tabs = { spacesTab.get(), headphonesTab.get(), newsTab.get() };
    const std::shared_ptr<AKImage> slices[] { left, centre, right };
    const char* texts[] { "Spaces", "Headphones", "News" };
    for (size_t i = 0; i < tabs.size(); ++i)
    {
        tabs[i]->setImage ({ 0, 0 }, slices[i], 2);
        tabs[i]->setButtonTexts (texts[i], texts[i]);
        addAndMakeVisible (*tabs[i]);
    }

    greenDot = std::make_shared<GreenDotIndicator>();
    greenDot->setSize (6, 6);
    greenDot->setCentrePosition (88, 10);
    newsTab->addChildComponent (*greenDot);

    // Spaces starts checked, silently, before any listener is attached.
    spacesTab->setToggleState (true, juce::dontSendNotification);

    selector.addButton (spacesTab, 1);
    selector.addButton (headphonesTab, 2);
    selector.addButton (newsTab, 3);
    if (listener != nullptr)
        selector.addListener (listener);
    selector.onChange = [this] {
        if (onViewTabChanged != nullptr)
            onViewTabChanged (selector.getSelectedId());
    };
}

SpaceHeadphonesNewsGroup::~SpaceHeadphonesNewsGroup()
{
    // Cleared so that a change raised while the members are torn down no longer calls into this
    // half-destroyed group.
    selector.onChange = nullptr;
}

void SpaceHeadphonesNewsGroup::resized()
{
    // Centres the centre slice: with width 300, centre 100 and left 80, x0 is 150 - 50 - 80 = 20
    // and the tabs start at 20, 100 and 200; y centres a half-height frame.
    const int x0 = getWidth() / 2 - centreSize.x / 2 - leftSize.x;
    const int y = getHeight() / 2 - centreSize.y / 4;
    spacesTab->setBounds (x0, y, leftSize.x, leftSize.y / 2);
    headphonesTab->setBounds (x0 + leftSize.x, y, centreSize.x, centreSize.y / 2);
    // The News tab takes the left slice's size.
    newsTab->setBounds (x0 + leftSize.x + centreSize.x, y, leftSize.x, leftSize.y / 2);
}
