#include "DownloadTestEnvironment.h"

#include "content/Downloader.h"
#include "support/EndlessReplyPort.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <mutex>
#include <vector>

using test_support::StandInContentService;

namespace
{
/** Records what a Downloader reports, from the download thread. */
struct RecordingListener : Downloader::DownloaderProgressListener
{
    // Stores bytes / total exactly as given, with no clamping: 150 of 300 records 0.5, and a total
    // of 0 would record infinity.
    void progress (juce::int64 itemId, juce::URL::DownloadTask*, juce::int64 bytes, juce::int64 total) override
    {
        // Callbacks run on the download thread while the test thread reads these vectors under the
        // same lock.
        const std::lock_guard<std::mutex> guard (lock);
        ids.push_back (itemId);
        ratios.push_back (static_cast<float> (bytes) / static_cast<float> (total));
    }

    // Records the id, the ok flag and the task's status code, then releases the lock before
    // signalling, so the woken test can take the lock at once.
    void finished (juce::int64 itemId, juce::URL::DownloadTask* task, bool ok) override
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            ids.push_back (itemId);
            success = ok;
            // The task is dereferenced, so finished needs a non-null task; the tests expect 0 here
            // for a refused connection and 404 for a missing file.
            status = task->statusCode();
        }
        done.signal();
    }

    std::mutex lock;
    std::vector<juce::int64> ids;
    std::vector<float> ratios;
    // success and status hold only the last finished call; status stays -1 until the first one.
    bool success = false;
    int status = -1;
    // Signalled on each finished call; tests wait on it with a time-out, or probe it with wait(0)
    // to show that nothing was reported.
    juce::WaitableEvent done;
};

// Members are built in order (environment, service, target) and destroyed in reverse, so the
// service goes before the environment restores proxies, folders and time-outs.
class DownloaderTest : public ::testing::Test
{
protected:
    DownloadTestEnvironment environment;
    StandInContentService service;
    // Two folders below tempRoot that do not exist yet, so a run that succeeds has had to create
    // the target's parent folders.
    const juce::File target = environment.tempRoot.getChildFile ("missing/parent/item.zip");
};
}

TEST_F (DownloaderTest, BlockingDownloadWritesTheServedBytesIntoAFreshFileAndMakesItsFolder)
{
    const auto bytes = patternBytes (200000);
    service.setFile ("item.zip", bytes);
    // The second argument is the item id and the third an empty description; no transfer has run,
    // so progress starts at 0.
    Downloader downloader (urlOf (service, "item.zip"), 0, {});
    EXPECT_EQ (downloader.getProgress(), 0.0f);

    ASSERT_TRUE (downloader.downloadBlocking (target));
    EXPECT_EQ (bytesOf (target), bytes);

    // A second run replaces the file rather than appending to it.
    service.setFile ("item.zip", "short");
    ASSERT_TRUE (downloader.downloadBlocking (target));
    EXPECT_EQ (bytesOf (target), std::string ("short"));
}

// Each failing case gets a fresh Downloader on the same target; a 404 and a body shorter than
// announced are both failures here.
TEST_F (DownloaderTest, BlockingDownloadFailsForEveryOutcomeButACompleteStatus200)
{
    struct Case
    {
        const char* name;
        StandInContentService::FileMode mode;
    };
    for (const auto& c : { Case { "missing.zip", StandInContentService::FileMode::notFound },
                           Case { "truncated.zip", StandInContentService::FileMode::truncated } })
    {
        // The same 100000-byte body backs both cases, so only the service mode differs between
        // them.
        service.setFile (c.name, patternBytes (100000), c.mode);
        Downloader downloader (urlOf (service, c.name), 0, {});
        EXPECT_FALSE (downloader.downloadBlocking (target)) << c.name;
    }

    // Nobody listens on a closed port: no answer at all.
    Downloader refused (closedPortUrl(), 0, {});
    EXPECT_FALSE (refused.downloadBlocking (target));
}

