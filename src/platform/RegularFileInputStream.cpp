#include "platform/RegularFileInputStream.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::unique_ptr<RegularFileInputStream> RegularFileInputStream::open (const juce::File& file, Links links)
{
    const auto path = file.getFullPathName();
    if (path.isEmpty())
        return nullptr;

    // Not blocking, so that opening a pipe returns at once; the type is then the descriptor's.
    // A refused link fails the open itself (ELOOP), so no link swapped in after a check is read.
    const int descriptor = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (links == Links::refuse ? O_NOFOLLOW : 0));
    if (descriptor < 0)
        return nullptr;

    struct stat status
    {
    };
    if (::fstat (descriptor, &status) != 0 || ! S_ISREG (status.st_mode))
    {
        ::close (descriptor);
        return nullptr;
    }

    // Reads of a regular file never wait on a writer; the flag only mattered for the open.
    if (const int flags = ::fcntl (descriptor, F_GETFL); flags >= 0)
        ::fcntl (descriptor, F_SETFL, flags & ~O_NONBLOCK);

    return std::unique_ptr<RegularFileInputStream> (new RegularFileInputStream (descriptor, (juce::int64) status.st_size));
}

RegularFileInputStream::Outcome RegularFileInputStream::readWhole (const juce::File& file, juce::int64 maximumSize,
                                                                   juce::MemoryBlock& bytes, Links links)
{
    auto stream = open (file, links);
    if (stream == nullptr)
        return Outcome::notRegular;
    const auto length = stream->getTotalLength();
    if (length > maximumSize)
        return Outcome::tooLarge;

    // One byte more than the size measured at opening shows a file that grew since: it is read
    // no further than the limit allows.
    juce::MemoryBlock content;
    content.setSize ((size_t) juce::jmin (length + 1, maximumSize + 1));
    if (content.getData() == nullptr)
        return Outcome::readFailed;

    juce::int64 total = 0;
    while (total < (juce::int64) content.getSize())
    {
        const auto wanted = (int) juce::jmin ((juce::int64) content.getSize() - total, (juce::int64) (1 << 30));
        const auto count = stream->read (static_cast<char*> (content.getData()) + total, wanted);
        if (count < 0 || stream->failed)
            return Outcome::readFailed;
        if (count == 0)
            break;
        total += count;
    }
    if (total > maximumSize)
        return Outcome::tooLarge;

    content.setSize ((size_t) total);
    bytes = std::move (content);
    return Outcome::ok;
}

RegularFileInputStream::RegularFileInputStream (int descriptor, juce::int64 length) : fd (descriptor), totalLength (length) {}

RegularFileInputStream::~RegularFileInputStream()
{
    ::close (fd);
}

juce::int64 RegularFileInputStream::getTotalLength()
{
    return totalLength;
}

bool RegularFileInputStream::isExhausted()
{
    return position >= totalLength;
}

int RegularFileInputStream::read (void* destination, int maxBytesToRead)
{
    if (maxBytesToRead <= 0 || destination == nullptr)
        return 0;

    for (;;)
    {
        const auto count = ::read (fd, destination, (size_t) maxBytesToRead);
        if (count < 0)
        {
            if (errno == EINTR)
                continue;
            failed = true;
            return 0;
        }
        position += count;
        return (int) count;
    }
}

juce::int64 RegularFileInputStream::getPosition()
{
    return position;
}

bool RegularFileInputStream::setPosition (juce::int64 newPosition)
{
    if (newPosition < 0)
        return false;
    if (::lseek (fd, (off_t) newPosition, SEEK_SET) < 0)
        return false;
    position = newPosition;
    return true;
}
