/*
 * Tracks how long a session lasts and how much of it was spent off, using an injected clock or the
 * platform's millisecond clock. The bypassed flag, the counting flag and the start of the running
 * off period share one atomic word. start, setBypassed and stop each change that word in one
 * compare-and-swap or fetch_and. An off period's length is added to offMillis when setBypassed
 * switches on, or when stop runs, while counting.
 */
#include "processor/BypassDurationCounter.h"

#include "platform/PlatformServices.h"

#include <algorithm>

namespace
{
constexpr uint64_t bypassedBit = 1;
constexpr uint64_t countingBit = 2;
constexpr int offStartShift = 2;

uint64_t withOffStart (uint64_t flags, int64_t offStart)
{
    // Keeps only the two flag bits of flags and stores offStart, clamped to zero, above them. For
    // example, flags 3 and offStart 1000 give 3 | 4000 = 4003, and offStartOf turns that back into
    // 1000.
    return (flags & (bypassedBit | countingBit)) | ((uint64_t) std::max<int64_t> (0, offStart) << offStartShift);
}

int64_t offStartOf (uint64_t state) { return (int64_t) (state >> offStartShift); }

// The result is clamped so that a clock stepping backwards adds no negative time.
int64_t elapsed (int64_t from, int64_t to) { return std::max<int64_t> (0, to - from); }
}

BypassDurationCounter::BypassDurationCounter (Clock clockToUse)
    : clock (std::move (clockToUse))
{
    sessionStart.store (now());
}

int64_t BypassDurationCounter::now() const
{
    return clock ? clock() : PlatformServices::currentTimeMillis();
}

bool BypassDurationCounter::isBypassed() const noexcept { return (state.load() & bypassedBit) != 0; }
bool BypassDurationCounter::isCounting() const noexcept { return (state.load() & countingBit) != 0; }

void BypassDurationCounter::start()
{
    const auto t = now();
    auto current = state.load();
    do
    {
        // start returns early only while the counting bit is set, so a start after stop begins a
        // new session from the current time.
        if ((current & countingBit) != 0)
            return;
        sessionStart.store (t);
        // An instance that is off when the session starts is off from that moment.
    } while (! state.compare_exchange_weak (current, withOffStart (current | countingBit, t)));
}

void BypassDurationCounter::setBypassed (bool shouldBeBypassed)
{
    const auto t = now();
    const auto bit = shouldBeBypassed ? bypassedBit : 0;
    auto previous = state.load();
    uint64_t next = 0;
    do
    {
        // Asking for the state already held changes nothing, so each switch is counted once
        // however often it is requested.
        if ((previous & bypassedBit) == bit)
            return;
        const bool counting = (previous & countingBit) != 0;
        const auto flags = (previous & countingBit) | bit;
        // The off start becomes now only when counting and switching off; otherwise the stored
        // start is carried over unchanged.
        next = withOffStart (flags, counting && shouldBeBypassed ? t : offStartOf (previous));
    } while (! state.compare_exchange_weak (previous, next));

    // Switched on while counting: the off period that the replaced state held has ended.
    if ((previous & countingBit) != 0 && ! shouldBeBypassed)
        offMillis.fetch_add (elapsed (offStartOf (previous), t));
}

void BypassDurationCounter::stop()
{
    const auto t = now();
    // fetch_and clears counting and returns the old word, so a second stop adds no off time.
    const auto previous = state.fetch_and (~countingBit);
    sessionSeconds.store ((double) (t - sessionStart.load()) * 0.001);

    // Never started (or stopped before): there was no off time to measure.
    if ((previous & countingBit) != 0 && (previous & bypassedBit) != 0)
        offMillis.fetch_add (elapsed (offStartOf (previous), t));
}

double BypassDurationCounter::getSessionSeconds()
{
    // This measures up to now even after stop, and overwrites the length stop stored; for example,
    // 90500 ms gives 90.5.
    const auto seconds = (double) (now() - sessionStart.load()) * 0.001;
    sessionSeconds.store (seconds);
    return seconds;
}