TEST_F (DownloaderTest, OnlyHttpAndHttpsAddressesAreFetched)
{
    // The file exists, so refusing its file URL can only come from the scheme, not from a missing
    // source.
    const auto local = environment.tempRoot.getChildFile ("secret.txt");
    local.replaceWithText ("secret");
    for (const auto& address : { juce::URL (local), juce::URL ("ftp://127.0.0.1/x.zip"), juce::URL ("x.zip") })
    {
        Downloader downloader (address, 0, {});
        EXPECT_FALSE (downloader.downloadBlocking (target)) << address.toString (false);
        RecordingListener listener;
        // downloadAsync must also refuse at once with false, so the listener on the stack is never
        // registered for a task.
        EXPECT_FALSE (downloader.downloadAsync (target, &listener)) << address.toString (false);
    }
}

TEST_F (DownloaderTest, BlockingDownloadOnAStalledServerGivesUpAfterItsTimeOut)
{
    service.setFile ("stall.zip", "never", StandInContentService::FileMode::stall);
    // A 60 s connection limit with a 300 ms second limit: the stalled server never answers, so
    // only the 300 ms limit can end this call in time.
    Downloader::setTimeoutsForTesting (60000, 300);
    Downloader downloader (urlOf (service, "stall.zip"), 0, {});
    // The stalled request is answered only when the server goes: this gave up on its own.
    EXPECT_FALSE (downloader.downloadBlocking (target));

    // The connection time-out also bounds the wait for the first bytes.
    Downloader::setTimeoutsForTesting (1000, 600000);
    EXPECT_FALSE (downloader.downloadBlocking (target));
}

TEST_F (DownloaderTest, BlockingDownloadEndsWhenItsThreadIsAskedToExit)
{
    service.setFile ("stall.zip", "never", StandInContentService::FileMode::stall);
    // Ten-minute time-outs, so only the thread's exit request can end the download within the 20 s
    // wait below.
    Downloader::setTimeoutsForTesting (600000, 600000);

    struct Worker : juce::Thread
    {
        Worker (const juce::URL& url, const juce::File& file) : juce::Thread ("blocking download"), downloader (url, 0, {}), target (file) {}
        void run() override { result = downloader.downloadBlocking (target) ? 1 : 0; }
        Downloader downloader;
        juce::File target;
        // -1 until run returns; atomic because the test thread reads it while the worker writes
        // it.
        std::atomic<int> result { -1 };
    } worker (urlOf (service, "stall.zip"), target);

    worker.startThread();
    // Waits until the service has seen the request, so the exit signal arrives during the transfer
    // rather than before it begins.
    ASSERT_TRUE (service.waitForRequests (1));
    worker.signalThreadShouldExit();
    ASSERT_TRUE (worker.waitForThreadToExit (20000));
    // 0 means downloadBlocking returned false after being asked to exit, not that it timed out.
    EXPECT_EQ (worker.result.load(), 0);
}

TEST_F (DownloaderTest, AsyncDownloadReportsRisingProgressToOneThenFinishesWithItsStatus)
{
    const auto bytes = patternBytes (300000);
    // Slow mode is relied on to produce several progress reports; at least two ratios are required
    // below.
    service.setFile ("slow.zip", bytes, StandInContentService::FileMode::slow);
    // Item id 17 must come back unchanged in every progress and finished call.
    Downloader downloader (urlOf (service, "slow.zip"), 17, {});
    RecordingListener listener;

    ASSERT_TRUE (downloader.downloadAsync (target, &listener));
    ASSERT_TRUE (listener.done.wait (20000));

    // The lock is held to the end of the test while the recorded vectors are read.
    const std::lock_guard<std::mutex> guard (listener.lock);
    EXPECT_TRUE (listener.success);
    EXPECT_EQ (listener.status, 200);
    ASSERT_GE (listener.ratios.size(), 2u);
    for (size_t i = 1; i < listener.ratios.size(); ++i)
        EXPECT_GE (listener.ratios[i], listener.ratios[i - 1]);
    // Exact equality: the last report must have bytes equal to total.
    EXPECT_EQ (listener.ratios.back(), 1.0f);
    EXPECT_EQ (downloader.getProgress(), 1.0f);
    for (const auto id : listener.ids)
        EXPECT_EQ (id, 17);
    EXPECT_EQ (bytesOf (downloader.getTargetFile()), bytes);
}

