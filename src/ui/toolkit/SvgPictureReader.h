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

    A picture is read once per change: a reply that passed every check is kept in the user's
    cache folder (PictureCache) under the SHA-256 of the picture's bytes, and so is a refusal
    that is the picture's own doing, the same on every run: the reader's own refusal, a crash
    (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, a forbidden system call's SIGSYS), its processor
    limit (SIGXCPU) or its memory limit, each after it was given the whole picture. Nothing else
    is kept: a kill from outside, a wall-time kill, a stop, a reader that could not start or set
    itself up, input it could not be given whole, an end the system cannot tell, a reply that
    does not pass its checks. A kept reply is read through the same checks as a fresh one; one
    that fails them is removed.

    At most maximumReadersAtOnce() readers run at once in the process; a caller beyond them waits
    (or gives up when stopped). Where the program is missing or cannot be started, every picture
    is refused, never read in the host's process.

    Thread contract: lookUp on any thread but the audio thread (it reads one cache file and
    starts no process); read on any thread but the audio and message threads (it blocks for up
    to the wall time, and longer while other readers hold every place: the editor's loads go
    through a container that reads in the background, see MRImagesContainer). Several at once.
    The settings for tests are made before any read.
*/
class SvgPictureReader
{
public:
    static constexpr const char* programName = "aurelith-picture-reader";
    /** Changed whenever the program draws differently or its reply changes, so that no stale
        cached bitmap stays. */
    static constexpr int readerVersion = 2;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    /** A sanitized reader (the test trees') starts and draws several times slower. */
    static constexpr int wallMilliseconds = 10000;
#else
    static constexpr int wallMilliseconds = 2000;
#endif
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

    /** What the cache holds for a picture. */
    enum class Kept
    {
        nothing, ///< not read yet, or its kept reply failed its checks and was removed
        pictures, ///< its bitmaps, within the allowance: `bitmaps` holds them
        refusal ///< the reader's refusal, or bitmaps the allowance cannot take: `whyNot` says why
    };

    /** The cache's answer for the picture's bytes, read through the same checks as a fresh
        reply and taking its pixels from the allowance; starts no process. */
    static Kept lookUp (const juce::MemoryBlock& bytes, juce::int64& pixelAllowance, AKImage::BitmapSet& bitmaps,
                        juce::String* whyNot = nullptr, PictureReaderReply::Removals* removals = nullptr,
                        const juce::String* drawnLaterAs = nullptr);

    /** The bitmaps of an SVG document by display scale, from the document's bytes: the cache's
        answer, else the reader's; an empty set with whyNot when it is refused. Pixels are
        taken from the allowance. `stop`, when it becomes true, ends a running reader or a wait
        for a place. `removals`, when given, receives the embedded pictures the reader took out
        of the picture.

        drawnLaterAs, when given (for lookUp too): the bitmaps handed out decode when first
        drawn (see PictureReaderReply::read); a fresh reply is still decoded whole here first,
        since only a reply that passed every check is kept. */
    static AKImage::BitmapSet read (const juce::MemoryBlock& bytes, juce::int64& pixelAllowance, juce::String* whyNot = nullptr,
                                    const std::atomic<bool>* stop = nullptr, PictureReaderReply::Removals* removals = nullptr,
                                    const juce::String* drawnLaterAs = nullptr);

    /** What the host makes of a reader's end: its bitmaps when it ended well, was given the
        whole picture and its reply passes PictureReaderReply within the allowance (then taken
        from it), else an empty set with the reason. `keep`, when given, says whether the answer
        may be kept: bitmaps that passed every check, or a refusal that is the picture's own. */
    static AKImage::BitmapSet fromReader (const BoundedChildProcess::Result& result, const juce::File& reader,
                                          juce::int64& pixelAllowance, juce::String* whyNot = nullptr, bool* keep = nullptr,
                                          PictureReaderReply::Removals* removals = nullptr);

    /** The program: beside the module this code is linked into, unless set for tests. */
    static juce::File program();
    static void setProgramForTesting (const juce::File& program);

    /** The cache: ARNVEK/Aurelith/Pictures in the user's cache folder, unless set for tests. */
    static juce::File cacheFolder();
    static void setCacheFolderForTesting (const juce::File& folder);

    /** How many reader processes were started in this process (tests). */
    static int processesStarted();
};
