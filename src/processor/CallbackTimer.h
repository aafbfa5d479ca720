#pragma once

#include <juce_events/juce_events.h>

#include <functional>

/**
    A message-thread timer that calls one function: for an owner that already uses its own timer
    at another interval.

    Thread contract: construction, start, stop and destruction on the message thread; the
    callback runs there.
*/
class CallbackTimer final : private juce::Timer
{
public:
    explicit CallbackTimer (std::function<void()> callbackToUse);
    ~CallbackTimer() override;

    void start (int intervalMilliseconds) { startTimer (intervalMilliseconds); }
    void stop() { stopTimer(); }

private:
    void timerCallback() override;

    std::function<void()> callback;

    JUCE_DECLARE_NON_COPYABLE (CallbackTimer)
};
