#include "ui/toolkit/ConfirmingReads.h"

#include <chrono>

bool ConfirmingReads::Pending::wait (const std::atomic<bool>* stop)
{
    std::unique_lock<std::mutex> hold (lock);
    while (! done)
    {
        if (stop != nullptr && stop->load())
            return false;
        finished.wait_for (hold, std::chrono::milliseconds (50));
    }
    return true;
}

ConfirmingReads::Outcome ConfirmingReads::Pending::outcome()
{
    const std::lock_guard<std::mutex> hold (lock);
    return result;
}

void ConfirmingReads::Pending::finish (Outcome outcome)
{
    {
        const std::lock_guard<std::mutex> hold (lock);
        result = std::move (outcome);
        done = true;
    }
    finished.notify_all();
}

ConfirmingReads& ConfirmingReads::process()
{
    static ConfirmingReads reads;
    return reads;
}

ConfirmingReads::~ConfirmingReads()
{
    ending = true;
    std::thread last;
    {
        const std::lock_guard<std::mutex> hold (lock);
        last = std::move (thread);
    }
    if (last.joinable())
        last.join();
}

std::shared_ptr<ConfirmingReads::Pending> ConfirmingReads::ask (const juce::String& key, Read read)
{
    const std::lock_guard<std::mutex> hold (lock);
    if (const auto found = underway.find (key); found != underway.end())
        return found->second;
    auto pending = std::make_shared<Pending>();
    underway[key] = pending;
    queue.push_back ({ key, std::move (read), pending });
    if (! working)
    {
        // The thread before found nothing left and ends, if it has not yet ended.
        if (thread.joinable())
            thread.join();
        working = true;
        thread = std::thread ([this] { work(); });
    }
    return pending;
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
                working = false;
                return;
            }
            job = std::move (queue.front());
            queue.pop_front();
        }
        job.pending->finish (ending ? Outcome { SvgPictureReader::Verdict::refusedForNow, "the plug-in closed before the picture was read", {} }
                                    : job.read (ending));
        {
            const std::lock_guard<std::mutex> hold (lock);
            underway.erase (job.key);
        }
        idle.notify_all();
    }
}
