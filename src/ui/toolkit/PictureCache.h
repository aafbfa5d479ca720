#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstddef>
#include <mutex>

/**
    The folder in which the picture reader's answers are kept, so that a picture is read once
    per change: by the picture's key (the lower-case hex SHA-256 of its bytes) and a generation
    that names the reader's and the framework's versions, each entry a file
    `<key><generation>.<kind>` (`.pictures` for the reader's checked reply, `.refused` for a
    refusal that is the picture's own, `.limit` for an end at the reader's limits that a second
    read confirmed). Anything else in the folder is not ours to keep. What an entry holds is the
    caller's: a limit refusal holds the time it was kept, since a read of an entry moves its
    file's time.

    The folder is the caller's, resolved and made private to the user before; the cache never
    leaves it: it names files only by keys it has checked, never follows a symbolic link in it,
    and never enters a subfolder (a subfolder is left alone, with whatever it holds).

    An entry is written under a temporary name of its own (`.partial-`, the process's number and a count) and
    renamed over the entry once every byte is on the file, so that a reader, in this process or
    another sharing the folder, finds the whole entry or none; a failed write leaves neither
    entry nor temporary. A read that finds an entry marks it as just used (its modification
    time), and tidy removes the least recently used when the entries take more than
    maximumBytes. Processes may share the folder: a rename is atomic and an entry removed while
    another process reads it stays readable to that process.

    Tidying: the first read or keep of an object tidies the folder first (meant once per process:
    the caller holds one object), and a keep tidies again when the bytes kept since may have
    passed the bound (entries measured at the last tidy plus everything kept since; replaced
    entries and other processes' keeps make it an estimate).

    Thread contract: any thread but the audio thread; several at once (the calls work on files,
    their own state is behind a lock). The first read or keep scans the folder.
*/
class PictureCache
{
public:
    enum class Kind
    {
        pictures, ///< the reader's reply, checked before it was kept
        refused, ///< the text of a refusal that is the picture's own
        refusedAtLimit ///< an end at the reader's limits, confirmed: when it was kept, and the text
    };

    static constexpr juce::int64 defaultMaximumBytes = 64 * 1024 * 1024;
    /** A file other than an entry that changed this recently may be another process's, of this
        version or another, being written or read: tidy leaves it for a later tidy. */
    static constexpr juce::int64 freshMilliseconds = 60 * 1000;
    /** The prefix of our temporaries. */
    static constexpr const char* temporaryPrefix = ".partial-";

    /** A cache in `folder` for answers of the `generation` (letters, digits, ".", "-" and "_"
        only, e.g. "-r2-j7.0.5"). With an empty folder path or a generation of other
        characters every call fails and nothing is touched. */
    PictureCache (const juce::File& folder, const juce::String& generation, juce::int64 maximumBytes = defaultMaximumBytes);

    /** Whether the text is a key: 64 lower-case hexadecimal digits. */
    static bool isKey (const juce::String& key);

    /** The entry's file, whether it exists or not; empty for a key that is refused. */
    juce::File entryFile (const juce::String& key, Kind kind) const;

    /** Whether the entry is there as a regular file. Never tidies, so cheap enough for a
        message thread. */
    bool holds (const juce::String& key, Kind kind) const;

    /** The entry's bytes, when it is a regular file (a symbolic link is not followed) of at most
        maximumBytes; `bytes` unchanged otherwise. A hit marks the entry as just used. */
    bool read (const juce::String& key, Kind kind, juce::int64 maximumBytes, juce::MemoryBlock& bytes);

    /** Keeps the bytes as the entry, replacing it. True when they were written whole and are the
        entry now; false, with no entry of this write and no temporary left, when the write or
        the rename failed or the bytes take more than three quarters of the bound (the next tidy
        would remove them). An entry of the same key kept before stays on failure: its bytes are
        the same answer. */
    bool keep (const juce::String& key, Kind kind, const void* data, size_t size);

    /** Removes the entry, if any. */
    void forget (const juce::String& key, Kind kind);

    /** What a tidy removed. */
    struct Tidied
    {
        int files = 0;
        juce::int64 bytes = 0;
    };

    /** Removes what is not a current entry (entries of other generations, other names, links,
        pipes and the like) unless it changed in the last freshMilliseconds, then, while the
        entries take more than the bound, the least recently used down to three quarters of it.
        Subfolders are left alone. */
    Tidied tidy();

private:
    bool usable() const;
    void tidyOnceFirst();
    Tidied tidyHeld(); ///< with `tidying` held

    const juce::File folder;
    const juce::String generation;
    const juce::int64 maximumBytes;
    const bool generationIsValid;

    /** Held through a tidy, so that one runs at a time in the object. */
    std::mutex tidying;
    std::atomic<bool> tidiedOnce { false };

    std::mutex counting;
    juce::int64 estimatedBytes = 0; // under `counting`: the entries' bytes at the last tidy and kept since
    juce::int64 keptInAll = 0; // under `counting`: bytes kept by the object, never reset

    JUCE_DECLARE_NON_COPYABLE (PictureCache)
};
