#pragma once

#include <juce_core/juce_core.h>

#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

/** Files that are no regular files, made where a test wants them: what a user library, a
    settings folder or a download may hold by accident or by someone's design. */
namespace testsupport::specialfiles
{
/** A named pipe with no writer: opening it for reading blocks. */
inline bool makeFifo (const juce::File& file)
{
    return ::mkfifo (file.getFullPathName().toRawUTF8(), 0600) == 0;
}

/** A bound Unix socket; the socket file stays after the socket is closed. */
inline bool makeSocket (const juce::File& file)
{
    const auto path = file.getFullPathName().toStdString();
    sockaddr_un address {};
    if (path.size() >= sizeof (address.sun_path))
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy (address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket (AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    const bool bound = ::bind (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0;
    ::close (fd);
    return bound;
}

/** A character device node of the null device, in the test's own folder so that a fault
    replaces this node and never the system's /dev/null. False where the test may not make
    device nodes (without the right to, or on a file system mounted without devices). */
inline bool makeNullDevice (const juce::File& file)
{
    if (::mknod (file.getFullPathName().toRawUTF8(), S_IFCHR | 0666, makedev (1, 3)) != 0)
        return false;
    struct stat status
    {
    };
    return ::stat (file.getFullPathName().toRawUTF8(), &status) == 0 && S_ISCHR (status.st_mode);
}

/** Whether the node the path leads to (links followed) is still of the kind it was made as. */
inline bool isCharacterDevice (const juce::File& file)
{
    struct stat status
    {
    };
    return ::stat (file.getFullPathName().toRawUTF8(), &status) == 0 && S_ISCHR (status.st_mode);
}

inline bool isFifo (const juce::File& file)
{
    struct stat status
    {
    };
    return ::stat (file.getFullPathName().toRawUTF8(), &status) == 0 && S_ISFIFO (status.st_mode);
}

inline bool isSocket (const juce::File& file)
{
    struct stat status
    {
    };
    return ::stat (file.getFullPathName().toRawUTF8(), &status) == 0 && S_ISSOCK (status.st_mode);
}
} // namespace testsupport::specialfiles
