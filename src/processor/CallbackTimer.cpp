/*
 * Forwards each tick of a private juce::Timer to one stored function; when that function is empty,
 * a tick does nothing.
 */
#include "processor/CallbackTimer.h"

CallbackTimer::CallbackTimer (std::function<void()> callbackToUse) : callback (std::move (callbackToUse)) {}

CallbackTimer::~CallbackTimer() { stopTimer(); }

void CallbackTimer::timerCallback()
{
    if (callback)
        callback();
}
