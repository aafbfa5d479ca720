#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

/**
    What the processor tells its editor: each flag is raised by the processor and taken (read and
    cleared with one exchange) by the editor's timer, which then reads the processor's current
    state. Flags are raised whether or not an editor is open: an editor that opens later starts
    from the current state, so it clears them when it is made.

    The flags live in the processor, not in the editor: a worker thread that raises one while
    the host closes the window writes into an object that outlives every window.

    Thread contract: every flag is an atomic; any thread may raise or take a flag. The list of
    failed download starts has a lock of its own, held only to add or take entries. No GUI object
    is touched through them, so nothing here needs the message thread.
*/
struct EditorFlags
{
    /** The library's items changed (loaded, removed, deleted): browsers rebuild their tiles. */
    std::atomic<bool> contentChanged { false };
    /** The selection changed (a setter or a restored state): the views show the stored one. */
    std::atomic<bool> selectionChanged { false };
    /** The start-up pass began or ended: the views read startUpBusy and offline again. */
    std::atomic<bool> onlineStateChanged { false };
    /** A state, not an event: the start-up pass is running. */
    std::atomic<bool> startUpBusy { false };
    /** A state, not an event: the last connectivity test failed. */
    std::atomic<bool> offline { false };
    /** A log-in attempt ended or the session was dropped: the account views read it again. */
    std::atomic<bool> loginStateChanged { false };
    /** The service offered a version; the offer itself is in the settings, stored first. */
    std::atomic<bool> updateAvailable { false };
    /** A request found the service silent (no connection, no reply): a log-in (raised before
        its loginStateChanged), an update check, a start-up pass's session check. */
    std::atomic<bool> logInNotReached { false };
    std::atomic<bool> updateCheckNotReached { false };
    std::atomic<bool> startUpPassNotReached { false };

    /** Reads a flag and lowers it in one step, so a raise between the two is never lost. */
    static bool take (std::atomic<bool>& flag) noexcept { return flag.exchange (false); }

    /** A requested download that did not start (no link, a download already running...): the
        item and the first error text (empty when none was given). */
    struct FailedDownloadStart
    {
        juce::int64 itemId = 0;
        juce::String firstError;
    };

    /** Any thread (the status handler's download worker). A second failure of one item before
        the editor took the first keeps the first. */
    void addFailedDownloadStart (juce::int64 itemId, const juce::StringArray& errors)
    {
        const std::lock_guard<std::mutex> guard (failedStartsLock);
        failedStarts.emplace (itemId, errors.isEmpty() ? juce::String() : errors[0]);
    }

    /** Empties the list; the entries in ascending item id. */
    std::vector<FailedDownloadStart> takeFailedDownloadStarts()
    {
        std::map<juce::int64, juce::String> taken;
        {
            const std::lock_guard<std::mutex> guard (failedStartsLock);
            taken.swap (failedStarts);
        }
        std::vector<FailedDownloadStart> entries;
        for (auto& [id, error] : taken)
            entries.push_back ({ id, std::move (error) });
        return entries;
    }

    /** Lowers every flag and empties the list: a new editor builds from the current state. */
    void clearPending()
    {
        for (auto* flag : { &contentChanged, &selectionChanged, &onlineStateChanged, &loginStateChanged, &updateAvailable,
                            &logInNotReached, &updateCheckNotReached, &startUpPassNotReached })
            flag->store (false);
        takeFailedDownloadStarts();
    }

private:
    std::mutex failedStartsLock;
    std::map<juce::int64, juce::String> failedStarts;
};
