// Writing a file by replacing it in one step: the temporary, the links followed, the permissions
// kept. The JSON forms that write through it are in JSONFileStore.cpp.
#include "processor/foundation/JSONFileStore.h"

#include "processor/foundation/LogList.h"

#include <atomic>
#include <filesystem>
#include <optional>

#if JUCE_WINDOWS
#include <windows.h>
#else
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace
{
const char* const couldNotCreateStream = "Could not create memory output stream.";

constexpr size_t writeBufferSize = 32768;

/** Temporaries older than this belong to a writer that is gone. */
const juce::RelativeTime staleTemporaryAge = juce::RelativeTime::minutes (10);

// ---- Atomic replacement of a file -------------------------------------------------------

juce::String temporaryPrefixFor (const juce::File& target)
{
    return "." + target.getFileName() + ".";
}

juce::String uniqueTemporaryName (const juce::File& target)
{
    static std::atomic<juce::uint32> counter { 0 };
#if JUCE_WINDOWS
    const auto processId = (juce::int64) GetCurrentProcessId();
#else
    const auto processId = (juce::int64) getpid();
#endif
    return temporaryPrefixFor (target) + juce::String (processId) + "-" + juce::String (++counter) + "-"
        + juce::String::toHexString (juce::Time::getHighResolutionTicks()) + ".tmp";
}

void removeStaleTemporaries (const juce::File& target)
{
    const auto folder = target.getParentDirectory();
    const auto cutoff = juce::Time::getCurrentTime() - staleTemporaryAge;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, temporaryPrefixFor (target) + "*.tmp",
                                                            juce::File::findFiles))
        if (entry.getModificationTime() < cutoff)
            entry.getFile().deleteFile();
}

/** Pushes a file's (or folder's) data to the disk, so a rename never exposes an empty file
        after a power loss. Best effort: a failure here leaves the write as the system keeps it. */
void syncToDisk (const juce::File& file, bool isFolder)
{
#if JUCE_WINDOWS
    juce::ignoreUnused (file, isFolder);
#else
    const int fd = ::open (file.getFullPathName().toRawUTF8(), isFolder ? (O_RDONLY | O_DIRECTORY) : O_RDONLY);
    if (fd >= 0)
    {
        ::fsync (fd);
        ::close (fd);
    }
#endif
}

bool renameOver (const juce::File& source, const juce::File& target)
{
#if JUCE_WINDOWS
    return MoveFileExW (source.getFullPathName().toWideCharPointer(), target.getFullPathName().toWideCharPointer(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
        != 0;
#else
    return std::rename (source.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;
#endif
}

/** Links followed before a write gives up: a longer chain is taken for a loop. */
constexpr int maximumLinkHops = 40;

/** The file a write replaces. A symbolic link (or a chain of them) is followed to its
        target, so that the link stays a link and its target gets the content; the target's
        folder is taken with its own links and ".." resolved, as the system resolves them.
        Nothing when the chain does not end. */
std::optional<juce::File> resolveLinks (const juce::File& target)
{
    namespace fs = std::filesystem;
    auto path = fs::u8path (target.getFullPathName().toStdString());
    for (int hops = 0;; ++hops)
    {
        std::error_code error;
        if (! fs::is_symlink (fs::symlink_status (path, error)))
            break;
        if (hops == maximumLinkHops)
            return std::nullopt;
        const auto next = fs::read_symlink (path, error);
        if (error)
            return std::nullopt;
        path = next.is_absolute() ? next : path.parent_path() / next;
    }

    std::error_code error;
    const auto folder = fs::canonical (path.parent_path(), error);
    if (! error)
        path = folder / path.filename();
    return juce::File (juce::String::fromUTF8 (path.u8string().c_str()));
}

#if ! JUCE_WINDOWS
/** The permission bits of an existing regular file. */
std::optional<mode_t> permissionsOf (const juce::File& file)
{
    struct stat status
    {
    };
    if (::stat (file.getFullPathName().toRawUTF8(), &status) != 0 || ! S_ISREG (status.st_mode))
        return std::nullopt;
    return status.st_mode & 07777;
}
#endif

/** Creates the temporary empty. When the target exists, the temporary is made readable by its
        owner only, so that the content of an owner-only file is never readable by others on
        the way; it takes the target's permissions once it is written. */
bool createTemporary (const juce::File& temporary, bool restricted)
{
#if JUCE_WINDOWS
    juce::ignoreUnused (restricted);
    return temporary.create().wasOk();
#else
    const int fd = ::open (temporary.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                           restricted ? 0600 : 0644);
    if (fd < 0)
        return false;
    ::close (fd);
    return true;
#endif
}

/** Whether something other than a regular file stands at the path (the path itself, not
        followed: the caller has resolved the links already). */
bool holdsOtherThanRegularFile (const juce::File& path)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const auto status = fs::symlink_status (fs::u8path (path.getFullPathName().toStdString()), error);
    return ! error && fs::exists (status) && ! fs::is_regular_file (status);
}
}

juce::Result writeFileReplacing (const juce::File& requestedTarget, const void* data, size_t size)
{
    if (requestedTarget.getFullPathName().isEmpty())
        return juce::Result::fail (couldNotCreateStream);
    const auto resolved = resolveLinks (requestedTarget);
    if (! resolved.has_value())
        return juce::Result::fail (couldNotCreateStream);
    const auto& target = *resolved;

    // The rename would put the file in place of whatever the path holds: a device node (as
    // root, /dev/zero itself), a pipe, a socket, a folder.
    if (holdsOtherThanRegularFile (target))
    {
        addLogMessage ("Not a regular file, not written: " + requestedTarget.getFullPathName()
                       + (target == requestedTarget ? juce::String() : " (leads to " + target.getFullPathName() + ")"));
        return juce::Result::fail (couldNotCreateStream);
    }

#if ! JUCE_WINDOWS
    const auto permissions = permissionsOf (target);
#endif

    removeStaleTemporaries (target);
    const auto temporary = target.getSiblingFile (uniqueTemporaryName (target));
#if JUCE_WINDOWS
    if (! createTemporary (temporary, false))
#else
    if (! createTemporary (temporary, permissions.has_value()))
#endif
        return juce::Result::fail (couldNotCreateStream);

    bool written = false;
    {
        juce::FileOutputStream out (temporary, writeBufferSize);
        if (! out.failedToOpen())
        {
            written = out.setPosition (0) && out.truncate().wasOk() && out.write (data, size);
            out.flush();
            written = written && out.getStatus().wasOk();
        }
    }

#if ! JUCE_WINDOWS
    if (written && permissions.has_value())
        written = ::chmod (temporary.getFullPathName().toRawUTF8(), *permissions) == 0;
#endif

    if (written)
        syncToDisk (temporary, false);

    if (! written || ! renameOver (temporary, target))
    {
        temporary.deleteFile();
        return juce::Result::fail (couldNotCreateStream);
    }

    syncToDisk (target.getParentDirectory(), true);
    return juce::Result::ok();
}
