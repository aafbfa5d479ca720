#pragma once

#include "ui/toolkit/AKControlBase.h"

#include <juce_gui_basics/juce_gui_basics.h>

/**
    A link button that reports its clicks to the editor's AKControlsListener under its tag.

    Its URL, when it has one, opens only through the platform layer's link launcher
    (PlatformServices::openWebLink: plain http and https links, handed to the browser as one
    argument without a shell). The framework's own click would run the system shell with the
    URL in its command line, where a "$(...)" in the link runs.

    Thread contract: message thread only.
*/
class AKHyperlinkButtonWithgTag : public juce::HyperlinkButton, public AKControlBase
{
public:
    explicit AKHyperlinkButtonWithgTag (int tagToUse = -1);
    AKHyperlinkButtonWithgTag (int tagToUse, const juce::String& linkText, const juce::URL& linkURL);
    ~AKHyperlinkButtonWithgTag() override;

protected:
    void clicked() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AKHyperlinkButtonWithgTag)
};
