/*
 * Rounds the high-resolution millisecond counter down to whole milliseconds and offers it as a
 * plain function that a Source can hold.
 */
#include "ui/editor/MonotonicClock.h"

juce::int64 MonotonicClock::systemMilliseconds()
{
    return (juce::int64) juce::Time::getMillisecondCounterHiRes();
}

MonotonicClock::Source MonotonicClock::system()
{
    return &MonotonicClock::systemMilliseconds;
}
