/*
 * Sends fake pointer and wheel events and window raises to the X server through the XTest
 * extension, on a connection opened at construction and closed at destruction; every call does
 * nothing when that connection is absent.
 */
#include "testhost/SyntheticInput.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

SyntheticInput::SyntheticInput()
{
    display = XOpenDisplay (nullptr);
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    // A server without XTest leaves the connection closed and null, so isAvailable turns false and
    // every call returns at once.
    if (display != nullptr && ! XTestQueryExtension (display, &eventBase, &errorBase, &major, &minor))
    {
        XCloseDisplay (display);
        display = nullptr;
    }
}

SyntheticInput::~SyntheticInput()
{
    if (display != nullptr)
        XCloseDisplay (display);
}

void SyntheticInput::pressAndReleaseAt (juce::Point<int> screenPoint, unsigned int button)
{
    if (display == nullptr)
        return;
    // Screen -1 means the pointer's current screen; CurrentTime sends each event with no added
    // delay.
    XTestFakeMotionEvent (display, -1, screenPoint.x, screenPoint.y, CurrentTime);
    XTestFakeButtonEvent (display, button, True, CurrentTime);
    XTestFakeButtonEvent (display, button, False, CurrentTime);
    // Sent now: the plug-in reads its own connection, and ours may stay idle for a while.
    XFlush (display);
}

void SyntheticInput::click (juce::Point<int> screenPoint) { pressAndReleaseAt (screenPoint, Button1); }

void SyntheticInput::wheelDown (juce::Point<int> screenPoint) { pressAndReleaseAt (screenPoint, Button5); }

void SyntheticInput::wheelUp (juce::Point<int> screenPoint) { pressAndReleaseAt (screenPoint, Button4); }

void SyntheticInput::raise (void* nativeWindow)
{
    if (display == nullptr || nativeWindow == nullptr)
        return;
    // The peer's handle holds the window's XID, cast through an integer of pointer size.
    XRaiseWindow (display, (Window) (juce::pointer_sized_uint) nativeWindow);
    XFlush (display);
}
