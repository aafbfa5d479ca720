/*
 * Runs one HTTP or HTTPS GET into one file on a std::thread of its own. start checks the address,
 * empties and opens the target, builds a shared State and launches a thread that runs transfer and
 * then finishes the output and reports. The owner object and the thread share the State through
 * shared_ptr: during the transfer the owner reads atomics, and the base class's plain fields are
 * written once, before done is signalled. stop raises stopRequested and cancels the stream under
 * streamLock unless the transfer has ended. It then joins the thread, or hands it to
 * OrphanedThreads when called on that thread; later calls join it there.
 */
#include "content/ContentDownloadTask.h"

#include <atomic>
#include <mutex>
#include <vector>

struct ContentDownloadTask::State
{
    State (const juce::URL& address, std::unique_ptr<juce::FileOutputStream> output, juce::URL::DownloadTaskListener* taskListener, int timeoutMs,
           juce::int64 ceilingBytes)
        : url (address), out (std::move (output)), listener (taskListener), connectionTimeoutMs (timeoutMs), ceiling (ceilingBytes)
    {
        // The second argument turns POST off, so a GET is sent. Constructing the stream does not
        // connect: connect() runs later on the task's thread, so the caller is never blocked on
        // the network.
        stream = std::make_unique<juce::WebInputStream> (url, false);
        stream->withConnectionTimeout (connectionTimeoutMs);
    }

    const juce::URL url;
    std::unique_ptr<juce::FileOutputStream> out;
    // Lives as long as the state, so that a cancel from the owner never meets a destroyed stream.
    std::unique_ptr<juce::WebInputStream> stream;
    juce::URL::DownloadTaskListener* const listener;
    const int connectionTimeoutMs;
    const juce::int64 ceiling; ///< ContentDownloadTask::noCeiling or a positive byte count
    // Written by the task's thread before completion is signalled, read after it.
    juce::String failureText;
    // Written before the thread starts, read by it; cleared only in the thread's own terms
    // (stopRequested is checked before every use).
    ContentDownloadTask* task = nullptr;

    // The framework's curl stream reads its handle in isError() without the lock that cancel()
    // takes: both go through this lock, and no cancel comes once the transfer has ended.
    std::mutex streamLock;
    // Guarded by streamLock and set by endTransfer or by run after an exception; once it is true,
    // stop no longer calls cancel() on the stream.
    bool transferEnded = false;

    // Raised by stop. The thread checks it before connecting, before each read and progress call,
    // and before touching the task object at the end.
    std::atomic<bool> stopRequested { false };
    std::atomic<bool> completed { false };
    std::atomic<bool> error { false };
    std::atomic<int> httpStatus { 0 };
    std::atomic<juce::int64> written { 0 };
    // Stays -1 until the headers arrive, and also when the server announces no length.
    std::atomic<juce::int64> announced { -1 };
    // Passing true makes the event manual-reset, so once it is signalled every later
    // waitForCompletion returns true at once.
    juce::WaitableEvent done { true };
};

namespace
{
/** Threads of tasks that were destroyed on their own thread, waiting to be joined. */
class OrphanedThreads
{
public:
    // A function-local static, so it is destroyed at program exit, and its destructor joins any
    // orphans still left.
    static OrphanedThreads& get()
    {
        static OrphanedThreads instance;
        return instance;
    }

    ~OrphanedThreads()
    {
        // They end on their own within moments of being orphaned.
        for (auto& orphan : orphans)
            if (orphan.thread.joinable())
                orphan.thread.join();
    }

    void adopt (std::thread thread, std::shared_ptr<std::atomic<bool>> ended)
    {
        const std::lock_guard<std::mutex> guard (lock);
        orphans.push_back ({ std::move (thread), std::move (ended) });
    }

    // Moves the ended orphans out under the lock and joins them after releasing it, so adopt is
    // never held up by a join. Their ended flag is the thread's last store, so each join returns
    // promptly. The count covers only threads not yet ended.
    int joinEnded()
    {
        std::vector<Orphan> ended;
        int running = 0;
        {
            const std::lock_guard<std::mutex> guard (lock);
            for (auto it = orphans.begin(); it != orphans.end();)
            {
                if (it->ended->load())
                {
                    ended.push_back (std::move (*it));
                    it = orphans.erase (it);
                }
                else
                {
                    ++running;
                    ++it;
                }
            }
        }
        for (auto& orphan : ended)
            orphan.thread.join();
        return running;
    }

private:
    struct Orphan
    {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> ended;
    };

