#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/**
    The one millisecond clock of the editor's throttles (meters, login gate, download progress):
    monotonic, so setting the wall clock back never freezes them until it catches up. The editor
    holds one source and hands it to the views that throttle; tests give a source they step by
    hand.

    Thread contract: any thread; the default source reads the system's monotonic counter.
*/
class MonotonicClock
{
public:
    using Source = std::function<juce::int64()>;

    /** Milliseconds of the system's monotonic counter (an arbitrary origin). */
    static juce::int64 systemMilliseconds();
    /** A source that reads systemMilliseconds. */
    static Source system();
};
