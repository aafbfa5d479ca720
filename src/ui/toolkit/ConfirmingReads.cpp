/*
 * Runs keyed reads one at a time on a worker thread that ask starts when none is working and that
 * ends once the queue is empty. The underway set rejects a key already queued or running, and a
 * key leaves it only after its read returns. The atomic stop flag makes the worker skip or cut
 * short reads: stopAll raises it for a while, the destructor for good.
 */
#include "ui/toolkit/ConfirmingReads.h"

#include <chrono>

ConfirmingReads& ConfirmingReads::process()
{
    static ConfirmingReads reads;
    return reads;
}

ConfirmingReads::~ConfirmingReads()
{
    std::thread last;
    {
        const std::lock_guard<std::mutex> hold (lock);
        ending = true;
        stop = true;
        last = std::move (thread);
    }
    // The join happens outside the lock, because the worker takes the lock to pop jobs and to
    // erase keys.
    if (last.joinable())
        last.join();
}

void ConfirmingReads::stopAll()
{
    std::unique_lock<std::mutex> hold (lock);
    for (const auto& job : queue)
        underway.erase (job.key);
    queue.clear();
    stop = true;
    idle.wait (hold, [this] { return underway.empty(); });
    // Lowers the flag again so later reads run, unless the destructor has already raised it for
    // good.
    stop = ending;
}

bool ConfirmingReads::ask (const juce::String& key, Read read)
{
    const std::lock_guard<std::mutex> hold (lock);
    if (! underway.insert (key).second)
        return false;
    queue.push_back ({ key, std::move (read) });
    if (! working)
    {
        // The thread before found nothing left and ends, if it has not yet ended.
        if (thread.joinable())
            thread.join();
        working = true;
        thread = std::thread ([this] { work(); });
    }
    return true;
}

bool ConfirmingReads::waitUntilIdle (int milliseconds)
{
    std::unique_lock<std::mutex> hold (lock);
    return idle.wait_for (hold, std::chrono::milliseconds (milliseconds), [this] { return underway.empty(); });
}

void ConfirmingReads::work()
{
    for (;;)
    {
        Job job;
        {
            const std::lock_guard<std::mutex> hold (lock);
            if (queue.empty())
            {
                // Cleared under the lock that ask checks, so a job queued after this point always
                // gets a new thread.
                working = false;
                return;
            }
            job = std::move (queue.front());
            queue.pop_front();
        }
        if (! stop)
            job.read (stop);
        {
            const std::lock_guard<std::mutex> hold (lock);
            underway.erase (job.key);
        }
        idle.notify_all();
    }
}