    std::mutex lock;
    std::vector<Orphan> orphans;
};
}

int ContentDownloadTask::joinEndedThreads()
{
    return OrphanedThreads::get().joinEnded();
}

bool ContentDownloadTask::isFetchableAddress (const juce::URL& url)
{
    const auto scheme = url.getScheme().toLowerCase();
    return (scheme == "http" || scheme == "https") && url.getDomain().isNotEmpty();
}

std::unique_ptr<ContentDownloadTask> ContentDownloadTask::start (const juce::URL& url, const juce::File& target,
                                                                 juce::URL::DownloadTaskListener* listener, int connectionTimeoutMs,
                                                                 juce::int64 ceilingBytes)
{
    // Each start first reaps orphaned threads that have ended since the last call.
    joinEndedThreads();
    if (! isFetchableAddress (url) || target == juce::File())
        return nullptr;

    // FileOutputStream appends to an existing file, so the old target is deleted first; the body
    // then starts at byte zero.
    target.deleteFile();
    auto out = std::make_unique<juce::FileOutputStream> (target, 0x8000);
    if (out->failedToOpen())
        return nullptr;

    // Non-positive values fall back: a timeout of 0 uses defaultConnectionTimeoutMs, and a ceiling
    // of 0 becomes noCeiling, so the body is unbounded.
    auto state = std::make_shared<State> (url, std::move (out), listener, connectionTimeoutMs > 0 ? connectionTimeoutMs : defaultConnectionTimeoutMs,
                                          ceilingBytes > 0 ? ceilingBytes : noCeiling);
    std::unique_ptr<ContentDownloadTask> task (new ContentDownloadTask (state));
    task->targetLocation = target;
    // Set before the thread is created, so the thread sees it without further synchronisation.
    state->task = task.get();
    auto ended = std::make_shared<std::atomic<bool>> (false);
    task->threadEnded = ended;
    // The lambda holds its own reference to the State, so the State outlives a task destroyed on
    // its own thread. The reference is dropped before ended is stored, so once ended reads true
    // the thread no longer touches the State.
    task->thread = std::thread ([state, ended]() mutable {
        run (state);
        state.reset();
        ended->store (true);
    });
    return task;
}

ContentDownloadTask::ContentDownloadTask (std::shared_ptr<State> taskState)
    : state (std::move (taskState))
{
}

ContentDownloadTask::~ContentDownloadTask()
{
    stop();
}

// The flag is raised before cancelling, so the thread stops calling out before the read it is
// blocked in returns. A thread cannot join itself, hence the adopt branch.
void ContentDownloadTask::stop()
{
    state->stopRequested.store (true);
    {
        const std::lock_guard<std::mutex> guard (state->streamLock);
        if (! state->transferEnded)
            state->stream->cancel();
    }

    if (! thread.joinable())
        return;

    if (thread.get_id() == std::this_thread::get_id())
        OrphanedThreads::get().adopt (std::move (thread), threadEnded); // it ends on its own, calling no one
    else
        thread.join();
}

bool ContentDownloadTask::waitForCompletion (int timeoutMs) const
{
    return state->done.wait (timeoutMs);
}

bool ContentDownloadTask::hasCompleted() const { return state->completed.load(); }
int ContentDownloadTask::getHttpStatus() const { return state->httpStatus.load(); }
bool ContentDownloadTask::failed() const { return state->error.load(); }
juce::int64 ContentDownloadTask::getBytesWritten() const { return state->written.load(); }
juce::int64 ContentDownloadTask::getAnnouncedLength() const { return state->announced.load(); }
// failureText is written by the thread without a lock, so it is only returned once completed shows
// that writing is over.
juce::String ContentDownloadTask::getFailureText() const { return state->completed.load() ? state->failureText : juce::String(); }

namespace
{
// For example, 500000 gives "500000 bytes" and 3145728 gives "3.0 MiB".
juce::String sizeText (juce::int64 bytes)
{
    constexpr double mebibyte = 1024.0 * 1024.0;
    if (bytes < (juce::int64) mebibyte)
        return juce::String (bytes) + " bytes";
    return juce::String ((double) bytes / mebibyte, 1) + " MiB";
}
}

