#include "processor/BypassDurationCounter.h"

#include "platform/PlatformServices.h"

#include <gtest/gtest.h>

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
