// The usage-event tracker against the stand-in content service: the request each event gives,
// events of one millisecond, a hung service (threads capped, the rest dropped, nothing queued)
// and destruction with requests held.

#include "service/EventTracker.h"
#include "support/CapturingLogger.h"

#include "platform/PlatformServices.h"
#include "service/AKAPIWrapper.h"
#include "support/LoopbackPort.h"
#include "support/StandInContentService.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <cpprest/json.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <iostream>
#include <mutex>
#include <thread>

using test_support::StandInContentService;
using Reply = StandInContentService::Reply;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace
{
using testsupport::CapturingLogger;

std::unique_ptr<AKAPIWrapper> facadeFor (const StandInContentService& service, milliseconds grace = milliseconds (10000), milliseconds requestTimeLimit = milliseconds (30000))
{
    ServiceConfiguration configuration;
    configuration.baseUrl = service.baseUrl();
    configuration.reachabilityHost = "127.0.0.1";
    configuration.reachabilityPort = test_support::unusedLoopbackPort();
    configuration.usageEventGrace = grace;
    configuration.requestTimeLimit = requestTimeLimit;
    return std::make_unique<AKAPIWrapper> ("VST3", configuration, ClientDescription { "Test Host 2.1", "Linux", "Test CPU @ 3.00GHz", "en" });
}

Reply heldReply()
{
    Reply reply;
    reply.hold = true;
    return reply;
}

// Flattens each recorded request to "METHOD route body", so that a single string comparison checks
// all three, as the log-out check at the end of the hung-service test does.
std::vector<std::string> trackBodies (const StandInContentService& service)
{
    std::vector<std::string> bodies;
    for (const auto& request : service.requests())
        bodies.push_back (request.method + " " + request.route() + " " + request.body);
    return bodies;
}

// Scoped guard that pins PlatformServices' clock to one millisecond value for its lifetime. Its
// destructor clears the override with an empty function, so a failing test leaves no later test on
// the frozen clock.
struct FrozenClock
{
    explicit FrozenClock (int64_t millis)
    {
        PlatformServices::setClockForTesting ([millis] { return millis; });
    }
    ~FrozenClock() { PlatformServices::setClockForTesting ({}); }
};

using testsupport::waitUntil;

// Elapsed steady-clock milliseconds. Used for the printed measurements and for the upper bounds on
// how long sending or destruction blocked.
long long millisSince (Clock::time_point start)
{
    return std::chrono::duration_cast<milliseconds> (Clock::now() - start).count();
}

} // namespace

