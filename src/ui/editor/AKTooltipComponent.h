#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    The tooltip line: a black strip in which the tooltip of the control under the mouse is
    written, in place of a pop-up. It polls on the tooltip window's own timer (123 ms) and
    writes only when the hovered component or its tip changed, so with tooltips disabled and
    enabled again the line stays empty until the mouse moves on to something else.

    Thread contract: message thread only.
*/
class AKTooltipComponent : public juce::TooltipWindow
{
public:
    /** Without a parent window: the editor places the line in its bottom strip. */
    AKTooltipComponent();
    ~AKTooltipComponent() override;

    /** Disabling empties the line; while disabled the line is never written. */
    void setTooltipsDisabled (bool disabled);
    bool areTooltipsDisabled() const noexcept { return tooltipsDisabled; }

    /** One poll with the given component under the mouse (null: none). The timer passes the
        main mouse source's; a component of another top-level window than the line's leaves
        the line as it is. */
    void pollComponentUnderMouse (juce::Component* componentUnderMouse);

    /** The text the line shows. */
    juce::String getText() const { return label.getText(); }

    void paint (juce::Graphics& g) override;
    void resized() override;
    /** The component's tooltip when it is a tooltip client not blocked by a modal component;
        empty otherwise. */
    juce::String getTipFor (juce::Component& component) override;
    /** The scale of the last component under the mouse, else the desktop's. */
    float getDesktopScaleFactor() const override;

    juce::Label label;

private:
    void timerCallback() override;
    /** The line is part of the window: entering it must not hide it, as it would a pop-up tip. */
    void mouseEnter (const juce::MouseEvent& event) override;

    bool tooltipsDisabled = false;
    juce::String lastTip;
    juce::WeakReference<juce::Component> lastComponent;
    juce::Point<float> lastMousePosition;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AKTooltipComponent)
};
