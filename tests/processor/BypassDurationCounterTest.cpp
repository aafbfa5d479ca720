#include "processor/BypassDurationCounter.h"

#include "platform/PlatformServices.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace
{
struct FakeClock
{
    int64_t millis = 1'000'000;
    BypassDurationCounter::Clock function()
    {
        return [this] { return millis; };
    }
    void advanceSeconds (double s) { millis += (int64_t) (s * 1000.0); }
};
}

TEST (BypassDurationCounter, SessionRunsFromTheFirstStart)
{
    FakeClock clock;
    BypassDurationCounter counter (clock.function());
    clock.advanceSeconds (3);
    counter.start();
    clock.advanceSeconds (10);
    counter.start(); // later preparations do not restart the session
    clock.advanceSeconds (2);
    counter.stop();

    EXPECT_DOUBLE_EQ (counter.getSessionSeconds(), 12.0);
    EXPECT_DOUBLE_EQ (counter.getOffSeconds(), 0.0);
}

TEST (BypassDurationCounter, OffPeriodsAddUpWhileCounting)
{
    FakeClock clock;
    BypassDurationCounter counter (clock.function());
    counter.setBypassed (true); // before the start: only remembered
    clock.advanceSeconds (5);
    counter.start(); // the off period starts here
    clock.advanceSeconds (2);
    counter.setBypassed (false);
    counter.setBypassed (false); // switching on twice adds nothing more
    clock.advanceSeconds (4);
    counter.setBypassed (true);
    clock.advanceSeconds (3);
    counter.stop(); // closes the running off period

    EXPECT_DOUBLE_EQ (counter.getOffSeconds(), 5.0);
    EXPECT_FALSE (counter.isCounting());
}

TEST (BypassDurationCounter, OffForTheWholeSessionEqualsTheSession)
{
    FakeClock clock;
    BypassDurationCounter counter (clock.function());
    counter.setBypassed (true);
    counter.start();
    clock.advanceSeconds (7.5);
    counter.stop();
    EXPECT_DOUBLE_EQ (counter.getOffSeconds(), counter.getSessionSeconds());
}

TEST (BypassDurationCounter, StopWithoutStartCountsNoOffTime)
{
    // A processor built for the host's compatibility question is never prepared.
    FakeClock clock;
    BypassDurationCounter counter (clock.function());
    counter.setBypassed (true);
    clock.advanceSeconds (1);
    counter.stop();
    counter.stop();
    EXPECT_DOUBLE_EQ (counter.getOffSeconds(), 0.0);
    EXPECT_DOUBLE_EQ (counter.getSessionSeconds(), 1.0);
}

TEST (BypassDurationCounter, UsesThePlatformClockByDefault)
{
    int64_t millis = 50'000;
    PlatformServices::setClockForTesting ([&] { return millis; });
    BypassDurationCounter counter;
    counter.start();
    millis += 6'000;
    EXPECT_DOUBLE_EQ (counter.getSessionSeconds(), 6.0);
    PlatformServices::setClockForTesting ({});
}

TEST (BypassDurationCounter, StartRacingASwitchOffNeverCountsFromTheEpoch)
{
    // The first preparation (start) and the host's automation (setBypassed) run on different
    // threads. Whatever their order, an off period that began with the session and ended at
    // the same clock reading lasted no time at all. The two threads meet before every round,
    // and the switching thread waits a little longer from round to round, so that its call
    // sweeps across the start; fresh thread pairs run several times, since how closely two
    // threads meet depends on where the scheduler puts them.
    const int attempts = 10, rounds = 20000;
    int wrong = 0;
    for (int attempt = 0; attempt < attempts && wrong == 0; ++attempt)
    {
        std::vector<std::unique_ptr<BypassDurationCounter>> counters;
        for (int r = 0; r < rounds; ++r)
            counters.push_back (std::make_unique<BypassDurationCounter> ([] { return (int64_t) 1'000'000; }));

        std::atomic<int> arrived { 0 };
        auto racer = [&] (bool starts) {
            for (int r = 0; r < rounds; ++r)
            {
                arrived.fetch_add (1);
                // Spinning, the two meet within nanoseconds; once the other thread is long in
                // coming (both share a core with other work), the waiting one gives it the core
                // rather than spinning out its time slice, which made some runs last minutes.
                for (int spins = 1; arrived.load() < 2 * (r + 1); ++spins)
                    if (spins % 4096 == 0)
                        std::this_thread::yield();
                if (starts)
                {
                    counters[(size_t) r]->start();
                }
                else
                {
                    for (volatile int wait = 0; wait < r % 8; wait = wait + 1)
                    {
                    }
                    counters[(size_t) r]->setBypassed (true);
                }
            }
        };
        std::thread starter (racer, true), switcher (racer, false);
        starter.join();
        switcher.join();

        for (auto& counter : counters)
        {
            counter->setBypassed (false);
            counter->stop();
            if (counter->getOffSeconds() != 0.0)
                ++wrong;
        }
    }
    EXPECT_EQ (wrong, 0) << "rounds that counted an off period from a time never set";
}
