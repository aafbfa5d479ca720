#pragma once

#include <atomic>

/**
    What the processor tells its editor: each flag is raised by the processor and taken (read and
    cleared with one exchange) by the editor's timer, which then reads the processor's current
    state. Flags are raised whether or not an editor is open: an editor that opens later starts
    from the current state, so it clears them when it is made.

    Thread contract: every member is an atomic; any thread may raise or take a flag. No GUI object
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

    /** Reads a flag and lowers it in one step, so a raise between the two is never lost. */
    static bool take (std::atomic<bool>& flag) noexcept { return flag.exchange (false); }
};
