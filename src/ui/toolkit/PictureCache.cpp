#include "ui/toolkit/PictureCache.h"

#include "platform/RegularFileInputStream.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
// Named apart: the toolkit's sources are compiled several to a unit.
namespace pictureCacheFiles
{
constexpr size_t keyLength = 64;

constexpr PictureCache::Kind kinds[] = { PictureCache::Kind::pictures, PictureCache::Kind::refused, PictureCache::Kind::refusedAtLimit };

const char* suffixOf (PictureCache::Kind kind)
{
    switch (kind)
    {
        case PictureCache::Kind::pictures:
            return ".pictures";
        case PictureCache::Kind::refused:
            return ".refused";
        case PictureCache::Kind::refusedAtLimit:
            return ".limit";
    }
    return ".refused";
}

bool isLowerHexDigit (juce::juce_wchar c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

/** Plain ASCII that cannot make a path of a name: no separator, and with the key in front no
    name of "." or "..". */
bool isGeneration (const juce::String& text)
{
    if (text.length() > 100)
        return false;
    for (const auto c : text)
        if (! ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_'))
            return false;
    return true;
}

bool isCurrentEntryName (const std::string& name, const std::string& generation)
{
    for (const auto kind : kinds)
    {
        const std::string tail = generation + suffixOf (kind);
        if (name.size() == keyLength + tail.size() && name.compare (keyLength, std::string::npos, tail) == 0
            && std::all_of (name.begin(), name.begin() + (std::ptrdiff_t) keyLength, [] (char c) { return isLowerHexDigit ((juce::juce_wchar) c); }))
            return true;
    }
    return false;
}

juce::int64 nanosecondsOf (const struct timespec& time)
{
    return (juce::int64) time.tv_sec * 1000000000 + time.tv_nsec;
}

bool writeAll (int descriptor, const void* data, size_t size)
{
    auto* from = static_cast<const char*> (data);
    while (size > 0)
    {
        const auto count = ::write (descriptor, from, std::min<size_t> (size, (size_t) 1 << 30));
        if (count < 0 && errno == EINTR)
            continue;
        // A full disk or a size limit may first take part of a block, then nothing.
        if (count <= 0)
            return false;
        from += count;
        size -= (size_t) count;
    }
    return true;
}

/** The bytes in a new temporary of ours in the folder, whole: its path, or an empty text with
    nothing left behind. */
std::string writeTemporary (const juce::File& folder, const void* data, size_t size)
{
    static std::atomic<juce::uint32> counter { 0 };
    const auto pid = juce::String ((juce::int64) ::getpid());
    for (int attempt = 0; attempt < 16; ++attempt)
    {
        // The process and a counter make the name unique among living writers; a leftover of a
        // dead process with the same number only costs a second attempt.
        const auto path = folder.getChildFile (PictureCache::temporaryPrefix + pid + "-" + juce::String (++counter))
                              .getFullPathName()
                              .toStdString();
        const int descriptor = ::open (path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (descriptor < 0)
        {
            if (errno == EEXIST)
                continue;
            return {};
        }
        bool whole = writeAll (descriptor, data, size);
        struct stat status
        {
        };
        whole = whole && ::fstat (descriptor, &status) == 0 && (juce::uint64) status.st_size == (juce::uint64) size;
        // Some file systems report a failed write only when the file is closed.
        whole = ::close (descriptor) == 0 && whole;
        if (whole)
            return path;
        ::unlink (path.c_str());
        return {};
    }
    return {};
}

struct Listed
{
    std::string name;
    juce::int64 bytes = 0;
    juce::int64 modified = 0; ///< nanoseconds
    ino_t inode = 0;
};

/** Whether the name still stands for the file that was listed: not replaced by a rename, nor
    used (its time moved) since. */
bool isUnchanged (int folderDescriptor, const Listed& listed)
{
    struct stat status
    {
    };
    return ::fstatat (folderDescriptor, listed.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && status.st_ino == listed.inode
           && nanosecondsOf (status.st_mtim) == listed.modified;
}
} // namespace pictureCacheFiles
} // namespace

PictureCache::PictureCache (const juce::File& folderToUse, const juce::String& generationToUse, juce::int64 maximum)
    : folder (folderToUse), generation (generationToUse), maximumBytes (juce::jmax<juce::int64> (0, maximum)),
      generationIsValid (pictureCacheFiles::isGeneration (generationToUse))
{
}

bool PictureCache::isKey (const juce::String& key)
{
    if ((size_t) key.length() != pictureCacheFiles::keyLength)
        return false;
    for (const auto c : key)
        if (! pictureCacheFiles::isLowerHexDigit (c))
            return false;
    return true;
}

bool PictureCache::usable() const
{
    return folder.getFullPathName().isNotEmpty() && generationIsValid;
}

juce::File PictureCache::entryFile (const juce::String& key, Kind kind) const
{
    if (! usable() || ! isKey (key))
        return {};
    return folder.getChildFile (key + generation + pictureCacheFiles::suffixOf (kind));
}

bool PictureCache::holds (const juce::String& key, Kind kind) const
{
    const auto entry = entryFile (key, kind);
    struct stat status
    {
    };
    return entry.getFullPathName().isNotEmpty() && ::lstat (entry.getFullPathName().toRawUTF8(), &status) == 0 && S_ISREG (status.st_mode);
}

void PictureCache::tidyOnceFirst()
{
    if (tidiedOnce.load())
        return;
    const std::lock_guard<std::mutex> hold (tidying);
    if (! tidiedOnce.load())
        tidyHeld();
}

bool PictureCache::read (const juce::String& key, Kind kind, juce::int64 maximumSize, juce::MemoryBlock& bytes)
{
    const auto entry = entryFile (key, kind);
    if (entry.getFullPathName().isEmpty())
        return false;
    tidyOnceFirst();
    if (RegularFileInputStream::readWhole (entry, maximumSize, bytes, RegularFileInputStream::Links::refuse) != RegularFileInputStream::Outcome::ok)
        return false;
    // Just used: the bound removes the least recently used first. A link renamed in since the
    // read would get the time itself, not its target.
    ::utimensat (AT_FDCWD, entry.getFullPathName().toRawUTF8(), nullptr, AT_SYMLINK_NOFOLLOW);
    return true;
}

bool PictureCache::keep (const juce::String& key, Kind kind, const void* data, size_t size)
{
    const auto entry = entryFile (key, kind);
    if (entry.getFullPathName().isEmpty() || (data == nullptr && size > 0))
        return false;
    if ((juce::uint64) size > (juce::uint64) (maximumBytes - maximumBytes / 4))
        return false;
    tidyOnceFirst();

    const auto temporary = pictureCacheFiles::writeTemporary (folder, data, size);
    if (temporary.empty())
        return false;
    if (::rename (temporary.c_str(), entry.getFullPathName().toRawUTF8()) != 0)
    {
        ::unlink (temporary.c_str());
        return false;
    }

    bool pastTheBound = false;
    {
        const std::lock_guard<std::mutex> hold (counting);
        estimatedBytes += (juce::int64) size;
        keptInAll += (juce::int64) size;
        pastTheBound = estimatedBytes > maximumBytes;
    }
    if (pastTheBound)
        tidy();
    return true;
}

void PictureCache::forget (const juce::String& key, Kind kind)
{
    const auto entry = entryFile (key, kind);
    if (entry.getFullPathName().isNotEmpty())
        ::unlink (entry.getFullPathName().toRawUTF8());
}

PictureCache::Tidied PictureCache::tidy()
{
    const std::lock_guard<std::mutex> hold (tidying);
    return tidyHeld();
}

PictureCache::Tidied PictureCache::tidyHeld()
{
    using pictureCacheFiles::Listed;
    Tidied tidied;
    tidiedOnce.store (true);
    if (! usable())
        return tidied;

    juce::int64 keptBefore = 0;
    {
        const std::lock_guard<std::mutex> count (counting);
        keptBefore = keptInAll;
    }

    // Every name is taken relative to the folder's descriptor: whatever is renamed above the
    // folder meanwhile, nothing outside it is removed.
    const int folderDescriptor = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folderDescriptor < 0)
        return tidied;
    const int listingDescriptor = ::dup (folderDescriptor);
    DIR* const listing = listingDescriptor < 0 ? nullptr : ::fdopendir (listingDescriptor);
    if (listing == nullptr)
    {
        if (listingDescriptor >= 0)
            ::close (listingDescriptor);
        ::close (folderDescriptor);
        return tidied;
    }

    // Listed whole before anything is removed, which a listing in progress may not survive.
    std::vector<Listed> entries, others;
    while (const auto* item = ::readdir (listing))
    {
        const std::string name (item->d_name);
        if (name == "." || name == "..")
            continue;
        struct stat status
        {
        };
        if (::fstatat (folderDescriptor, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR (status.st_mode))
            continue;
        Listed listed { name, S_ISREG (status.st_mode) ? (juce::int64) status.st_size : 0, pictureCacheFiles::nanosecondsOf (status.st_mtim),
                        status.st_ino };
        if (S_ISREG (status.st_mode) && pictureCacheFiles::isCurrentEntryName (name, generation.toStdString()))
            entries.push_back (std::move (listed));
        else
            others.push_back (std::move (listed));
    }
    ::closedir (listing);

    const auto remove = [&] (const Listed& listed) {
        if (! pictureCacheFiles::isUnchanged (folderDescriptor, listed) || ::unlinkat (folderDescriptor, listed.name.c_str(), 0) != 0)
            return false;
        ++tidied.files;
        tidied.bytes += listed.bytes;
        return true;
    };

    const auto now = juce::Time::currentTimeMillis() * (juce::int64) 1000000;
    const auto fresh = freshMilliseconds * (juce::int64) 1000000;
    for (const auto& other : others)
        // A time far ahead of the clock is as stale as one far behind it.
        if (std::abs (now - other.modified) >= fresh)
            remove (other);

    juce::int64 total = 0;
    for (const auto& entry : entries)
        total += entry.bytes;
    if (total > maximumBytes)
    {
        // Down to three quarters, so that the next few keeps do not each tidy again.
        const auto target = maximumBytes - maximumBytes / 4;
        std::sort (entries.begin(), entries.end(), [] (const Listed& a, const Listed& b) {
            return a.modified != b.modified ? a.modified < b.modified : a.name < b.name;
        });
        for (const auto& entry : entries)
        {
            if (total <= target)
                break;
            // One used or replaced since the listing is recent now: it stays, and counts.
            if (remove (entry))
                total -= entry.bytes;
        }
    }
    ::close (folderDescriptor);

    {
        const std::lock_guard<std::mutex> count (counting);
        estimatedBytes = total + (keptInAll - keptBefore);
    }
    return tidied;
}