TEST (EventTracker, EachEventPostsItsFieldsWithTheUserIdOfItsMaking)
{
    SpaceContentDescription space;
    space.ID = 1042;
    space.Name = "Studio North";
    PlaybackSystemDescription speakers;
    speakers.ID = 3;
    speakers.Name = "Stereo pair";
    HeadphonesContentDescription phones;
    phones.ID = 2001;
    phones.Name = "Reference Open-Back";
    HeadphoneCompensationDescription compensation;
    compensation.ID = 7;
    compensation.Name = "Studio Cans";
    BinauralProfileDescription profile;
    profile.ID = 8800123456789;
    profile.binauralId = 48213;
    profile.Name = "Personal profile";

    // A null body means the case expects no request at all. Otherwise the JSON is compared after
    // parsing, so key order and spacing do not matter.
    struct Case
    {
        const char* name;
        std::function<void (EventTracker&)> act;
        const char* body; ///< null: no request
    };
    // Wraps an item in an action that selects it, so every content kind fits the same case shape.
    const auto selecting = [] (ContentDescriptionVariant item) { return [item] (EventTracker& t) { t.sendSelectContentEvent (item); }; };
    // The log-out case zeroes userId after sending, yet still expects 42: the event keeps the id
    // it was made with. The session-length case expects 5.9 and -3.7 cut toward zero to "5" and
    // "-3", not rounded to 6 and -4.
    const Case cases[] = {
        { "log-in", [] (EventTracker& t) { t.sendLogInEvent(); }, R"({"event_type":"login","user_id":42})" },
        { "log-out keeps the id of the session it closes", [] (EventTracker& t) { t.sendLogOutEvent(); t.userId = 0; }, R"({"event_type":"logout","user_id":42})" },
        { "an id set before the event", [] (EventTracker& t) { t.userId = 7; t.sendLogInEvent(); }, R"({"event_type":"login","user_id":7})" },
        { "space", selecting (space), R"({"event_type":"select_content","content_type":"room","content_name":"Studio North","content_id":1042,"user_id":42})" },
        { "playback system", selecting (speakers), R"({"event_type":"select_content","content_type":"speaker","content_name":"Stereo pair","content_id":3,"user_id":42})" },
        { "headphones", selecting (phones), R"({"event_type":"select_content","content_type":"headphone","content_name":"Reference Open-Back","content_id":2001,"user_id":42})" },
        { "compensation", selecting (compensation), R"({"event_type":"select_content","content_type":"compensation","content_name":"Studio Cans","content_id":7,"user_id":42})" },
        { "binaural profile reports its binauralId", selecting (profile), R"({"event_type":"select_content","content_type":"binauralprofile","content_name":"Personal profile","content_id":48213,"user_id":42})" },
        { "no item sends nothing", selecting (nullptr), nullptr },
        { "bundle sends nothing", selecting (HeadphoneCompensationBundleDescription()), nullptr },
        { "news sends nothing", selecting (NewsDescription()), nullptr },
        { "session length in whole seconds", [] (EventTracker& t) { t.sendSessionLengthEvent (5.9, -3.7); },
          R"({"event_type":"timer","content_type":"application","event_attributes":[{"name":"session_duration","value":"5"},{"name":"bypass_duration","value":"-3"}],"user_id":42})" },
    };

    // One service and one facade serve all cases; only the recorded requests are cleared between
    // them.
    StandInContentService service;
    const auto facade = facadeFor (service);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        service.clearRequests();
        {
            // A fresh tracker with id 42 for each case. Leaving the inner scope destroys it, so
            // the request is recorded before it is read below.
            EventTracker tracker (facade.get(), 42);
            c.act (tracker);
        } // the destructor lets the event finish (the grace is far longer than the reply takes)

        const auto requests = service.requests();
        // Reached by the null item, the bundle and the news cases, which must record nothing.
        if (c.body == nullptr)
        {
            EXPECT_TRUE (requests.empty());
            continue;
        }
        ASSERT_EQ (requests.size(), 1u);
        EXPECT_EQ (requests[0].method, "POST");
        EXPECT_EQ (requests[0].route(), "/track");
        EXPECT_EQ (web::json::value::parse (requests[0].body), web::json::value::parse (c.body)) << requests[0].body;
    }
}

TEST (EventTracker, EventsOfOneMillisecondAreAllSent)
{
    StandInContentService service;
    const auto facade = facadeFor (service);
    // All five events carry the same millisecond timestamp. Five requests must still arrive, so
    // none may be merged with or replace another made at the same time.
    const FrozenClock frozen (1765000000000);
    {
        EventTracker tracker (facade.get(), 42);
        tracker.sendLogInEvent();
        tracker.sendLogInEvent();
        tracker.sendLogOutEvent();
        tracker.sendSessionLengthEvent (60.0, 0.0);
        tracker.sendLogInEvent();
    }

    std::vector<std::string> types;
    for (const auto& request : service.requests())
        types.push_back (web::json::value::parse (request.body).at ("event_type").as_string());
    // Sorted because each event runs on its own thread and may reach the service in any order.
    std::sort (types.begin(), types.end());
    EXPECT_EQ (types, (std::vector<std::string> { "login", "login", "login", "logout", "timer" }));
}

