#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

/**
    Measures how long a plug-in instance was in use (from its first preparation to its end)
    and how much of that time it was switched off, for the session-length usage event.

    The clock is the platform layer's millisecond wall clock unless another one is handed to
    the constructor.

    Thread contract: start and setBypassed may be called from the message thread, the host's
    preparing thread and, through parameter automation, the audio thread; stop and the getters
    from the message thread. Nothing locks or allocates after construction (the injected clock
    must not either). The on/off flag, the counting flag and the start of a running off period
    live in one atomic word that every call changes by compare-and-swap, so no interleaving of
    calls can leave the counter counting an off period whose start was never set, and each
    switch between on and off is counted once.
*/
class BypassDurationCounter
{
public:
    using Clock = std::function<int64_t()>;

    /** The session start is the time of construction. */
    explicit BypassDurationCounter (Clock clockToUse = {});

    /** Starts the session timing at the first call; later calls do nothing. */
    void start();
    void setBypassed (bool shouldBeBypassed);
    /** Ends the session: stores its length and closes a running off period. */
    void stop();

    /** Session length up to now, in seconds (also stored). */
    double getSessionSeconds();
    double getOffSeconds() const noexcept { return (double) offMillis.load() * 0.001; }
    bool isBypassed() const noexcept;
    bool isCounting() const noexcept;

private:
    int64_t now() const;

    Clock clock;
    // Bit 0: bypassed; bit 1: counting; the bits above: the start of the running off period, in
    // milliseconds of the clock.
    std::atomic<uint64_t> state { 0 };
    std::atomic<int64_t> sessionStart { 0 };
    std::atomic<double> sessionSeconds { 0.0 };
    std::atomic<int64_t> offMillis { 0 };
};