TEST_F (DownloaderTest, AsyncDownloadsThatFailReportStatusAndNoSuccess)
{
    service.setFile ("truncated.zip", patternBytes (100000), StandInContentService::FileMode::truncated);
    service.setFile ("missing.zip", "", StandInContentService::FileMode::notFound);

    struct Case
    {
        juce::URL url;
        int status;
        bool success;
    };
    // A truncated body arrives with status 200 yet fails; a 404 is a completed transfer, so
    // success is true and the status tells the caller; a refused connection has no status and
    // reads as 0.
    for (const auto& c : { Case { urlOf (service, "truncated.zip"), 200, false },
                           Case { urlOf (service, "missing.zip"), 404, true },
                           Case { closedPortUrl(), 0, false } })
    {
        Downloader downloader (c.url, 1, {});
        RecordingListener listener;
        ASSERT_TRUE (downloader.downloadAsync (target, &listener)) << c.url.toString (false);
        ASSERT_TRUE (listener.done.wait (20000));
        EXPECT_EQ (listener.status, c.status) << c.url.toString (false);
        EXPECT_EQ (listener.success, c.success) << c.url.toString (false);
    }
}

TEST_F (DownloaderTest, DestroyingAnAsyncDownloadOnAStalledServerReturnsWhileTheStallLasts)
{
    service.setFile ("stall.zip", "never", StandInContentService::FileMode::stall);
    Downloader::setTimeoutsForTesting (600000, 600000);
    RecordingListener listener;
    {
        // Leaving this scope destroys the Downloader while the server still stalls; with
        // ten-minute time-outs, reaching the next line shows destruction does not wait for the
        // transfer.
        Downloader downloader (urlOf (service, "stall.zip"), 3, {});
        ASSERT_TRUE (downloader.downloadAsync (target, &listener));
        ASSERT_TRUE (service.waitForRequests (1));
    }
    EXPECT_FALSE (listener.done.wait (0)) << "a stopped task reports nothing";
}

TEST_F (DownloaderTest, StartingAgainReplacesTheRunningTask)
{
    service.setFile ("stall.zip", "never", StandInContentService::FileMode::stall);
    Downloader::setTimeoutsForTesting (600000, 600000);
    RecordingListener first;
    Downloader stalled (urlOf (service, "stall.zip"), 3, {});
    ASSERT_TRUE (stalled.downloadAsync (target, &first));
    ASSERT_TRUE (service.waitForRequests (1));

    RecordingListener second;
    // A second start on the same Downloader replaces the first task; the first listener is never
    // told of a finish.
    ASSERT_TRUE (stalled.downloadAsync (environment.tempRoot.getChildFile ("again.zip"), &second));
    EXPECT_FALSE (first.done.wait (0));
    stalled.stopTask();
    // stopTask ends the replacement without a finished call either.
    EXPECT_FALSE (second.done.wait (0));
}

TEST_F (DownloaderTest, WithoutALiveListenerProgressIsStillRecorded)
{
    service.setFile ("item.zip", patternBytes (5000));
    Downloader::setTimeoutsForTesting (600000, 600000);
    Downloader downloader (urlOf (service, "item.zip"), 3, {});
    {
        // The listener goes while no task runs; the blocking run that follows keeps the
        // listener reference that the asynchronous start made.
        RecordingListener gone;
        ASSERT_TRUE (downloader.downloadAsync (environment.tempRoot.getChildFile ("first.zip"), &gone));
        ASSERT_TRUE (gone.done.wait (20000));
        downloader.stopTask();
    }
    // Progress is kept on the Downloader itself, so it reaches 1 even though the listener from the
    // earlier start no longer exists.
    ASSERT_TRUE (downloader.downloadBlocking (target));
    EXPECT_EQ (downloader.getProgress(), 1.0f);

    Downloader quiet (urlOf (service, "item.zip"), 3, {});
    // No listener at all: progress is polled every 25 ms for at most 800 tries, about 20 s.
    ASSERT_TRUE (quiet.downloadAsync (environment.tempRoot.getChildFile ("quiet.zip"), nullptr));
    for (int i = 0; i < 800 && quiet.getProgress() < 1.0f; ++i)
        juce::Thread::sleep (25);
    EXPECT_EQ (quiet.getProgress(), 1.0f);
}

