#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

/**
    The reads that confirm a first read's end at the picture reader's limits (see
    SvgPictureReader): one at a time, on a thread of their own, and each picture once however
    many loads ask for it while its read is queued or runs. Nobody waits for them: a read keeps
    what it finds in the picture cache, and the loads after it find it there. The thread starts
    with the first read asked for and ends when none is left; the process's end stops a running
    read (its reader is killed) and starts no other.

    Thread contract: ask and waitUntilIdle on any thread but the audio thread, several at once;
    the reads run on the class's own thread.
*/
class ConfirmingReads
{
public:
    /** A read: given the flag that tells it to stop (and keep nothing). */
    using Read = std::function<void (const std::atomic<bool>& stop)>;

    /** The process's. */
    static ConfirmingReads& process();

    ~ConfirmingReads();

    /** Queues the read of the picture of that key; false, with `read` dropped, when one is
        queued or runs already. */
    bool ask (const juce::String& key, Read read);

    /** Whether no read is queued or runs, waiting for that up to the time (tests). */
    bool waitUntilIdle (int milliseconds);

    /** Drops the queued reads and stops the running one, whose reader is killed and which keeps
        nothing (tests: what another test asked for). */
    void stopAll();

private:
    ConfirmingReads() = default;
    void work();

    struct Job
    {
        juce::String key;
        Read read;
    };

    std::mutex lock;
    std::condition_variable idle;
    std::deque<Job> queue;
    std::set<juce::String> underway; ///< queued or running, by key
    std::thread thread;
    bool working = false;
    bool ending = false; ///< under `lock`: the process ends
    /** Tells the running read to stop: for good once the process ends. */
    std::atomic<bool> stop { false };

    JUCE_DECLARE_NON_COPYABLE (ConfirmingReads)
};
