#pragma once

#include "platform/BoundedChildProcess.h"
#include "ui/toolkit/AKImage.h"
#include "ui/toolkit/PictureReaderReply.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <string>

/**
    The host's side of reading a vector picture from content: its bitmaps come from the picture
    reader program (aurelith-picture-reader, shipped beside the plug-in's shared object), which
    runs the framework's SVG reader in a process of its own, limited in resources and confined to
    the system calls drawing needs, and killed past its wall time here. The host treats whatever
    comes back as outside input: a reply is read only through PictureReaderReply, whose every
    size is weighed against the item's allowance before a pixel is decoded, and how the reader
    ended is taken from the kernel, not from anything the reader says.

    A picture is read once per change: what the reader's end means for it is decided by one
    rule, judge (see Verdict). A whole reply that passes every check is shown and kept in the
    user's cache folder (PictureCache) under the SHA-256 of the picture's bytes, however the
    reader ended after writing it. A refusal that is the picture's own, the same on every run, is
    kept once the reader took the whole picture (it says so before it draws) and the system
    could tell how it ended: its own refusal, a crash (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT,
    a forbidden system call's SIGSYS). An end at its processor limit (SIGXCPU) or memory limit
    is kept only once a second read confirms it, and a first read killed at the host's wall time
    after it took the picture is read once more too: the picture is refused for now, and that
    read runs after the first one returns, on a thread of its own (ConfirmingReads), one at a
    time, with confirmingProcessorFactor times the processor time at a lower priority, holding
    no reader place; nobody waits for it. The picture it draws is kept as drawn and shows from
    the next load on; its own processor or memory limit is kept as a limit refusal, which is read
    again after limitRefusalDays (a machine changes) and with every new readerVersion. Nothing
    else is kept: a kill from outside, a confirming read's wall-time kill, a stop, a reader that
    could not start or set itself up, one that ended before it took the picture, an end the
    system cannot tell, a reply that does not pass its checks. A kept reply is read through the
    same checks as a fresh one; one that fails them is removed. Without a cache folder nothing is
    kept, and nothing read a second time.

    At most maximumReadersAtOnce() first reads run at once in the process; a caller beyond them
    waits (or gives up when stopped). Where the program is missing or cannot be started, every
    picture is refused, never read in the host's process.

    Thread contract: lookUp on any thread but the audio thread (it reads one cache file and
    starts no process); read on any thread but the audio and message threads (it blocks for up
    to the wall time, and longer while other readers hold every place: the editor's loads go
    through a container that reads in the background, see MRImagesContainer). Several at once.
    The confirming reads run on ConfirmingReads' thread. The settings for tests are made before
    any read.
*/
class SvgPictureReader
{
public:
    static constexpr const char* programName = "aurelith-picture-reader";
    /** Changed whenever the program draws differently, its reply changes or what is kept
        changes, so that no stale cached answer stays. */
    static constexpr int readerVersion = 3;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    /** A sanitized reader (the test trees') starts and draws several times slower. */
    static constexpr int processorSeconds = 5;
    static constexpr int wallMilliseconds = 10000;
    static constexpr int confirmingWallMilliseconds = 300000;
#else
    /** The processor time a first read may take (the reader limits itself to it). */
    static constexpr int processorSeconds = 1;
    static constexpr int wallMilliseconds = 2000;
    /** A confirming read may wait behind other work at its low priority: beside a busy loop on
        its processor it gets about a tenth of it. */
    static constexpr int confirmingWallMilliseconds = 60000;
#endif
    /** The program's one argument for a confirming read. */
    static constexpr const char* confirmingArgument = "--confirm";
    /** A confirming read's processor time, in times a first read's. */
    static constexpr int confirmingProcessorFactor = 3;
    /** A confirming read's nice value, at least. */
    static constexpr int confirmingNiceness = 10;
    /** How long a confirmed limit refusal is kept before the picture is read again. */
    static constexpr int limitRefusalDays = 7;
    /** The program's status for a picture its checks refuse; its output is then the reason. */
    static constexpr int refusedStatus = 2;
    /** Its status when it could not limit or confine itself, was started wrongly or could not
        write. */
    static constexpr int setUpFailedStatus = 3;
    /** Its status when the picture needs more memory than it may take. */
    static constexpr int memoryLimitStatus = 4;
    /** Its status when its input was not the whole request: cut short, or more than promised. */
    static constexpr int inputIncompleteStatus = 5;
    /** The request the reader reads on its standard input: the picture's length in this many
        bytes (little-endian), then the picture's bytes, then the end. */
    static constexpr int requestHeaderBytes = 4;

    /** The request for a picture's bytes. */
    static std::string request (const void* data, size_t size);

