#pragma once

#include "content/ContentDescriptionVariant.h"
#include "content/ContentDownloadTask.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <mutex>

/**
    Fetches one address into one file and remembers which content item the file belongs to.
    Two uses: asynchronously for the download manager (progress and completion forwarded, tagged
    with the item's ID, to a DownloaderProgressListener that may go away meanwhile), and
    blocking on a background thread for the small pictures of previews and news.

    Transfers run on a ContentDownloadTask (http and https only, connection time-out, stoppable),
    each body bounded by the announced length and by a ceiling for the content kind (ceilingFor).

    Thread contract: one owner thread starts, stops and destroys it (the manager's threads take
    turns under its locks). progress and finished run on the task's thread; the byte counts are
    atomic, so getProgress may be called from any thread. downloadBlocking blocks its caller:
    never call it on the message or audio thread.
*/
class Downloader : public juce::URL::DownloadTaskListener
{
public:
    /** Told of progress and completion. Downloaders hold it weakly: one that is gone is skipped.
        The weak-reference master is made at construction, so that downloads started on several
        threads never race to make it. Its owner must outlive every callback in progress. */
    class DownloaderProgressListener
    {
    public:
        DownloaderProgressListener();
        virtual ~DownloaderProgressListener();
        virtual void progress (juce::int64 itemId, juce::URL::DownloadTask* task, juce::int64 bytesDownloaded, juce::int64 totalLength) = 0;
        virtual void finished (juce::int64 itemId, juce::URL::DownloadTask* task, bool success) = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (DownloaderProgressListener)
    };

    static constexpr int defaultBlockingTimeoutMs = 30000;

    Downloader (const juce::URL& url, juce::int64 itemId, ContentDescriptionVariant description);
    ~Downloader() override;

    /** Starts the transfer in the background; true when a task runs. */
    bool downloadAsync (const juce::File& target, DownloaderProgressListener* listener);

    /** Downloads on the calling thread. Waits for the task's completion, asking every 50 ms
        whether the calling juce::Thread was told to exit, and gives up after the blocking
        time-out; giving up stops the task. True only for a complete transfer with status 200. */
    bool downloadBlocking (const juce::File& target);

    /** Bytes downloaded over the total length, unclamped: 0 before the first report. */
    float getProgress() const;

    const ContentDescriptionVariant& getDescription() const { return description; }

    /** Stops the current task, if any, waiting for its thread (unless called on it). */
    void stopTask();

    /** The largest body taken for a content kind (an eDCType value), far above what an item of
        that kind holds; the kind 0 of the pictures of previews and news has one of its own. */
    static juce::int64 ceilingFor (int contentKind);

    /** Why the finished transfer was refused on its own terms (a body over its ceiling); empty
        when it was not, or before it finished. */
    juce::String getFailureText() const;

    juce::int64 getItemId() const { return itemId; }
    /** The file of the last downloadAsync; empty before. */
    juce::File getTargetFile() const { return targetFile; }

    void finished (juce::URL::DownloadTask* task, bool success) override;
    void progress (juce::URL::DownloadTask* task, juce::int64 bytesDownloaded, juce::int64 totalLength) override;

    /** Time-outs of every Downloader from now on, for tests; 0 restores a default. */
    static void setTimeoutsForTesting (int connectionTimeoutMs, int blockingTimeoutMs);

    /** The content kind (an eDCType value), set by the manager right after construction; it
        chooses the body's ceiling. */
    std::atomic<int> kind { 0 };
    /** The archive's expected MD5 as hex text; empty when none is known. Set before the start. */
    juce::String expectedMd5;

private:
    bool startTask (const juce::File& target);

    const juce::URL url;
    mutable std::mutex taskLock;
    std::unique_ptr<ContentDownloadTask> task;
    const juce::int64 itemId;
    juce::File targetFile;
    const ContentDescriptionVariant description;
    juce::WeakReference<DownloaderProgressListener> listener;
    std::atomic<juce::int64> totalBytes { 1 };
    std::atomic<juce::int64> downloadedBytes { 0 };

    JUCE_DECLARE_NON_COPYABLE (Downloader)
};