TEST_F (DownloaderTest, ADownloaderDestroyedInItsOwnCallbackDoesNotWaitForItself)
{
    service.setFile ("item.zip", "bytes");
    struct SelfReleasing : Downloader::DownloaderProgressListener
    {
        void progress (juce::int64, juce::URL::DownloadTask*, juce::int64, juce::int64) override {}
        void finished (juce::int64, juce::URL::DownloadTask*, bool) override
        {
            // Destroys the Downloader from its own finished callback on the task's thread, so the
            // Downloader must not wait for the thread it is running on.
            owned.reset();
            done.signal();
        }
        std::unique_ptr<Downloader> owned;
        juce::WaitableEvent done;
    } listener;

    listener.owned = std::make_unique<Downloader> (urlOf (service, "item.zip"), 1, ContentDescriptionVariant());
    ASSERT_TRUE (listener.owned->downloadAsync (target, &listener));
    EXPECT_TRUE (listener.done.wait (20000));
    // The task's thread ended by itself and is joined from here.
    for (int i = 0; i < 800 && ContentDownloadTask::joinEndedThreads() > 0; ++i)
        juce::Thread::sleep (25);
    // The loop polls up to 800 times at 25 ms until joinEndedThreads reports 0, and this confirms
    // it stays there.
    EXPECT_EQ (ContentDownloadTask::joinEndedThreads(), 0);
}

TEST_F (DownloaderTest, TheProgressRatioIsPassedOnUnclamped)
{
    Downloader downloader (urlOf (service, "item.zip"), 1, {});
    // Called directly as a task would: 10 of -1 gives -10, 10 of 0 gives infinity, 30 of 20 gives
    // 1.5; getProgress holds bytes / total unclamped.
    downloader.progress (nullptr, 10, -1); // no announced length
    EXPECT_EQ (downloader.getProgress(), -10.0f);
    downloader.progress (nullptr, 10, 0);
    EXPECT_TRUE (std::isinf (downloader.getProgress()));
    downloader.progress (nullptr, 30, 20);
    EXPECT_EQ (downloader.getProgress(), 1.5f);
}

TEST_F (DownloaderTest, ABodyIsNeverTakenBeyondItsCeiling)
{
    // Before, a body was written for as long as the server sent it.
    service.setFile ("exact.zip", patternBytes (1000));
    service.setFile ("over.zip", patternBytes (1001));
    test_support::EndlessReplyPort endless (std::uint64_t (1) << 30, false);
    const juce::URL endlessAddress ("http://127.0.0.1:" + juce::String (endless.port()) + "/files/endless.zip");

    struct Case
    {
        const char* what;
        juce::URL url;
        juce::int64 ceiling;
        bool failed;
        juce::String failure;
        juce::int64 largestWritten;
    };
    // 1000 bytes under a 1000 ceiling pass; 1001 announced over 1000 fail before writing, so 0 is
    // the most written; the endless body stops at 1 << 20 = 1048576 bytes and fails; noCeiling
    // takes all 1001.
    const Case cases[] = {
        { "a body of just the ceiling", urlOf (service, "exact.zip"), 1000, false, {}, 1000 },
        { "a body announced one byte over", urlOf (service, "over.zip"), 1000, true, "The download announces 1001 bytes, more than the 1000 bytes allowed", 0 },
        { "an endless body without a length", endlessAddress, 1 << 20, true, "The download is larger than the 1.0 MiB allowed", 1 << 20 },
        { "no ceiling", urlOf (service, "over.zip"), ContentDownloadTask::noCeiling, false, {}, 1001 },
    };
    // The target's folders are made here because this test starts ContentDownloadTask directly.
    ASSERT_TRUE (target.getParentDirectory().createDirectory());
    for (const auto& c : cases)
    {
        // No listener is passed; the outcome is read from the task itself.
        auto task = ContentDownloadTask::start (c.url, target, nullptr, 20000, c.ceiling);
        ASSERT_NE (task, nullptr) << c.what;
        ASSERT_TRUE (task->waitForCompletion (20000)) << c.what;
        EXPECT_EQ (task->failed(), c.failed) << c.what;
        EXPECT_EQ (task->getFailureText(), c.failure) << c.what;
        EXPECT_LE (task->getBytesWritten(), c.largestWritten) << c.what;
        // The task is destroyed before the file is measured, so the size checked is what remains
        // once the task is gone.
        task.reset();
        EXPECT_LE (target.getSize(), c.largestWritten) << c.what;
    }
}
