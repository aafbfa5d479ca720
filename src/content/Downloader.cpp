/*
 * Runs one content download at a time on a ContentDownloadTask, held under taskLock so that
 * threads starting, stopping and querying it never see a half-replaced task. downloadAsync records
 * the listener and the target, then starts; downloadBlocking starts and then polls until the task
 * completes, the calling thread is told to exit, or the deadline passes. The task's progress and
 * finished callbacks update the atomic byte counts and are forwarded, tagged with the item ID, to
 * the weakly held listener. Time-outs come from process-wide overrides set by tests, falling back
 * to defaults.
 */
#include "content/Downloader.h"

#include "processor/foundation/LogList.h"

namespace
{
// Zero or a negative value means no override, so the default applies.
std::atomic<int> connectionTimeoutOverride { 0 };
std::atomic<int> blockingTimeoutOverride { 0 };

int connectionTimeoutMs()
{
    const auto value = connectionTimeoutOverride.load();
    return value > 0 ? value : ContentDownloadTask::defaultConnectionTimeoutMs;
}

int blockingTimeoutMs()
{
    const auto value = blockingTimeoutOverride.load();
    return value > 0 ? value : Downloader::defaultBlockingTimeoutMs;
}

// Clears an old file at the target and creates its folder when absent, before the task opens it.
void prepareTarget (const juce::File& target)
{
    if (target.existsAsFile())
        target.deleteFile();
    const auto parent = target.getParentDirectory();
    if (parent.getFullPathName().isEmpty() || ! parent.exists())
        parent.createDirectory();
}
}

Downloader::DownloaderProgressListener::DownloaderProgressListener()
{
    // Making the master on the constructing thread means later WeakReference assignments only read
    // it.
    masterReference.getSharedPointer (this);
}

Downloader::DownloaderProgressListener::~DownloaderProgressListener()
{
    masterReference.clear();
}

void Downloader::setTimeoutsForTesting (int connectionMs, int blockingMs)
{
    connectionTimeoutOverride.store (connectionMs);
    blockingTimeoutOverride.store (blockingMs);
}

Downloader::Downloader (const juce::URL& address, juce::int64 id, ContentDescriptionVariant itemDescription)
    : url (address), itemId (id), description (std::move (itemDescription))
{
}

Downloader::~Downloader()
{
    stopTask();
}

bool Downloader::startTask (const juce::File& target)
{
    prepareTarget (target);
    // The ceiling is read from `kind` at this moment, so the manager must set `kind` before any
    // start.
    auto started = ContentDownloadTask::start (url, target, this, connectionTimeoutMs(), ceilingFor (kind.load()));

    std::unique_ptr<ContentDownloadTask> previous;
    {
        const std::lock_guard<std::mutex> guard (taskLock);
        previous = std::move (task);
        task = std::move (started);
    }
    // The old task is destroyed after the lock is released, so that waiting for its thread does
    // not block other users of taskLock.
    previous.reset();

    const std::lock_guard<std::mutex> guard (taskLock);
    return task != nullptr;
}

bool Downloader::downloadAsync (const juce::File& target, DownloaderProgressListener* progressListener)
{
    // The previous task goes before the listener changes, so that it calls no one new.
    stopTask();
    listener = progressListener;
    targetFile = target;
    return startTask (target);
}

bool Downloader::downloadBlocking (const juce::File& target)
{
    if (! startTask (target))
        return false;

    // The deadline is absolute, in milliseconds from now: by default 30000 later.
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + blockingTimeoutMs();
    bool completed = false;
    int status = 0;
    bool failed = true;
    for (;;)
    {
        ContentDownloadTask* running = nullptr;
        {
            const std::lock_guard<std::mutex> guard (taskLock);
            // The pointer is used outside the lock; per the thread contract, only this owner
            // thread replaces the task, so it stays alive while it is waited on.
            running = task.get();
        }
        if (running == nullptr)
            break;
        // Waiting 50 ms at a time lets the loop check the exit flag and the deadline between
        // waits.
        if (running->waitForCompletion (50))
        {
            completed = true;
            status = running->getHttpStatus();
            failed = running->failed();
            break;
        }
        if (juce::Thread::currentThreadShouldExit() || juce::Time::getMillisecondCounterHiRes() >= deadline)
            break;
    }

    if (! completed)
    {
        // Giving up stops the task, so that no transfer keeps writing the target after false is
        // returned.
        stopTask();
        return false;
    }
    // Only a completed transfer reports a refusal to the content log.
    if (const auto refusal = getFailureText(); refusal.isNotEmpty())
        addLogMessage ("Download of " + url.toString (false) + " refused: " + refusal);
    return status == 200 && ! failed;
}

juce::int64 Downloader::ceilingFor (int contentKind)
{
    // For example, a space may take up to 1024 × 1,048,576 = 1,073,741,824 bytes.
    constexpr juce::int64 mebibyte = 1024 * 1024;
    switch (contentKind)
    {
        case eDCSpace:
            return 1024 * mebibyte; // render data of every playback system at both rates
        case eDCCompensationBundle:
            return 256 * mebibyte; // responses of every headphone model
        case eDCHeadphones:
        case eDCBinauralProfile:
            return 64 * mebibyte;
        case eDCCompensation:
            return 16 * mebibyte;
        default:
            return 32 * mebibyte; // one picture of a preview or of the news
    }
}

juce::String Downloader::getFailureText() const
{
    const std::lock_guard<std::mutex> guard (taskLock);
    return task != nullptr ? task->getFailureText() : juce::String();
}

float Downloader::getProgress() const
{
    // totalBytes starts at 1, so the division is defined before the first report and gives 0.
    return static_cast<float> (downloadedBytes.load()) / static_cast<float> (totalBytes.load());
}

void Downloader::stopTask()
{
    std::unique_ptr<ContentDownloadTask> stopped;
    {
        const std::lock_guard<std::mutex> guard (taskLock);
        stopped = std::move (task);
    }
    // As in startTask, destruction happens outside the lock.
    stopped.reset();
}

void Downloader::progress (juce::URL::DownloadTask* runningTask, juce::int64 bytesDownloaded, juce::int64 totalLength)
{
    totalBytes.store (totalLength);
    downloadedBytes.store (bytesDownloaded);
    // The byte counts are stored first; a listener that is gone yields null here and the report is
    // dropped.
    if (auto* target = listener.get())
        target->progress (itemId, runningTask, bytesDownloaded, totalLength);
}

void Downloader::finished (juce::URL::DownloadTask* runningTask, bool success)
{
    if (auto* target = listener.get())
        target->finished (itemId, runningTask, success);
}
