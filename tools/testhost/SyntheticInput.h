#pragma once

#include <juce_graphics/juce_graphics.h>

/**
    A user's pointer on the X server, made by the server's test extension: the events go to
    whatever window is under the pointer, as a real mouse's do, so they reach a hosted editor
    that draws in an X window of the plug-in's own, which the host cannot reach otherwise.

    Thread contract: message thread; holds one display connection of its own from construction
    to destruction.
*/
class SyntheticInput
{
public:
    SyntheticInput();
    ~SyntheticInput();

    /** False when there is no display or the server lacks the test extension. */
    bool isAvailable() const noexcept { return display != nullptr; }

    /** Moves the pointer to the screen point, presses and releases the left button. */
    void click (juce::Point<int> screenPoint);

    /** Moves the pointer to the screen point and turns the wheel one notch towards the user
        (button 5), which scrolls a view down. */
    void wheelDown (juce::Point<int> screenPoint);
    /** The same away from the user (button 4), which scrolls a view up. */
    void wheelUp (juce::Point<int> screenPoint);

    /** Puts the X window (a peer's native handle) above its siblings: with no window manager
        on a virtual display, nothing else acts on a request to come to the front, and the
        pointer's events go to the topmost window. */
    void raise (void* nativeWindow);

private:
    /** Moves the pointer there, presses and releases the button: a click, or a wheel notch. */
    void pressAndReleaseAt (juce::Point<int> screenPoint, unsigned int button);

    struct _XDisplay* display = nullptr;

    JUCE_DECLARE_NON_COPYABLE (SyntheticInput)
};
