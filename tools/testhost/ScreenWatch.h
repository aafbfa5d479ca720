#pragma once

#include <juce_graphics/juce_graphics.h>

/**
    Tells whether what the X server shows in a rectangle of the screen changed since the last
    look, on one display connection kept for all looks. The server copies the rectangle into one
    of two buffers of memory shared with this process (MIT-SHM, where the server has it;
    otherwise the bytes come through the connection), and the look compares it with the other,
    which holds the last look's pixels: nothing is converted or copied on this side. The buffers
    hold the whole screen and are filled once by prepare, before what is watched begins, so that
    no look pays for memory either process touches for the first time. A look every 10 ms so
    costs the message thread, which the hosted editor shares, a fraction of a millisecond, and
    the time to content it measures is the editor's, not the watcher's. (ScreenGrab, which
    converts every pixel into an image, took about half of that thread at that rate.)

    Thread contract: message thread only.
*/
class ScreenWatch
{
public:
    ScreenWatch() = default;
    ~ScreenWatch();

    /** Opens the connection and fills both buffers once; the first look does it otherwise. */
    void prepare();

    /** True when the area's pixels differ from the last look's (or this is the first look, or
        the area moved); false when they are the same or there is no display. */
    bool changed (juce::Rectangle<int> screenArea);

    /** Whether any look has read the screen. */
    bool hasLooked() const noexcept { return looked; }

private:
    struct Buffer; // shared memory for the whole screen, or the last image that came through the connection
    /** The area into the buffer that does not hold the last look's pixels; null when it cannot. */
    Buffer* read (juce::Rectangle<int> area);
    bool makeShared (int slot);
    void release (int slot);

    struct _XDisplay* display = nullptr; // Xlib's Display
    bool opened = false, sharedMemory = false;
    juce::Rectangle<int> screen;
    Buffer* buffers[2] = {};
    int last = -1; // the buffer holding the last look's pixels
    bool looked = false;

    JUCE_DECLARE_NON_COPYABLE (ScreenWatch)
};