void ContentDownloadTask::transfer (State& state)
{
    auto& stream = *state.stream;
    // connect blocks for up to the connection time-out. When it fails, httpStatus stays 0.
    if (state.stopRequested.load() || ! stream.connect (nullptr))
    {
        endTransfer (state, true);
        return;
    }

    state.httpStatus.store (stream.getStatusCode());
    const auto announced = stream.getTotalLength();
    state.announced.store (announced);

    const bool bounded = state.ceiling != noCeiling;
    if (bounded && announced > state.ceiling)
    {
        state.failureText = "The download announces " + sizeText (announced) + ", more than the " + sizeText (state.ceiling) + " allowed";
        endTransfer (state, true);
        return;
    }

    juce::HeapBlock<char> buffer (0x8000);
    for (;;)
    {
        if (state.stopRequested.load())
        {
            endTransfer (state, true);
            return;
        }

        // Reads are 32 KiB at most. With 70000 bytes announced and 65536 written, the next read
        // asks for 4464. With no length announced, a ceiling of 100000 and 98304 written, it asks
        // for min(32768, 1697) = 1697.
        auto wanted = juce::int64 (0x8000);
        if (announced >= 0)
            wanted = juce::jmin (wanted, announced - state.written.load());
        else if (bounded)
            wanted = juce::jmin (wanted, state.ceiling + 1 - state.written.load()); // one byte over tells
        // Only an announced length can bring this to zero: either the whole announced body has
        // arrived, or 0 bytes were announced.
        if (wanted <= 0)
            break;

        const auto got = stream.read (buffer.get(), static_cast<int> (wanted));
        if (got <= 0)
            break;

        // Continuing the example, a read of 1697 bytes makes 100001, which is over the ceiling.
        // The check runs before the write, so the file never holds more than the ceiling.
        if (bounded && state.written.load() + got > state.ceiling)
        {
            state.failureText = "The download is larger than the " + sizeText (state.ceiling) + " allowed";
            endTransfer (state, true);
            return;
        }

        if (! state.out->write (buffer.get(), static_cast<size_t> (got)))
        {
            endTransfer (state, true);
            return;
        }
        state.written.fetch_add (got);

        if (state.listener != nullptr && ! state.stopRequested.load())
            state.listener->progress (state.task, state.written.load(), announced);
    }

    // For example, 70000 bytes announced but a read that returns 0 at 50000 marks the transfer
    // failed.
    endTransfer (state, state.stopRequested.load() || (announced >= 0 && state.written.load() < announced));
}

// Takes streamLock because isError() reads the same handle that stop's cancel() touches. Setting
// transferEnded here means no cancel can come afterwards.
void ContentDownloadTask::endTransfer (State& state, bool failed)
{
    const std::lock_guard<std::mutex> guard (state.streamLock);
    if (failed || state.stream->isError())
        state.error.store (true);
    state.transferEnded = true;
}

// An exception from transfer still marks an error and ends the transfer under the lock. The output
// is then flushed and closed on this thread, whatever the outcome, before anything is reported.
void ContentDownloadTask::run (const std::shared_ptr<State>& state)
{
    try
    {
        transfer (*state);
    }
    catch (...)
    {
        state->error.store (true);
        const std::lock_guard<std::mutex> guard (state->streamLock);
        state->transferEnded = true;
    }

    try
    {
        if (state->out != nullptr)
        {
            state->out->flush();
            if (state->out->getStatus().failed())
                state->error.store (true);
            state->out.reset();
        }
    }
    catch (...)
    {
        state->error.store (true);
    }

    // After a stop the task object may be gone, so only the State is updated and done signalled.
    if (state->stopRequested.load())
    {
        state->completed.store (true);
        state->done.signal();
        return;
    }

    // The base fields are written before done.signal(), so code that waited for completion reads
    // final values.
    auto* task = state->task;
    task->contentLength = state->announced.load();
    task->downloaded = state->written.load();
    task->httpCode = state->httpStatus.load();
    task->error = state->error.load();
    task->finished = true;
    state->completed.store (true);
    state->done.signal();

    // A throwing listener is swallowed, so the thread still returns, releases the State and stores
    // ended.
    try
    {
        if (state->listener != nullptr && ! state->stopRequested.load())
            state->listener->finished (task, ! state->error.load());
    }
    catch (...)
    {
    }
}
