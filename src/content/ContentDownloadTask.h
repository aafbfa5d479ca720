#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <thread>

/**
    One HTTP(S) GET into one file on a thread of its own, in the shape of the framework's
    download task (listeners receive this object as their juce::URL::DownloadTask*).

    The framework's own URL::downloadToFile connects on the caller's thread without a time-out,
    so a server that accepts and never answers blocks its caller for ever, and it cannot be
    stopped before it returns. Here the caller only opens the target file; connecting, reading
    and writing happen on the task's thread, with a connection time-out that also serves as
    the window in which at least some bytes must arrive. A stop cancels the transfer, which then
    ends within about a second.

    Only "http" and "https" addresses are fetched: the underlying transfer library also reads
    other schemes (file:// among them), which an address from outside must never reach.

    A body is never taken beyond the length the server announced, nor beyond the caller's
    ceiling: a body announced or found larger than the ceiling fails the transfer, with a text
    that says so (getFailureText), after no more than the ceiling was written.

    Outcome: statusCode() is the server's HTTP status, 0 when no answer came (refused,
    unreachable, timed out before the headers). hadError() holds after a failed transfer, a
    failed write, a body shorter than announced, a body over the ceiling, or a stop. The
    listener's progress is called
    after every write with the bytes written so far and the announced length (-1 when none),
    then finished once, unless the task was stopped first.

    Thread contract: made, stopped and destroyed by one owner thread at a time. The listener is
    called on the task's thread. Destroying (or stopping) the task on any other thread waits for
    its thread; on its own thread (from inside a listener call) it does not wait: the thread then
    ends by itself without calling out again and is joined later from another thread (the next
    start, joinEndedThreads, or the end of the program), so that no thread is ever left detached. The base class's plain fields (isFinished(),
    statusCode(), getLengthDownloaded(), ...) are written once, before completion is signalled:
    read them after waitForCompletion() or from the finished callback; during the transfer read
    the atomic accessors below.
*/
class ContentDownloadTask : public juce::URL::DownloadTask
{
public:
    static constexpr int defaultConnectionTimeoutMs = 30000;
    static constexpr juce::int64 noCeiling = -1;

    /** Deletes an existing target, opens it for writing and starts the transfer. Null when the
        address is not http or https or the file cannot be opened. A positive ceiling bounds the
        body in bytes. */
    static std::unique_ptr<ContentDownloadTask> start (const juce::URL& url, const juce::File& target,
                                                       juce::URL::DownloadTaskListener* listener,
                                                       int connectionTimeoutMs = defaultConnectionTimeoutMs,
                                                       juce::int64 ceilingBytes = noCeiling);

    ~ContentDownloadTask() override;

    /** Cancels the transfer and, unless called on the task's own thread, waits for it to end. No
        listener call comes after this returns. */
    void stop();

    /** Waits up to timeoutMs (negative: without limit) for the transfer to end; true when it has. */
    bool waitForCompletion (int timeoutMs) const;

    bool hasCompleted() const;
    int getHttpStatus() const;
    bool failed() const;
    juce::int64 getBytesWritten() const;
    juce::int64 getAnnouncedLength() const;
    /** Why the transfer was refused on its own terms (a body over the ceiling); empty otherwise.
        Read it after completion. */
    juce::String getFailureText() const;

    /** Joins the threads of tasks destroyed on their own thread that have ended since; returns
        how many are still running. Every start calls it too. */
    static int joinEndedThreads();

    /** Whether the address is one this task fetches: scheme http or https. */
    static bool isFetchableAddress (const juce::URL& url);

private:
    struct State;

    explicit ContentDownloadTask (std::shared_ptr<State> state);
    static void run (const std::shared_ptr<State>& state);
    static void transfer (State& state);
    static void endTransfer (State& state, bool failed);

    std::shared_ptr<State> state;
    std::thread thread;
    /** Set by the thread as its very last step, after it has released the state. */
    std::shared_ptr<std::atomic<bool>> threadEnded;

    JUCE_DECLARE_NON_COPYABLE (ContentDownloadTask)
};