    /** How many readers may run at once in the process: half the processors it may run on (its
        affinity), at least 2 and at most 4. A reader spends much of its time starting, so twenty
        new tiles read two at a time kept an editor waiting for its pictures; half the
        processors leaves the host's own threads theirs. */
    static int maximumReadersAtOnce();
    /** Two bitmaps within the item budget stay far below this even uncompressed (4 bytes a pixel). */
    static constexpr size_t maximumReplyBytes = 80 * 1024 * 1024;

    /** Which read of a picture a reader's end comes from. */
    enum class Read
    {
        first,
        confirming ///< the second, after a first read's end at a limit or at the host's wall time
    };

    /** What the reader's output held after it said it took its input. */
    enum class Reply
    {
        none, ///< no whole reply that passes its checks
        sound, ///< a whole reply that passes every check
        pastTheAllowance ///< a whole reply of bitmaps that this item's remaining allowance cannot take
    };

    /** What becomes of a picture after a reader's end. */
    enum class Verdict
    {
        drawn, ///< a sound reply: shown, and kept as drawn, whatever the system can tell of the end
        refused, ///< the picture's own end after it took its input: kept (keeping a refusal needs a known end)
        refusedAtLimit, ///< a limit on the confirming read too: kept as a limit refusal, which ages out
        toConfirm, ///< a limit, or the host's wall time, on a first read: refused for now, and read once more to confirm
        refusedForNow ///< not the picture's own: nothing kept, read again at the next load
    };

    /** The keep rule, whole: what the reader's end and its reply mean for the picture. */
    static Verdict judge (const BoundedChildProcess::Result& result, Reply reply, Read read);

    /** What the cache holds for a picture. */
    enum class Kept
    {
        nothing, ///< not read yet, or its kept reply failed its checks and was removed
        pictures, ///< its bitmaps, within the allowance: `bitmaps` holds them
        refusal ///< a kept refusal, or bitmaps the allowance cannot take: `whyNot` says why
    };

    /** The cache's answer for the picture's bytes, read through the same checks as a fresh
        reply and taking its pixels from the allowance; starts no process. */
    static Kept lookUp (const juce::MemoryBlock& bytes, juce::int64& pixelAllowance, AKImage::BitmapSet& bitmaps,
                        juce::String* whyNot = nullptr, PictureReaderReply::Removals* removals = nullptr,
                        const juce::String* drawnLaterAs = nullptr);

    /** What a refusal for now after a first read's end at a limit adds to its reason. */
    static constexpr const char* confirmedLater = "; it is read once more, with more time, to confirm that";

    /** The bitmaps of an SVG document by display scale, from the document's bytes: the cache's
        answer, else the reader's; an empty set with whyNot when it is refused (after a first
        read's end at a limit, for now: the read that confirms it runs after this one returns,
        and the next read finds what it kept). Pixels are taken from the allowance. `stop`, when
        it becomes true, ends a running reader or a wait for a place. `removals`, when given,
        receives the embedded pictures the reader took out of the picture.

        drawnLaterAs, when given (for lookUp too): the bitmaps handed out decode when first
        drawn (see PictureReaderReply::read); a fresh reply is still decoded whole here first,
        since only a reply that passed every check is kept. */
    static AKImage::BitmapSet read (const juce::MemoryBlock& bytes, juce::int64& pixelAllowance, juce::String* whyNot = nullptr,
                                    const std::atomic<bool>* stop = nullptr, PictureReaderReply::Removals* removals = nullptr,
                                    const juce::String* drawnLaterAs = nullptr);

    /** What the host makes of a reader's end: its bitmaps when the reader took the whole
        picture and wrote a whole reply that passes PictureReaderReply within the allowance (then
        taken from it), else an empty set with the reason. `verdict`, when given, receives the
        keep rule's (judge) for this end as the `read` given. */
    static AKImage::BitmapSet fromReader (const BoundedChildProcess::Result& result, const juce::File& reader,
                                          juce::int64& pixelAllowance, juce::String* whyNot = nullptr, Verdict* verdict = nullptr,
                                          PictureReaderReply::Removals* removals = nullptr, Read read = Read::first);

    /** Waits until no confirming read is queued or runs; false when one still is after the
        time (tests). */
    static bool waitForConfirmations (int milliseconds);
    /** Drops the confirming reads queued and stops the running one, which keeps nothing: tests
        that leave a confirming read of their picture behind, which is no other test's. */
    static void stopConfirmationsForTesting();

    /** The program: beside the module this code is linked into, unless set for tests. */
    static juce::File program();
    static void setProgramForTesting (const juce::File& program);

    /** The cache: ARNVEK/Aurelith/Pictures in the user's cache folder, unless set for tests. */
    static juce::File cacheFolder();
    static void setCacheFolderForTesting (const juce::File& folder);

    /** How many reader processes were started in this process, confirming ones included (tests). */
    static int processesStarted();
};
