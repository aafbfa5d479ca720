/*
 * Makes the framework's tooltip window into a fixed line. The window's timer polls the component
 * under the main mouse source, and getTipFor reads that component's tip. The label is rewritten
 * only when the hovered component or its tip changed. While tooltips are disabled, polling returns
 * before touching anything.
 */
#include "ui/editor/AKTooltipComponent.h"

AKTooltipComponent::AKTooltipComponent()
    : juce::TooltipWindow (nullptr)
{
    label.setEditable (false, false, false);
    label.setColour (juce::Label::textColourId, juce::Colour (0xffd9d9d9));
    addAndMakeVisible (label);
}

AKTooltipComponent::~AKTooltipComponent() = default;

void AKTooltipComponent::setTooltipsDisabled (bool disabled)
{
    tooltipsDisabled = disabled;
    if (disabled)
        label.setText ({}, juce::dontSendNotification);
}

void AKTooltipComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
}

void AKTooltipComponent::resized()
{
    label.setBounds (getLocalBounds());
}

juce::String AKTooltipComponent::getTipFor (juce::Component& component)
{
    // Components that are not tooltip clients, or that are blocked by a modal one, yield an empty
    // tip.
    if (auto* client = dynamic_cast<juce::TooltipClient*> (&component))
        if (! component.isCurrentlyBlockedByAnotherModalComponent())
            return client->getTooltip();
    return {};
}

float AKTooltipComponent::getDesktopScaleFactor() const
{
    if (auto* component = lastComponent.get())
        return juce::Component::getApproximateScaleFactorForComponent (component);
    return juce::Desktop::getInstance().getGlobalScaleFactor();
}

void AKTooltipComponent::timerCallback()
{
    const auto source = juce::Desktop::getInstance().getMainMouseSource();
    // A touch source counts as nothing hovered, which empties the line once the previous component
    // was different.
    pollComponentUnderMouse (source.isTouch() ? nullptr : source.getComponentUnderMouse());
}

void AKTooltipComponent::pollComponentUnderMouse (juce::Component* componentUnderMouse)
{
    if (tooltipsDisabled)
        return;
    // The other-window check applies only once the line has a parent.
    if (getParentComponent() != nullptr && componentUnderMouse != nullptr
        && componentUnderMouse->getTopLevelComponent() != getTopLevelComponent())
        return;

    const auto tip = componentUnderMouse != nullptr ? getTipFor (*componentUnderMouse) : juce::String();

    auto& desktop = juce::Desktop::getInstance();
    auto position = desktop.getMainMouseSource().getScreenPosition();
    // The screen position is divided by the global scale, so (300, 200) at scale 2 is stored as
    // (150, 100).
    if (const auto scale = desktop.getGlobalScaleFactor(); scale != 1.0f)
        position /= scale;
    lastMousePosition = position;

    const bool changed = tip != lastTip || componentUnderMouse != lastComponent.get();
    lastComponent = componentUnderMouse;
    lastTip = tip;
    if (changed)
        label.setText (tip, juce::dontSendNotification);
}

// Left empty so that entering the line does not hide it.
void AKTooltipComponent::mouseEnter (const juce::MouseEvent&)
{
}
