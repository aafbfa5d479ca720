// A JSON file's bytes, read under the guards, and their text; the parse has a file of its own.
#include "processor/foundation/JSONFileReader.h"

#include "platform/PlatformServices.h"
#include "processor/foundation/UTF8Text.h"

#include <cstdint>
#include <string>

#if ! JUCE_WINDOWS
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace
{
const char* const fileNotFound = "File not found";
const char* const couldNotParse = "Couldn't parse the file.";

#if ! JUCE_WINDOWS
/** An open descriptor, closed when it goes. */
struct Descriptor
{
    explicit Descriptor (int d) : fd (d) {}
    ~Descriptor()
    {
        if (fd >= 0)
            ::close (fd);
    }
    const int fd;
    JUCE_DECLARE_NON_COPYABLE (Descriptor)
};

/** Reads to the end of the file, but never more than maximumFileSize + 1 bytes: one byte beyond
        the limit shows a file too large, also one that grew since it was measured. False on a
        read error. */
bool readToEnd (int fd, juce::int64 expectedSize, juce::MemoryBlock& content)
{
    const auto limit = JSONFileReader::maximumFileSize + 1;
    content.setSize ((size_t) juce::jmin (expectedSize + 1, limit));
    juce::int64 total = 0;
    for (;;)
    {
        if (total == (juce::int64) content.getSize())
        {
            if (total >= limit)
                break;
            content.setSize ((size_t) juce::jmin (total * 2, limit));
        }

        const auto count = ::read (fd, static_cast<char*> (content.getData()) + total, (size_t) ((juce::int64) content.getSize() - total));
        if (count < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (count == 0)
            break;
        total += count;
    }
    content.setSize ((size_t) total);
    return true;
}
#endif

/** UTF-8 of UTF-16 code units; a unit without its surrogate partner and an odd last byte
        become U+FFFD, as they would in any other well-behaved reader. */
std::string utf8OfUtf16 (const unsigned char* data, size_t size, bool bigEndian)
{
    const auto unitAt = [data, bigEndian] (size_t i) -> std::uint32_t {
        return bigEndian ? (std::uint32_t) ((data[i] << 8) | data[i + 1]) : (std::uint32_t) (data[i] | (data[i + 1] << 8));
    };
    const auto append = [] (std::string& text, std::uint32_t c) {
        if (c < 0x80)
            text += (char) c;
        else if (c < 0x800)
            text += { (char) (0xc0 | (c >> 6)), (char) (0x80 | (c & 0x3f)) };
        else if (c < 0x10000)
            text += { (char) (0xe0 | (c >> 12)), (char) (0x80 | ((c >> 6) & 0x3f)), (char) (0x80 | (c & 0x3f)) };
        else
            text += { (char) (0xf0 | (c >> 18)), (char) (0x80 | ((c >> 12) & 0x3f)), (char) (0x80 | ((c >> 6) & 0x3f)), (char) (0x80 | (c & 0x3f)) };
    };
    constexpr std::uint32_t replacement = 0xfffd;

    std::string text;
    size_t i = 0;
    for (; i + 1 < size; i += 2)
    {
        const auto unit = unitAt (i);
        if (unit >= 0xd800 && unit <= 0xdbff && i + 3 < size)
        {
            const auto low = unitAt (i + 2);
            if (low >= 0xdc00 && low <= 0xdfff)
            {
                append (text, 0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00));
                i += 2;
                continue;
            }
        }
        append (text, (unit >= 0xd800 && unit <= 0xdfff) ? replacement : unit);
    }
    if (i < size)
        append (text, replacement);
    return text;
}
}

namespace JSONFileReader
{
juce::Result readBytes (const juce::File& file, juce::MemoryBlock& bytes)
{
    // Checked before opening, so that no device is even opened.
    if (! PlatformServices::isRegularFile (file))
        return juce::Result::fail (fileNotFound);

    juce::MemoryBlock content;
#if JUCE_WINDOWS
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return juce::Result::fail (fileNotFound);
    if (in.getTotalLength() > maximumFileSize)
        return juce::Result::fail (couldNotParse);
    content.setSize ((size_t) maximumFileSize + 1);
    const auto size = (juce::int64) in.read (content.getData(), (int) content.getSize());
    if (size < 0)
        return juce::Result::fail (couldNotParse);
    content.setSize ((size_t) size);
#else
    // Not blocking, so that a file replaced by a pipe since the check does not block the
    // open; the type is then taken from the opened file.
    const Descriptor descriptor (::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (descriptor.fd < 0)
        return juce::Result::fail (fileNotFound);

    struct stat status
    {
    };
    if (::fstat (descriptor.fd, &status) != 0 || ! S_ISREG (status.st_mode))
        return juce::Result::fail (fileNotFound);
    if (status.st_size > maximumFileSize)
        return juce::Result::fail (couldNotParse);

    if (! readToEnd (descriptor.fd, (juce::int64) status.st_size, content))
        return juce::Result::fail (couldNotParse);
#endif
    if ((juce::int64) content.getSize() > maximumFileSize)
        return juce::Result::fail (couldNotParse);
    bytes = std::move (content);
    return juce::Result::ok();
}

juce::String textOf (const juce::MemoryBlock& bytes)
{
    const auto* data = static_cast<const unsigned char*> (bytes.getData());
    const auto size = bytes.getSize();
    if (size >= 2 && ((data[0] == 0xff && data[1] == 0xfe) || (data[0] == 0xfe && data[1] == 0xff)))
        return UTF8Text::replacingInvalid (utf8OfUtf16 (data + 2, size - 2, data[0] == 0xfe));
    if (size >= 3 && data[0] == 0xef && data[1] == 0xbb && data[2] == 0xbf)
        return UTF8Text::replacingInvalid (reinterpret_cast<const char*> (data) + 3, size - 3);
    return UTF8Text::replacingInvalid (reinterpret_cast<const char*> (data), size);
}
}
