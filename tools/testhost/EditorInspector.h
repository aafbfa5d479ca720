#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class VeldhallAudioProcessor;

/**
    Drives an open editor into one of its views and dialogs the way a user or the plug-in's
    own threads would (clicks on its buttons, the processor's flags and callbacks), and reports
    what it shows: the visible tiles, the selected tile, the tooltip line and the dialog in front.
    It finds everything by searching the editor's component tree, so it needs nothing of the
    editor but the window.

    Thread contract: message thread only. Clicks and flags take effect on the editor's next
    timer ticks, so callers run the message loop after applyView before reading a report.
*/
class EditorInspector
{
public:
    EditorInspector (juce::Component& editor, VeldhallAudioProcessor& processor);

    /** The names applyView knows, for the usage text. */
    static juce::StringArray getViewNames();
    static bool isViewName (const juce::String& view);

    /** False with a message for an unknown name or one the editor has nothing for. */
    bool applyView (const juce::String& view, juce::String& error);

    /** Whether the editor now shows the view as asked: its dialog in front (in the form asked
        for), or its browser or panel shown with no dialog over it. False with the reason. */
    bool isViewShown (const juce::String& view, juce::String& error);

    /** "key=value" lines and "tile" rows that tell another process where the browser ("spaces"
        or "headphones") lies in the editor, so it can drive a hosted copy of the editor through
        synthetic pointer events: its tab and viewport in the editor, the view positions one
        notch of the X server's wheel after another reaches from the top to the end, and its
        shown tiles in grid order (id, installed, bounds in the scrolled grid). The browser's tab
        must have been applied. False with the reason when a dialog covers the browser or it
        has no tiles. */
    bool reportBrowserLayout (const juce::String& browser, const std::function<void (const juce::String&)>& out, juce::String& error);

    /** Hands the tooltip line the component of that component id (or name, or "tag:N" for
        a tagged control) as the one under the mouse. False with a message when there is none. */
    bool hover (const juce::String& componentId, juce::String& error);

    /** "key=value" lines: tiles, selected tile bounds, tooltip text, the visible dialog, the
        view tabs; then the picture probes (PictureProbe rows) of what is in front, for a
        picture drawn at the scale. */
    void report (const std::function<void (const juce::String&)>& out, float scale);

    /** The first component below root, depth first, that the predicate accepts. */
    static juce::Component* find (juce::Component& root, const std::function<bool (juce::Component&)>& accept);

private:
    /** The top-most visible child of the editor that is one of its full-window dialogs. */
    juce::Component* visibleDialogComponent();
    /** "login", "settings"...; empty for a component that is no dialog. */
    static juce::String dialogName (juce::Component& c);
    bool clickButton (const std::function<bool (juce::Button&)>& accept, const juce::String& what, juce::String& error);

    juce::Component& editor;
    VeldhallAudioProcessor& processor;
};
