#pragma once

#include "ui/toolkit/AKImage.h"
#include "ui/toolkit/PictureReaderReply.h"

#include <juce_core/juce_core.h>

#include <atomic>

#include "platform/BoundedChildProcess.h"

/**
    The host's side of reading a vector picture from content: its bitmaps come from the picture
    reader program (aurelith-picture-reader, shipped beside the plug-in's shared object), which
    runs the framework's SVG reader in a process of its own, limited in processor time and
    memory and killed past its wall time here. Whatever the reader does with a picture, the host
    only ever sees bytes, read through PictureReaderReply and the bounded PNG path.

    A picture is read once per change: the reply is kept in the user's cache folder under the
    SHA-256 of the file's bytes and the reader's version, and so is a refusal the reader made
    by itself (its checks, a crash, its processor time). A wall-time kill is not kept: it may be a
    busy machine, not the picture.

    At most maximumReadersAtOnce() readers run at once in the process; a caller beyond them waits.
    Where the program is missing or cannot be started, every picture is refused, never read in
    the host's process.

    Thread contract: any thread but the audio and message threads (a read blocks for up to the
    wall time, and longer while other readers hold every place); several at once. The settings
    for tests are made before any read.
*/
class SvgPictureReader
{
public:
    static constexpr const char* programName = "aurelith-picture-reader";
    /** Changed whenever the program draws differently, so that no stale cached bitmap stays. */
    static constexpr int readerVersion = 1;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    /** A sanitized reader (the test trees') starts and draws several times slower. */
    static constexpr int wallMilliseconds = 10000;
#else
    static constexpr int wallMilliseconds = 2000;
#endif
    /** The program's status for a picture its checks refuse; its output is then the reason. */
    static constexpr int refusedStatus = 2;
    /** Its status when it could not limit itself, was started wrongly or could not write. */
    static constexpr int setUpFailedStatus = 3;
    /** How many readers may run at once in the process: half the machine's processors, at
        least 2 and at most 4. A reader spends most of its time starting (some 60 ms), so twenty
        new tiles read two at a time kept an editor waiting over a second for its pictures; half
        the processors leaves the host's own threads theirs. */
    static int maximumReadersAtOnce();
    /** Two bitmaps within the item budget stay far below this even uncompressed (4 bytes a pixel). */
    static constexpr size_t maximumReplyBytes = 80 * 1024 * 1024;

    /** The bitmaps of an SVG document by display scale, from the document's bytes; an empty
        set with whyNot when it is refused. Pixels are taken from the allowance. `stop`, when it
        becomes true, ends a running reader. `removals`, when given, receives the embedded
        pictures the reader took out of the picture. */
    static AKImage::BitmapSet read (const juce::MemoryBlock& bytes, juce::int64& pixelAllowance, juce::String* whyNot = nullptr,
                                    const std::atomic<bool>* stop = nullptr, PictureReaderReply::Removals* removals = nullptr);

    /** What the host makes of a reader's end: its bitmaps when it ended well and its reply
        reads (PictureReaderReply), else an empty set with the reason. refusalIsThePictures
        says whether the refusal would be the same on every run (the reader's own refusal, a
        crash, a limit), so that it may be kept. */
    static AKImage::BitmapSet fromReader (const BoundedChildProcess::Result& result, const juce::File& reader,
                                          juce::String* whyNot = nullptr, bool* refusalIsThePictures = nullptr,
                                          PictureReaderReply::Removals* removals = nullptr);

    /** The set when its pixels fit the allowance (then taken from it); else empty, with whyNot. */
    static AKImage::BitmapSet withinAllowance (AKImage::BitmapSet set, juce::int64& pixelAllowance, juce::String* whyNot = nullptr);

    /** Whether the cache holds the reader's answer (bitmaps or a refusal) for these bytes: a
        read of them starts no process. */
    static bool isKnown (const juce::MemoryBlock& bytes);

    /** The program: beside the module this code is linked into, unless set for tests. */
    static juce::File program();
    static void setProgramForTesting (const juce::File& program);

    /** The cache: ARNVEK/Aurelith/Pictures in the user's cache folder, unless set for tests. */
    static juce::File cacheFolder();
    static void setCacheFolderForTesting (const juce::File& folder);

    /** How many reader processes were started in this process (tests). */
    static int processesStarted();
};
