#pragma once

#include "ui/toolkit/SvgPictureReader.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

/**
    The reads that confirm a first read's end at the picture reader's limits (see
    SvgPictureReader): one at a time, on a thread of their own, and each picture once however
    many loads ask for it while its read is asked for or runs. The thread starts with the first
    read asked for and ends when none is left; the process's end stops a running read (its
    reader is killed) and starts no other.

    Thread contract: ask and waitUntilIdle on any thread but the audio thread, several at once;
    the reads run on the class's own thread, and a Pending's calls on any thread.
*/
class ConfirmingReads
{
public:
    /** What a confirming read made of the picture. */
    struct Outcome
    {
        SvgPictureReader::Verdict verdict = SvgPictureReader::Verdict::refusedForNow;
        juce::String why;
        std::string reply; ///< a drawn picture's reply
    };

    /** One read, as those who asked for it wait for it. */
    class Pending
    {
    public:
        /** Waits until it is done, or until the caller's stop flag is set: false then. */
        bool wait (const std::atomic<bool>* stop);
        Outcome outcome();
        void finish (Outcome outcome);

    private:
        std::mutex lock;
        std::condition_variable finished;
        bool done = false;
        Outcome result;
    };

    /** A read: given the flag that tells it the process is ending. */
    using Read = std::function<Outcome (const std::atomic<bool>& ending)>;

    /** The process's. */
    static ConfirmingReads& process();

    ~ConfirmingReads();

    /** The read of the picture of that key, queued unless one is asked for or runs already (that
        one is returned then, and `read` dropped). */
    std::shared_ptr<Pending> ask (const juce::String& key, Read read);

    /** Whether no read is asked for or runs, waiting for that up to the time. */
    bool waitUntilIdle (int milliseconds);

private:
    ConfirmingReads() = default;
    void work();

    struct Job
    {
        juce::String key;
        Read read;
        std::shared_ptr<Pending> pending;
    };

    std::mutex lock;
    std::condition_variable idle;
    std::deque<Job> queue;
    std::map<juce::String, std::shared_ptr<Pending>> underway; ///< queued or running, by key
    std::thread thread;
    bool working = false;
    std::atomic<bool> ending { false };

    JUCE_DECLARE_NON_COPYABLE (ConfirmingReads)
};
