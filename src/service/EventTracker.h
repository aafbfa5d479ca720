#pragma once

#include "content/ContentDescriptionVariant.h"
#include "service/EventThread.h"
#include "service/UsageEventReporter.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class AKAPIWrapper;

/**
    Reports usage events to the content service: a log-in, a log-out, the selection of a
    content item and the length of a session. Each event gets an EventThread of its own that
    sends it through the facade, so no caller waits for the network; finished threads are
    removed by the next event or by the 1000 ms timer.

    Nothing waits and nothing queues: when kMaxEventThreads events are still running (a hung
    or slow service), a further event is dropped at once, as if its request had failed. An
    event is sent at most once; there is no retry. Events made within one millisecond all go
    out: a thread's name is its creation time in milliseconds followed by a sequence number.

    Public functions and their threads:
      - userId: the user id put into every event made from now on; an atomic, written by
        whoever learns the session (loading the tokens, a log-in report, the log-out
        sequence) on any thread. An event keeps the id it was made with, so a log-out event
        made just before userId becomes 0 still carries the closed session's id.
      - sendLogInEvent, sendLogOutEvent, sendSelectContentEvent, sendSessionLengthEvent: any
        thread but the audio thread (message thread, login and start-up threads, the thread
        that destroys the processor), several at once. They return at once: a short lock, a
        thread start.
      - finishRunningEvents: any thread but the audio thread; blocks for at most the
        configured grace (ServiceConfiguration::usageEventGrace of the facade).
      - setUserId, getUserId, getNumberOfRunningEvents: any thread.
      - waitForEventThreads: any thread but an event thread and the audio thread; short only
        once the facade is shut down.
      - timerCallback: the message thread (JUCE's timer).
      - eventThreadFinished: the event threads.
      - constructor and destructor: the message thread (JUCE's timer may be stopped safely
        only there). The destructor blocks for at most the grace plus the time the facade
        needs to end its requests.

    Shutting down: the owner (the status handler) calls finishRunningEvents, then shuts the
    facade down, then waitForEventThreads, which joins the threads (others, such as the
    processor, may hold the tracker a little longer, but it makes no event any more). Destroying the tracker
    while events still run after the grace shuts the facade down itself, since only that ends
    their requests: the tracker must die no earlier than its facade is retired.
*/
class EventTracker : public UsageEventReporter,
                     public juce::Timer,
                     public EventThread::Listener
{
public:
    /** Events beyond this many running ones are dropped. */
    static constexpr int kMaxEventThreads = 16;

    using EventThreadMap = std::map<juce::String, std::shared_ptr<EventThread>>;

    /** The facade is not owned and must outlive the tracker; null sends nothing. The timer
        starts at once. */
    EventTracker (AKAPIWrapper* wrapper, int initialUserId);
    ~EventTracker() override;

    EventTracker (const EventTracker&) = delete;
    EventTracker& operator= (const EventTracker&) = delete;

    std::atomic<int> userId;

    void setUserId (int newUserId) override { userId.store (newUserId); }
    int getUserId() const override { return userId.load(); }

    void sendLogInEvent();
    void sendLogOutEvent() override;
    /** Spaces, playback systems, headphone emulations, compensations and binaural profiles
        are reported; the facade sends nothing for other kinds. */
    void sendSelectContentEvent (ContentDescriptionVariant item);
    /** Both values are truncated to whole seconds when the event is made. */
    void sendSessionLengthEvent (const double& sessionSeconds, const double& bypassSeconds);

    /** From now on every new event is dropped. Waits at most the configured grace for the
        running events; true when none runs any more. */
    bool finishRunningEvents();
    /** The same with the owner's grace in place of the facade's. */
    void finishRunningEvents (std::chrono::milliseconds grace) override;
    /** Joins every event thread, running or finished; no event is made afterwards. Only short
        once the facade is shut down, which ends every request. */
    void waitForEventThreads() override;

    /** Events made and not yet reported finished. */
    int getNumberOfRunningEvents() const;

    void eventThreadFinished (const juce::String& threadName) override;
    void timerCallback() override;

private:
    void makeEvent (EventThreadKind kind, int first, int second, ContentDescriptionVariant item);
    /** Takes the finished threads out of the map; the caller lets go of them after
        unlocking, since destroying a thread joins it. Call with the lock held. */
    std::vector<std::shared_ptr<EventThread>> takeFinishedThreadsLocked();
    int runningEventsLocked() const;
    bool finishWithin (std::chrono::milliseconds grace);

    AKAPIWrapper* const wrapper;

    mutable std::mutex lock;
    std::condition_variable threadFinished;
    EventThreadMap threads;
    std::vector<juce::String> finished;
    uint64_t eventsMade = 0;
    bool closed = false;
};
