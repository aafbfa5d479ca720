#include "service/EventTracker.h"

#include "platform/PlatformServices.h"
#include "service/AKAPIWrapper.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{

/** Whole seconds towards zero; values an int cannot hold saturate instead of being undefined. */
int wholeSeconds (double seconds)
{
    if (std::isnan (seconds))
        return 0;
    const auto limit = static_cast<double> (std::numeric_limits<int>::max());
    return static_cast<int> (std::trunc (std::clamp (seconds, -limit, limit)));
}

} // namespace

EventTracker::EventTracker (AKAPIWrapper* wrapperToUse, int initialUserId)
    : userId (initialUserId),
      wrapper (wrapperToUse)
{
    startTimer (1000);
}

EventTracker::~EventTracker()
{
    stopTimer();

    if (! finishRunningEvents() && wrapper != nullptr)
        wrapper->shutdown(); // ends the requests of the events that outlived the grace

    // Every request has ended or been cancelled: each join is short.
    waitForEventThreads();
}

void EventTracker::sendLogInEvent()
{
    makeEvent (EventThreadKind::logIn, 0, 0, nullptr);
}

void EventTracker::sendLogOutEvent()
{
    makeEvent (EventThreadKind::logOut, 0, 0, nullptr);
}

void EventTracker::sendSelectContentEvent (ContentDescriptionVariant item)
{
    makeEvent (EventThreadKind::selectContent, 0, 0, std::move (item));
}

void EventTracker::sendSessionLengthEvent (const double& sessionSeconds, const double& bypassSeconds)
{
    makeEvent (EventThreadKind::sessionLength, wholeSeconds (sessionSeconds), wholeSeconds (bypassSeconds), nullptr);
}

void EventTracker::makeEvent (EventThreadKind kind, int first, int second, ContentDescriptionVariant item)
{
    std::vector<std::shared_ptr<EventThread>> done;
    {
        const std::lock_guard<std::mutex> guard (lock);
        if (closed)
            return;

        done = takeFinishedThreadsLocked();
        if (static_cast<int> (threads.size()) >= kMaxEventThreads)
            return;

        // The time alone would give two events of one millisecond the same name, and the
        // second would never be sent.
        const auto name = juce::String (PlatformServices::currentTimeMillis()) + "." + juce::String (++eventsMade);
        auto thread = std::make_shared<EventThread> (name, wrapper, this, userId.load(), kind, first, second, std::move (item));
        const auto inserted = threads.emplace (name, thread);
        if (! inserted.second)
            return;

        if (! thread->startThread())
            threads.erase (inserted.first); // no thread to send it: lost like a failed request
    }
    // done goes out of scope here, outside the lock: destroying a finished thread joins it.
}

bool EventTracker::finishRunningEvents()
{
    const auto grace = wrapper != nullptr ? wrapper->getServiceConfiguration().usageEventGrace : std::chrono::milliseconds (0);
    return finishWithin (grace);
}

void EventTracker::finishRunningEvents (std::chrono::milliseconds grace)
{
    finishWithin (grace);
}

bool EventTracker::finishWithin (std::chrono::milliseconds grace)
{
    std::unique_lock<std::mutex> guard (lock);
    closed = true;
    return threadFinished.wait_for (guard, grace, [this] { return runningEventsLocked() == 0; });
}

void EventTracker::waitForEventThreads()
{
    EventThreadMap remaining;
    {
        const std::lock_guard<std::mutex> guard (lock);
        closed = true;
        remaining.swap (threads);
        finished.clear();
    }
    // Joined outside the lock: a thread that ends reports to eventThreadFinished, which takes it.
    for (auto& entry : remaining)
        entry.second->stopThread (-1);
}

int EventTracker::getNumberOfRunningEvents() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return runningEventsLocked();
}

void EventTracker::eventThreadFinished (const juce::String& threadName)
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        finished.push_back (threadName);
    }
    threadFinished.notify_all();
}

void EventTracker::timerCallback()
{
    std::vector<std::shared_ptr<EventThread>> done;
    {
        const std::lock_guard<std::mutex> guard (lock);
        done = takeFinishedThreadsLocked();
    }
}

std::vector<std::shared_ptr<EventThread>> EventTracker::takeFinishedThreadsLocked()
{
    std::vector<std::shared_ptr<EventThread>> taken;
    std::vector<juce::String> stillListed;
    for (auto& name : finished)
    {
        const auto entry = threads.find (name);
        if (entry != threads.end())
        {
            taken.push_back (std::move (entry->second));
            threads.erase (entry);
        }
        else
        {
            stillListed.push_back (std::move (name)); // not (yet) in the map: a later pass sees it
        }
    }
    finished.swap (stillListed);
    return taken;
}

int EventTracker::runningEventsLocked() const
{
    int running = static_cast<int> (threads.size());
    for (const auto& name : finished)
        if (threads.count (name) != 0)
            --running;
    return running;
}
