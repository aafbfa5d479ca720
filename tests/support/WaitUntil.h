#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace testsupport
{

/** Polls `condition` until it holds (true) or `limit` has passed (false), calling `pause` between
    polls. The limit is only there so that a broken build fails its test instead of hanging it;
    it claims nothing about speed.
    Thread contract: any thread; `pause` decides what the calling thread does meanwhile (the
    message thread's tests run its dispatch loop). */
template <typename Pause>
bool waitUntil (const std::function<bool()>& condition, std::chrono::milliseconds limit, Pause&& pause)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        pause();
    }
    return true;
}

/** The same, sleeping 5 ms between polls. */
inline bool waitUntil (const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds (20))
{
    return waitUntil (condition, limit, [] { std::this_thread::sleep_for (std::chrono::milliseconds (5)); });
}

} // namespace testsupport
