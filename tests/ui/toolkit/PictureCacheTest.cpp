/*
 * Tests a file cache that stores byte blobs under a 64-digit hex key, a generation string and a
 * kind, reading them back, forgetting them and tidying the folder. Each entry is one file named
 * key + generation + a suffix for its kind, so caches of other generations neither see nor keep
 * it. Tidying removes names that are no current entry unless they are fresh, and past a byte bound
 * it removes the least recently used entries first. The first read or keep tidies on its own, so
 * several tests call tidy() before making the state they then check. The helpers at the top age
 * files, read their times without following links, list folders and limit the size of written
 * files.
 */
#include "ui/toolkit/PictureCache.h"

#include "support/SpecialFiles.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace
{
// Named apart: the toolkit's tests are compiled several to a unit.
namespace picturecachetest
{
using Kind = PictureCache::Kind;

const juce::String generation = "-r2-j7.0.5";

/** A key as the reader's host makes them: 64 lower-case hex digits. */
juce::String keyOf (int n)
{
    // Zero-padded on the left to 64 characters, so keyOf (0xabc) is 61 zeros followed by "abc".
    return juce::String::toHexString (n).paddedLeft ('0', 64);
}

std::string bytesOf (const juce::MemoryBlock& block)
{
    // Copied into a std::string so EXPECT_EQ can compare against literals and print both sides on
    // failure.
    return std::string (static_cast<const char*> (block.getData()), block.getSize());
}

/** Sets the path's own times (a link's, not its target's) to `seconds` before now. */
bool age (const juce::File& file, double seconds)
{
    // A negative `seconds` puts the time ahead of the clock, as the "ahead" case of the tidy test
    // needs.
    const auto when = juce::Time::currentTimeMillis() - (juce::int64) (seconds * 1000.0);
    struct timespec times[2];
    // Milliseconds are split into seconds and nanoseconds, e.g. 1234567 ms gives tv_sec 1234 and
    // tv_nsec 567000000; access and modification times are set alike.
    times[0].tv_sec = times[1].tv_sec = (time_t) (when / 1000);
    times[0].tv_nsec = times[1].tv_nsec = (long) (when % 1000) * 1000000;
    // AT_SYMLINK_NOFOLLOW ages a planted link itself, leaving its target's times as they were.
    return ::utimensat (AT_FDCWD, file.getFullPathName().toRawUTF8(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

juce::int64 modifiedMilliseconds (const juce::File& file)
{
    struct stat status
    {
    };
    // lstat, not stat, so a link reports its own times; -1 stands for a path that cannot be
    // examined.
    if (::lstat (file.getFullPathName().toRawUTF8(), &status) != 0)
        return -1;
    // Whole milliseconds, the same unit `age` sets, so a time taken before and after a call
    // compares exactly.
    return (juce::int64) status.st_mtim.tv_sec * 1000 + status.st_mtim.tv_nsec / 1000000;
}

bool isRegularFile (const juce::File& file)
{
    struct stat status
    {
    };
    // Through lstat a link to a regular file does not count as one, which the link test relies on.
    return ::lstat (file.getFullPathName().toRawUTF8(), &status) == 0 && S_ISREG (status.st_mode);
}

/** The names in the folder, hidden ones too, links not followed. */
std::set<juce::String> namesIn (const juce::File& folder)
{
    std::set<juce::String> names;
    // The error_code overload makes a missing folder give an empty set instead of throwing.
    std::error_code error;
    // The iterator skips "." and ".." but lists hidden names such as ".partial-123-4".
    for (const auto& item : std::filesystem::directory_iterator (folder.getFullPathName().toStdString(), error))
        names.insert (juce::String (item.path().filename().string()));
    return names;
}

bool holdsTemporary (const juce::File& folder)
{
    // Any name with the cache's temporary prefix counts as a leftover of an unfinished keep.
    for (const auto& name : namesIn (folder))
        if (name.startsWith (PictureCache::temporaryPrefix))
            return true;
    return false;
}

/** Runs the call while the process may write files of at most `bytes` bytes (a disk that fills
    up mid-write); a write past it then fails instead of ending the process. */
bool withFileSizeLimit (rlim_t bytes, const std::function<bool()>& call, bool& limited)
{
    struct rlimit before
    {
    };
    struct sigaction ignore
    {
    };
    struct sigaction previous
    {
    };
    ignore.sa_handler = SIG_IGN;
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
    // process; if either setting cannot be read or changed, the call never runs.
    limited = ::getrlimit (RLIMIT_FSIZE, &before) == 0 && ::sigaction (SIGXFSZ, &ignore, &previous) == 0;
    if (! limited)
        return false;
    auto smaller = before;
    // Only the soft limit is lowered, so the old limit can be put back afterwards.
    smaller.rlim_cur = bytes;
    limited = ::setrlimit (RLIMIT_FSIZE, &smaller) == 0;
    // The call runs only once the limit is in place; the limit and then the signal handler are
    // restored whether or not it succeeded.
    const auto result = limited && call();
    ::setrlimit (RLIMIT_FSIZE, &before);
    ::sigaction (SIGXFSZ, &previous, nullptr);
    return result;
}
/** A cache folder with a file beside it that the cache must never touch. */
struct FolderAndOutside
{
    // Declared first so it exists before the two children below are named inside it; `outside`
    // sits beside the cache folder, not in it.
    testsupport::TemporaryFolder temp;
    const juce::File folder = temp.child ("Pictures");
    const juce::File outside = temp.child ("outside.bin");

    /** Both made; false when either could not be. */
    bool make() { return folder.createDirectory().wasOk() && outside.replaceWithText ("not the cache's"); }
};
} // namespace picturecachetest
} // namespace

TEST (PictureCache, KeepsEachKindAndReadsItBack)
{
    using namespace picturecachetest;
    testsupport::TemporaryFolder temp;
    // No bound is given, so this cache keeps everything it is asked to keep.
    PictureCache cache (temp.get(), generation);
    const auto key = keyOf (1);

    ASSERT_TRUE (cache.keep (key, Kind::pictures, "reply bytes", 11));
    ASSERT_TRUE (cache.keep (key, Kind::refused, "why not", 7));
    ASSERT_TRUE (cache.keep (key, Kind::refusedAtLimit, "when, why", 9));
    // The names other processes of this version look for.
    EXPECT_EQ (namesIn (temp.get()),
               (std::set<juce::String> { key + generation + ".pictures", key + generation + ".refused", key + generation + ".limit" }));
    EXPECT_TRUE (cache.holds (key, Kind::pictures));

    juce::MemoryBlock bytes;
    // Each read returns one kind's bytes only, though all three share a key.
    ASSERT_TRUE (cache.read (key, Kind::pictures, 100, bytes));
    EXPECT_EQ (bytesOf (bytes), "reply bytes");
    ASSERT_TRUE (cache.read (key, Kind::refusedAtLimit, 100, bytes));
    EXPECT_EQ (bytesOf (bytes), "when, why");
    ASSERT_TRUE (cache.read (key, Kind::refused, 100, bytes));
    EXPECT_EQ (bytesOf (bytes), "why not");
    // The 11-byte entry is over the limit of 10, so the read fails and leaves the block holding
    // the previous read's "why not".
    EXPECT_FALSE (cache.read (key, Kind::pictures, 10, bytes)) << "more than the caller's limit";
    EXPECT_EQ (bytesOf (bytes), "why not");
    EXPECT_FALSE (cache.read (keyOf (2), Kind::pictures, 100, bytes));

    // Kept again, the entry is replaced.
    ASSERT_TRUE (cache.keep (key, Kind::pictures, "other reply", 11));
    ASSERT_TRUE (cache.read (key, Kind::pictures, 100, bytes));
    EXPECT_EQ (bytesOf (bytes), "other reply");

    // Another generation sees none of them.
    PictureCache older (temp.get(), "-r1-j7.0.5");
    // A cache with another generation string looks for other file names, so these entries are
    // unknown to it.
    EXPECT_FALSE (older.holds (key, Kind::pictures));
    EXPECT_FALSE (older.read (key, Kind::pictures, 100, bytes));

    // Forgetting one kind leaves the others under the same key in place.
    cache.forget (key, Kind::pictures);
    EXPECT_FALSE (cache.holds (key, Kind::pictures));
    EXPECT_FALSE (cache.read (key, Kind::pictures, 100, bytes));
    EXPECT_TRUE (cache.read (key, Kind::refused, 100, bytes));
}

TEST (PictureCache, ALinkPlantedAsAnEntryIsNeitherReadNorFollowed)
{
    using namespace picturecachetest;
    FolderAndOutside made;
    ASSERT_TRUE (made.make());
    // Aged by an hour, so a read that touched the target would visibly move its modification time.
    ASSERT_TRUE (age (made.outside, 3600));
    const auto outsideTime = modifiedMilliseconds (made.outside);

    PictureCache cache (made.folder, generation);
    cache.tidy(); // its first tidy done, so that the read below meets the link
    const auto key = keyOf (7);
    const auto entry = cache.entryFile (key, Kind::pictures);
    // The link is made at the entry's own path and points to the file outside the folder.
    ASSERT_TRUE (made.outside.createSymbolicLink (entry, true));

    juce::MemoryBlock bytes ("kept", 4);
    // The read fails and leaves the caller's block untouched, still holding "kept".
    EXPECT_FALSE (cache.read (key, Kind::pictures, 100, bytes));
    EXPECT_EQ (bytesOf (bytes), "kept");
    EXPECT_FALSE (cache.holds (key, Kind::pictures));
    EXPECT_EQ (modifiedMilliseconds (made.outside), outsideTime) << "the link's target was marked as used";

    // A keep replaces the link itself, and writes nothing through it.
    ASSERT_TRUE (cache.keep (key, Kind::pictures, "reply", 5));
    EXPECT_TRUE (isRegularFile (entry));
    EXPECT_EQ (made.outside.loadFileAsString(), "not the cache's");
    ASSERT_TRUE (cache.read (key, Kind::pictures, 100, bytes));
    EXPECT_EQ (bytesOf (bytes), "reply");
}

TEST (PictureCache, AFailedKeepLeavesNeitherEntryNorTemporary)
{
    using namespace picturecachetest;
    const std::string reply (1000, 'r');

    // Each case spoils a keep in one way; the checks after it are the same for all.
    struct Case
    {
        const char* name;
        juce::int64 bound;
        std::function<bool (const juce::File& folder, const juce::File& entry)> prepare;
        rlim_t fileSizeLimit; ///< 0: none
    };
    // In the last case 1000 bytes exceed three quarters of 1300, which is 975, so the keep is
    // refused before writing.
    const Case cases[] = {
        { "a write cut short (the disk full)", PictureCache::defaultMaximumBytes, [] (const juce::File&, const juce::File&) { return true; }, 100 },
        { "a folder where the entry goes", PictureCache::defaultMaximumBytes,
          [] (const juce::File&, const juce::File& entry) { return entry.createDirectory().wasOk(); }, 0 },
        { "the folder gone", PictureCache::defaultMaximumBytes, [] (const juce::File& folder, const juce::File&) { return folder.deleteRecursively(); }, 0 },
        { "more than three quarters of the bound", 1300, [] (const juce::File&, const juce::File&) { return true; }, 0 },
    };

    for (const auto& c : cases)
    {
        testsupport::TemporaryFolder temp;
        const auto folder = temp.child ("Pictures");
        ASSERT_TRUE (folder.createDirectory());
        PictureCache cache (folder, generation, c.bound);
        // Tidied first, so the keep below does not tidy on its own and change the listing taken as
        // `before`.
        cache.tidy();
        const auto key = keyOf (3);
        const auto entry = cache.entryFile (key, Kind::pictures);
        ASSERT_TRUE (c.prepare (folder, entry)) << c.name;
        // Taken of the parent, so a keep that re-created a deleted folder would show as a
        // difference.
        const auto before = namesIn (temp.get());

        bool kept = false;
        // A 100-byte limit cuts the 1000-byte reply short, as a full disk would.
        if (c.fileSizeLimit > 0)
        {
            bool limited = false;
            kept = withFileSizeLimit (c.fileSizeLimit, [&] { return cache.keep (key, Kind::pictures, reply.data(), reply.size()); }, limited);
            ASSERT_TRUE (limited) << c.name << ": the file size limit could not be set";
        }
        else
        {
            kept = cache.keep (key, Kind::pictures, reply.data(), reply.size());
        }

        EXPECT_FALSE (kept) << c.name;
        // In the folder case the directory stays where the entry goes, but no regular file takes
        // its place.
        EXPECT_FALSE (isRegularFile (entry)) << c.name;
        EXPECT_FALSE (holdsTemporary (folder)) << c.name;
        EXPECT_EQ (namesIn (temp.get()), before) << c.name;
        juce::MemoryBlock bytes;
        EXPECT_FALSE (cache.read (key, Kind::pictures, 10000, bytes)) << c.name;
    }
}

TEST (PictureCache, TidyRemovesWhatIsNoCurrentEntryUnlessItIsFresh)
{
    using namespace picturecachetest;
    FolderAndOutside made;
    ASSERT_TRUE (made.make());
    const auto key = keyOf (0xabc);

    // Each file holds its own name, so its size is the length of that name.
    const auto file = [] (const juce::File& f) { return f.replaceWithText (f.getFileName()); };
    struct Case
    {
        juce::String name;
        std::function<bool (const juce::File&)> make;
        double ageSeconds; ///< negative: ahead of the clock
        bool stays;
    };
    // Current entries stay even when a day old; other generations, bare keys, upper case, other
    // suffixes and strangers go after two minutes; temporaries five seconds old stay; a file dated
    // ahead of the clock, a planted link and a pipe go; a subfolder and its content stay.
    const Case cases[] = {
        { key + generation + ".pictures", file, 86400, true },
        { keyOf (0xdef) + generation + ".refused", file, 86400, true },
        { keyOf (0xdef) + generation + ".limit", file, 86400, true },
        { key + "-r1-j7.0.5.limit", file, 120, false },
        { key + "-r1-j7.0.5.pictures", file, 120, false },
        { key + "-r2-j7.0.4.refused", file, 120, false },
        { key + ".pictures", file, 120, false },
        { key.toUpperCase() + generation + ".pictures", file, 120, false },
        { key + generation + ".png", file, 120, false },
        { "reading_temp5f3a9b.svg", file, 120, false },
        { "unknown", file, 120, false },
        { ".partial-123-4", file, 120, false },
        { ".partial-123-5", file, 5, true }, // another process may be writing it
        { "reading_temp77e1c0.svg", file, 5, true }, // another process's reader may be reading it
        { "ahead", file, -3600, false },
        { keyOf (0x123) + generation + ".pictures", [&] (const juce::File& f) { return made.outside.createSymbolicLink (f, true); }, 120, false },
        { "pipe", testsupport::specialfiles::makeFifo, 120, false },
        { "subfolder", [] (const juce::File& f) { return f.createDirectory().wasOk() && f.getChildFile ("inside").replaceWithText ("inside"); }, 120, true },
    };

    PictureCache cache (made.folder, generation);
    int removed = 0;
    juce::int64 removedBytes = 0;
    for (const auto& c : cases)
    {
        const auto f = made.folder.getChildFile (c.name);
        ASSERT_TRUE (c.make (f)) << c.name;
        ASSERT_TRUE (age (f, c.ageSeconds)) << c.name;
        if (! c.stays)
        {
            ++removed;
            // Only regular files add bytes: the link and the pipe count as removed files of size
            // 0.
            removedBytes += isRegularFile (f) ? f.getSize() : 0;
        }
    }
    // The file inside is aged too, so a tidy that walked into the subfolder would have found it
    // stale.
    ASSERT_TRUE (age (made.folder.getChildFile ("subfolder/inside"), 120));

    const auto tidied = cache.tidy();
    for (const auto& c : cases)
        EXPECT_EQ (namesIn (made.folder).count (c.name), c.stays ? 1u : 0u) << c.name;
    EXPECT_TRUE (made.folder.getChildFile ("subfolder/inside").existsAsFile());
    EXPECT_EQ (made.outside.loadFileAsString(), "not the cache's");
    EXPECT_EQ (tidied.files, removed);
    EXPECT_EQ (tidied.bytes, removedBytes);

    // What the first tidy left must hold nothing further to remove.
    EXPECT_EQ (cache.tidy().files, 0) << "a second tidy found more";
}

TEST (PictureCache, PastTheBoundTheLeastRecentlyUsedGoFirst)
{
    using namespace picturecachetest;
    testsupport::TemporaryFolder temp;
    const std::string reply (300, 'r');

    // Five entries of 300 bytes, used 50, 40, 30, 20 and 10 minutes ago.
    PictureCache unbounded (temp.get(), generation);
    for (int i = 0; i < 5; ++i)
    {
        ASSERT_TRUE (unbounded.keep (keyOf (i), Kind::pictures, reply.data(), reply.size()));
        // Entry i is aged 50 - 10 i minutes: entry 0 by 50, entry 4 by 10.
        ASSERT_TRUE (age (unbounded.entryFile (keyOf (i), Kind::pictures), (50 - 10 * i) * 60));
    }
    // The oldest is read: used just now.
    juce::MemoryBlock bytes;
    // Reading marks entry 0 as used now, making it the most recent instead of the oldest.
    ASSERT_TRUE (unbounded.read (keyOf (0), Kind::pictures, 1000, bytes));

    // 1500 bytes over a bound of 1000: down to 750, the least recently used first.
    PictureCache bounded (temp.get(), generation, 1000);
    const auto tidied = bounded.tidy();
    EXPECT_EQ (tidied.files, 3);
    EXPECT_EQ (tidied.bytes, 900);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (bounded.holds (keyOf (i), Kind::pictures), i == 0 || i == 4) << "entry " << i;
}

TEST (PictureCache, TheFirstReadOrKeepAndAKeepThatMayPassTheBoundTidy)
{
    using namespace picturecachetest;
    const std::string reply (300, 'r');

    struct Case
    {
        const char* name;
        std::function<void (PictureCache&)> use;
        bool tidies;
    };
    const Case cases[] = {
        { "read", [] (PictureCache& cache) { juce::MemoryBlock bytes; cache.read (keyOf (9), Kind::pictures, 100, bytes); }, true },
        { "keep", [&] (PictureCache& cache) { cache.keep (keyOf (9), Kind::pictures, reply.data(), reply.size()); }, true },
        { "holds", [] (PictureCache& cache) { cache.holds (keyOf (9), Kind::pictures); }, false },
    };
    for (const auto& c : cases)
    {
        testsupport::TemporaryFolder temp;
        // A stale entry of another generation, which any tidy removes.
        const auto older = temp.child (keyOf (9) + "-r1-j7.0.5.pictures");
        ASSERT_TRUE (older.replaceWithText ("an older reader's"));
        ASSERT_TRUE (age (older, 3600));
        PictureCache cache (temp.get(), generation);
        c.use (cache);
        // Holds only looks, so the stale file survives only in that case.
        EXPECT_EQ (older.exists(), ! c.tidies) << c.name;
    }

    // Each keep adds to what the last tidy measured; the one that passes the bound tidies.
    testsupport::TemporaryFolder temp;
    // 300-byte keeps: after three the measured total is 900, within 1000; the fourth makes 1200
    // and tidies down to 750, removing entries 0 and 1 (the oldest) to leave 600.
    PictureCache cache (temp.get(), generation, 1000);
    for (int i = 0; i < 4; ++i)
    {
        ASSERT_TRUE (cache.keep (keyOf (i), Kind::pictures, reply.data(), reply.size()));
        // The first three are aged 10, 9 and 8 minutes so that their use order is fixed before the
        // fourth keep tidies.
        if (i < 3)
        {
            ASSERT_TRUE (age (cache.entryFile (keyOf (i), Kind::pictures), (10 - i) * 60));
        }
        EXPECT_EQ (namesIn (temp.get()).size(), (size_t) (i < 3 ? i + 1 : 2)) << "after keep " << i;
    }
    EXPECT_TRUE (cache.holds (keyOf (2), Kind::pictures));
    EXPECT_TRUE (cache.holds (keyOf (3), Kind::pictures));
}

TEST (PictureCache, BadKeysAndGenerationsTouchNothing)
{
    using namespace picturecachetest;
    const auto good = keyOf (5);

    struct Case
    {
        juce::String name;
        bool hasFolder;
        juce::String generation;
        juce::String key;
    };
    const Case cases[] = {
        { "empty key", true, generation, "" },
        { "63 digits", true, generation, good.substring (1) },
        { "65 digits", true, generation, good + "0" },
        { "upper case", true, generation, keyOf (0xabcdef).toUpperCase() },
        { "not hex", true, generation, good.substring (1) + "g" },
        { "a path up", true, generation, "../" + good.substring (3) },
        { "a path down", true, generation, good.substring (2) + "/x" },
        { "white space", true, generation, good.substring (1) + " " },
        { "generation with a separator", true, "-r2/../../x", good },
        { "generation with a space", true, "-r2 j7", good },
        { "generation not ASCII", true, juce::String::fromUTF8 ("-r2-\xc3\xa9"), good },
        { "no folder", false, generation, good },
    };

    for (const auto& c : cases)
    {
        testsupport::TemporaryFolder temp;
        const auto folder = temp.child ("Pictures");
        ASSERT_TRUE (folder.createDirectory());
        const auto stale = folder.getChildFile ("stale");
        ASSERT_TRUE (stale.replaceWithText ("stale"));
        ASSERT_TRUE (age (stale, 3600));
        const auto before = namesIn (temp.get());

        // An empty File stands for a cache with no folder.
        PictureCache cache (c.hasFolder ? folder : juce::File(), c.generation);
        EXPECT_FALSE (cache.keep (c.key, Kind::pictures, "reply", 5)) << c.name;
        juce::MemoryBlock bytes;
        EXPECT_FALSE (cache.read (c.key, Kind::pictures, 100, bytes)) << c.name;
        EXPECT_FALSE (cache.holds (c.key, Kind::pictures)) << c.name;
        // Bad input names no entry file at all.
        EXPECT_EQ (cache.entryFile (c.key, Kind::pictures), juce::File()) << c.name;
        cache.forget (c.key, Kind::pictures);
        EXPECT_EQ (namesIn (temp.get()), before) << c.name;
        // The aged stranger survives: none of the calls above tidied.
        EXPECT_EQ (namesIn (folder), std::set<juce::String> { "stale" }) << c.name;

        // A cache that names no entry would take every file for a stranger: it removes none.
        if (c.key == good)
        {
            // Only cases with a good key reach here, that is a bad generation or no folder, and
            // their tidy must remove nothing.
            EXPECT_EQ (cache.tidy().files, 0) << c.name;
            EXPECT_TRUE (stale.existsAsFile()) << c.name;
        }
    }
}

TEST (PictureCache, ReadersFindWholeEntriesWhileOthersKeepThem)
{
    using namespace picturecachetest;
    testsupport::TemporaryFolder temp;
    PictureCache cache (temp.get(), generation);
    const auto key = keyOf (11);
    // Each writer's reply is one letter over a length of its own, so any mix or cut shows.
    const std::string replies[] = { std::string (100000, 'a'), std::string (150000, 'b') };
    ASSERT_TRUE (cache.keep (key, Kind::pictures, replies[0].data(), replies[0].size()));

    // Readers loop until both writers have finished.
    std::atomic<bool> writing { true };
    std::atomic<int> reads { 0 }, broken { 0 }, failedKeeps { 0 };
    std::vector<std::thread> threads;
    // Two writers each replace the same entry 50 times, one with all "a", the other with all "b".
    for (const auto& reply : replies)
        threads.emplace_back ([&] {
            for (int i = 0; i < 50; ++i)
                if (! cache.keep (key, Kind::pictures, reply.data(), reply.size()))
                    ++failedKeeps;
        });
    // Two readers read the entry over and over while the writers run.
    for (int r = 0; r < 2; ++r)
        threads.emplace_back ([&] {
            while (writing.load())
            {
                juce::MemoryBlock bytes;
                // A failed read is skipped; only reads that return bytes are counted and checked
                // for being whole.
                if (! cache.read (key, Kind::pictures, 1000000, bytes))
                    continue;
                ++reads;
                const auto got = bytesOf (bytes);
                if (got != replies[0] && got != replies[1])
                    ++broken;
            }
        });
    // The first two threads are the writers: they are joined before the readers are told to stop.
    threads[0].join();
    threads[1].join();
    writing = false;
    threads[2].join();
    threads[3].join();

    // No keep failed even while another thread was replacing or reading the same entry.
    EXPECT_EQ (failedKeeps.load(), 0);
    EXPECT_GT (reads.load(), 0);
    EXPECT_EQ (broken.load(), 0);
    // Only the single entry is left, with no temporary file from any of the hundred keeps.
    EXPECT_EQ (namesIn (temp.get()), std::set<juce::String> { key + generation + ".pictures" });
}
