#pragma once

#include "content/ContentDescriptionVariant.h"

#include <juce_core/juce_core.h>

#include <cstdint>

class AKAPIWrapper;

/** What an event thread reports; the values are the ones the tracker has always used. */
enum class EventThreadKind : int32_t
{
    logIn = 0,
    logOut = 1,
    selectContent = 4,
    sessionLength = 6,
};

/**
    Sends one usage event through the facade and then tells its listener that it is done, so
    that the caller that made the event never waits for the network. The event is sent at
    most once; a failure loses it (the facade reports nothing).

    Thread contract: made, started and destroyed by the EventTracker on any thread but the
    audio thread; run() is the thread itself and calls the listener from there. The destructor
    waits without a time limit for run() to return: whoever destroys a running thread must
    first have ended its request (the facade's shutdown), since a time limit would make JUCE
    kill the thread, which takes the host down with it.
*/
class EventThread : public juce::Thread
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        /** Called on the event thread, after the request, with the thread's name. */
        virtual void eventThreadFinished (const juce::String& threadName) = 0;
    };

    /** `first` and `second` are the session and bypass seconds of a session-length event and
        0 otherwise; `item` is the selected item of a select-content event. */
    EventThread (const juce::String& name, AKAPIWrapper* wrapper, Listener* listener, int userId, EventThreadKind kind, int first, int second, ContentDescriptionVariant item);
    ~EventThread() override;

    void run() override;

    int getUserId() const noexcept { return userId; }
    EventThreadKind getKind() const noexcept { return kind; }

private:
    AKAPIWrapper* const wrapper;
    const EventThreadKind kind;
    const int userId;
    const int first;
    const int second;
    const ContentDescriptionVariant item;
    Listener* const listener;

    JUCE_DECLARE_NON_COPYABLE (EventThread)
};
