#pragma once

#include <functional>
#include <initializer_list>
#include <thread>
#include <vector>

namespace testsupport
{

/** Joins threads a test started when the test leaves their scope before it joined them itself,
    a failed ASSERT_* among the ways: std::thread's destructor would end the whole program with
    std::terminate, and every case after the failing one with it. `release` first ends what the
    threads loop on or wait for (a stop flag, a held call); it runs only if one of them still
    runs, so after the test's own joins it does nothing.

    Thread contract: made and destroyed on the thread that started the threads. */
class JoinOnExit
{
public:
    JoinOnExit (std::initializer_list<std::thread*> threadsToJoin, std::function<void()> releaseThreads = {})
        : threads (threadsToJoin), release (std::move (releaseThreads))
    {
    }

    ~JoinOnExit()
    {
        bool running = false;
        for (auto* thread : threads)
            running = running || thread->joinable();
        if (running && release)
            release();
        for (auto* thread : threads)
            if (thread->joinable())
                thread->join();
    }

    JoinOnExit (const JoinOnExit&) = delete;
    JoinOnExit& operator= (const JoinOnExit&) = delete;

private:
    const std::vector<std::thread*> threads;
    const std::function<void()> release;
};

} // namespace testsupport
