#pragma once

#include "ui/toolkit/AKImage.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/**
    A panel that shows one picture from its top-left corner and takes the picture's size: the
    background of the editor's views and dialogs, and the plain picture components (icons,
    title).

    Thread contract: message thread only.
*/
class AKComponentWithBackgroundImg : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit AKComponentWithBackgroundImg (std::shared_ptr<AKImage> image = nullptr);

    /** Stores the picture; a picture (not null) also gives the panel its size, rounded, keeping
        the panel's position. Repaints in either case. */
    virtual void setBackgroundImage (std::shared_ptr<AKImage> image);

    std::shared_ptr<AKImage> getBackgroundImage() const { return backgroundImage; }

    void paint (juce::Graphics& g) override;

protected:
    std::shared_ptr<AKImage> backgroundImage;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AKComponentWithBackgroundImg)
};
