#include "processor/BypassDurationCounter.h"

#include "platform/PlatformServices.h"

BypassDurationCounter::BypassDurationCounter (Clock clockToUse)
    : clock (std::move (clockToUse))
{
    sessionStart.store (now());
}

int64_t BypassDurationCounter::now() const
{
    return clock ? clock() : PlatformServices::currentTimeMillis();
}

void BypassDurationCounter::start()
{
    if (counting.load())
        return;

    const auto t = now();
    sessionStart.store (t);
    if (bypassed.load())
        offStart.store (t);
    counting.store (true);
}

void BypassDurationCounter::setBypassed (bool shouldBeBypassed)
{
    const auto wasBypassed = bypassed.exchange (shouldBeBypassed);
    if (! counting.load() || wasBypassed == shouldBeBypassed)
        return;

    if (wasBypassed)
        offMillis.fetch_add (now() - offStart.load());
    else
        offStart.store (now());
}

void BypassDurationCounter::stop()
{
    if (! counting.exchange (false))
    {
        // Never started: there was no session to measure beyond its length so far.
        sessionSeconds.store ((double) (now() - sessionStart.load()) * 0.001);
        return;
    }

    const auto t = now();
    sessionSeconds.store ((double) (t - sessionStart.load()) * 0.001);
    if (bypassed.load())
        offMillis.fetch_add (t - offStart.load());
}

double BypassDurationCounter::getSessionSeconds()
{
    const auto seconds = (double) (now() - sessionStart.load()) * 0.001;
    sessionSeconds.store (seconds);
    return seconds;
}