TEST (EventTracker, HungServiceCapsTheThreadsAndDropsFurtherEventsWithoutQueueing)
{
    StandInContentService service;
    // Every /track request is held, so each event's thread stays blocked in its call.
    service.setReply ("POST", "/track", heldReply());
    const auto facade = facadeFor (service);
    EventTracker tracker (facade.get(), 42);

    const auto start = Clock::now();
    // Forty events against a cap of kMaxEventThreads. The time this loop takes is printed, not
    // asserted.
    for (int i = 0; i < 40; ++i)
        tracker.sendLogInEvent();
    const auto sending = millisSince (start);

    // Waits until the cap's worth of requests are held, then leaves 300 ms for an extra one.
    // Seeing exactly kMaxEventThreads requests and running events means the other events were not
    // queued behind them.
    ASSERT_TRUE (service.waitForHeld (EventTracker::kMaxEventThreads));
    std::this_thread::sleep_for (milliseconds (300)); // room for a seventeenth request, should one exist
    EXPECT_EQ (service.requests().size(), static_cast<size_t> (EventTracker::kMaxEventThreads));
    EXPECT_EQ (tracker.getNumberOfRunningEvents(), EventTracker::kMaxEventThreads);

    // Once the service answers, the threads are freed and the next event goes out; the
    // dropped ones never do.
    service.clearReplies();
    service.releaseHeld();
    // If any of the dropped events had been queued, it would go out once threads are freed, and
    // the count checked below would exceed kMaxEventThreads + 1.
    ASSERT_TRUE (waitUntil ([&] { return tracker.getNumberOfRunningEvents() == 0; }));
    tracker.sendLogOutEvent();
    ASSERT_TRUE (service.waitForRequests (EventTracker::kMaxEventThreads + 1));
    EXPECT_TRUE (tracker.finishRunningEvents());

    const auto bodies = trackBodies (service);
    ASSERT_EQ (bodies.size(), static_cast<size_t> (EventTracker::kMaxEventThreads + 1));
    // The last request is the log-out, not a late log-in.
    EXPECT_EQ (bodies.back(), R"(POST /track {"event_type":"logout","user_id":42})");
    std::cout << "[ measured ] 40 events against a hung service returned after " << sending << " ms" << std::endl;
}

TEST (EventTracker, DestructionWithRequestsHeldReturnsAfterTheGrace)
{
    // The client's own limit is far beyond the wait: only the tracker's shutdown ends the calls.
    const auto grace = milliseconds (300);
    StandInContentService service;
    service.setReply ("POST", "/track", heldReply());
    const auto facade = facadeFor (service, grace, milliseconds (120000));
    // Made on the heap so that its destruction, at reset, can be timed on its own.
    auto tracker = std::make_unique<EventTracker> (facade.get(), 42);

    tracker->sendLogInEvent();
    tracker->sendSelectContentEvent (PlaybackSystemDescription());
    tracker->sendSessionLengthEvent (60.0, 1.0);
    // One held request per event. Selecting an empty PlaybackSystemDescription still sends, unlike
    // the null, bundle and news cases.
    ASSERT_TRUE (service.waitForHeld (3));

    // Captures log messages during the destruction. The loop below fails if any message reports a
    // thread being killed.
    const CapturingLogger logger;
    const auto start = Clock::now();
    tracker.reset();
    const auto destroyed = millisSince (start);

    // A loose bound, but far under the 120 s request limit: passing shows the destructor did not
    // wait for the client's timeout.
    EXPECT_LT (destroyed, 30000);
    for (const auto& message : logger.messages())
        EXPECT_FALSE (message.containsIgnoreCase ("killing thread")) << message;
    std::cout << "[ measured ] destroying the tracker with three held events returned after " << destroyed
              << " ms (grace " << grace.count() << " ms)" << std::endl;

    // The events were dropped by ending the facade's requests: the facade sends nothing more.
    service.clearReplies();
    // Replies were cleared first, so a request sent now would be answered and recorded. A count
    // still at three shows none went out.
    facade->sendLogInTrackEventSync (42);
    EXPECT_EQ (service.requests().size(), 3u);
}

TEST (EventTracker, EventsEndingWithinTheGraceAreSentAndTheFacadeStaysUp)
{
    StandInContentService service;
    auto slow = service.defaultReply ("POST", "/track");
    // Each /track reply comes after 300 ms, far within the 20 s grace, so the event can end on its
    // own before destruction completes.
    slow.delay = milliseconds (300);
    service.setReply ("POST", "/track", slow);
    const auto facade = facadeFor (service, milliseconds (20000));
    {
        EventTracker tracker (facade.get(), 42);
        tracker.sendLogInEvent();
        // Waiting for arrival ensures the request is in flight when the tracker is destroyed.
        ASSERT_TRUE (service.waitForRequests (1));
    }

    service.clearReplies();
    // A second recorded request shows the facade still sends after a destruction whose events
    // ended within the grace, unlike the held case above.
    facade->sendLogOutTrackEventSync (42);
    EXPECT_EQ (service.requests().size(), 2u);
}

