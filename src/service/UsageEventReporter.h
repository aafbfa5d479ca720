#pragma once

#include <chrono>

/**
    What the status handler needs of the usage-event tracker: the user id that goes into every
    event made from now on, the log-out event, and a bounded end. The tracker implements it; the
    handler owns one through the factory it is given.

    Thread contract: every member may be called from any thread but the audio thread; none waits
    for the network except finishRunningEvents, and that for at most its grace.
*/
class UsageEventReporter
{
public:
    virtual ~UsageEventReporter() = default;

    virtual void setUserId (int userId) = 0;
    virtual int getUserId() const = 0;
    /** One "logout" event with the user id held at this moment. */
    virtual void sendLogOutEvent() = 0;
    /** Waits at most `grace` for events already being sent; what is unsent then is dropped
        once the facade is shut down. */
    virtual void finishRunningEvents (std::chrono::milliseconds grace) = 0;
    /** Waits for every event thread to end. The handler calls it once the facade is shut
        down (so each ends at once), since whoever else holds the tracker may keep it alive
        after the facade is gone; no event may be made after it. */
    virtual void waitForEventThreads() = 0;
};
