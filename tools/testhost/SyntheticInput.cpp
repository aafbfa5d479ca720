#include "testhost/SyntheticInput.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

SyntheticInput::SyntheticInput()
{
    display = XOpenDisplay (nullptr);
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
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

void SyntheticInput::moveTo (juce::Point<int> screenPoint)
{
    XTestFakeMotionEvent (display, -1, screenPoint.x, screenPoint.y, CurrentTime);
}

void SyntheticInput::pressAndRelease (unsigned int button)
{
    XTestFakeButtonEvent (display, button, True, CurrentTime);
    XTestFakeButtonEvent (display, button, False, CurrentTime);
    // Sent now: the plug-in reads its own connection, and ours may stay idle for a while.
    XFlush (display);
}

void SyntheticInput::click (juce::Point<int> screenPoint)
{
    if (display == nullptr)
        return;
    moveTo (screenPoint);
    pressAndRelease (Button1);
}

void SyntheticInput::wheelDown (juce::Point<int> screenPoint)
{
    if (display == nullptr)
        return;
    moveTo (screenPoint);
    pressAndRelease (Button5);
}

void SyntheticInput::wheelUp (juce::Point<int> screenPoint)
{
    if (display == nullptr)
        return;
    moveTo (screenPoint);
    pressAndRelease (Button4);
}

void SyntheticInput::raise (void* nativeWindow)
{
    if (display == nullptr || nativeWindow == nullptr)
        return;
    XRaiseWindow (display, (Window) (juce::pointer_sized_uint) nativeWindow);
    XFlush (display);
}