TEST (EventTracker, SendersOnSeveralThreadsAndTheTimerShareTheMap)
{
    StandInContentService service;
    const auto facade = facadeFor (service);
    EventTracker tracker (facade.get(), 42);

    SpaceContentDescription space;
    space.ID = 1042;
    space.Name = "Studio North";
    std::vector<std::thread> senders;
    // Four senders write their own userId, 100 to 103, before every event. Each sends ten events,
    // for forty in all: half log-ins and half selections of the space.
    for (int s = 0; s < 4; ++s)
        senders.emplace_back ([&tracker, &space, s] {
            for (int i = 0; i < 10; ++i)
            {
                tracker.userId = 100 + s;
                if (i % 2 == 0)
                    tracker.sendLogInEvent();
                else
                    tracker.sendSelectContentEvent (space);
            }
        });
    // The message thread's part meanwhile: removing finished threads.
    const auto end = Clock::now() + milliseconds (300);
    // Calls timerCallback for 300 ms, as the message thread would, while the senders run, so that
    // both sides touch the running-thread map at once.
    while (Clock::now() < end)
    {
        tracker.timerCallback();
        std::this_thread::sleep_for (milliseconds (1));
    }
    for (auto& sender : senders)
        sender.join();
    EXPECT_TRUE (tracker.finishRunningEvents());

    // Up to sixteen run at once, so at least the first sixteen went out; each with an id
    // that some sender had written.
    const auto requests = service.requests();
    // Events may be dropped while the cap is full, so only a range is checked: at least
    // kMaxEventThreads, at most all 40.
    EXPECT_GE (requests.size(), static_cast<size_t> (EventTracker::kMaxEventThreads));
    EXPECT_LE (requests.size(), 40u);
    for (const auto& request : requests)
    {
        const auto uid = web::json::value::parse (request.body).at ("user_id").as_integer();
        // Each id must be one a thread wrote; a torn or stray value fails here.
        EXPECT_TRUE (uid == 42 || (uid >= 100 && uid < 104)) << request.body;
    }
}

TEST (EventTracker, ThroughTheReporterSeamTheOwnersShutdownJoinsEveryThreadWhileAnotherHolderKeepsIt)
{
    StandInContentService service;
    service.setReply ("POST", "/track", heldReply());
    const auto facade = facadeFor (service, milliseconds (20000), milliseconds (120000));
    const auto tracker = std::make_shared<EventTracker> (facade.get(), 7);
    // The same object through its base interface; the shutdown below goes only through the
    // reporter's methods.
    std::shared_ptr<UsageEventReporter> owner = tracker; // the status handler's view

    // setUserId on the reporter must reach the tracker's own userId, replacing the 7 it was made
    // with.
    owner->setUserId (42);
    EXPECT_EQ (tracker->userId.load(), 42);
    owner->sendLogOutEvent();
    tracker->sendLogInEvent();
    ASSERT_TRUE (service.waitForHeld (2));

    const auto start = Clock::now();
    // Shutdown order: a 50 ms finish, then the facade's shutdown ending the held calls, then a
    // join of every event thread. Finishing in under 30 s against a 120 s request limit shows the
    // shutdown ended them.
    owner->finishRunningEvents (milliseconds (50));
    facade->shutdown();
    owner->waitForEventThreads();
    const auto stopped = millisSince (start);
    // The owner's reference goes, but the tracker stays alive through the other holder.
    owner.reset();

    EXPECT_EQ (tracker->getNumberOfRunningEvents(), 0);
    EXPECT_LT (stopped, 30000);
    std::cout << "[ measured ] the owner's shutdown with two held events took " << stopped << " ms" << std::endl;

    // Still held elsewhere, the tracker makes no further event.
    tracker->sendSessionLengthEvent (60.0, 0.0);
    // No thread starts after the shutdown.
    EXPECT_EQ (tracker->getNumberOfRunningEvents(), 0);
    const auto bodies = trackBodies (service);
    ASSERT_EQ (bodies.size(), 2u);
    // Either event may come first. Both were made after setUserId (42), so the first body carries
    // 42, not the constructor's 7.
    EXPECT_NE (bodies[0].find ("\"user_id\":42"), std::string::npos);
}
