/*
 * Builds the tagged link button and replaces its click, so that a non-empty URL goes to the
 * platform link launcher.
 */
#include "ui/toolkit/AKHyperlinkButtonWithgTag.h"

#include "platform/PlatformServices.h"

AKHyperlinkButtonWithgTag::AKHyperlinkButtonWithgTag (int tagToUse)
    : AKControlBase (tagToUse)
{
}

AKHyperlinkButtonWithgTag::AKHyperlinkButtonWithgTag (int tagToUse, const juce::String& linkText, const juce::URL& linkURL)
    : juce::HyperlinkButton (linkText, linkURL), AKControlBase (tagToUse)
{
}

AKHyperlinkButtonWithgTag::~AKHyperlinkButtonWithgTag() = default;

void AKHyperlinkButtonWithgTag::clicked()
{
    // Never the framework's click: see the class comment.
    const auto link = getURL().toString (true);
    if (link.isNotEmpty())
        PlatformServices::openWebLink (link);
}
