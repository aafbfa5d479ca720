/*
 * Reads a zip archive's layout in three stages: the file's tail to find the end record, the
 * central directory it points to, and each entry's local header. It fills entries and
 * totalUncompressedSize while checking limits, names, types and bounds. Finally it sorts every
 * entry's byte span to refuse overlaps. Each refusal returns at once with a message naming the
 * first fault found.
 */
#include "content/ZipArchiveReader.h"

#include "platform/PlatformServices.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace
{
// Record signatures and fixed record sizes of the zip format; the offsets used below are byte
// offsets into these records.
constexpr juce::uint32 endRecordSignature = 0x06054b50;
constexpr juce::uint32 directoryEntrySignature = 0x02014b50;
constexpr juce::uint32 localHeaderSignature = 0x04034b50;
constexpr int endRecordSize = 22;
constexpr int directoryEntrySize = 46;
constexpr int localHeaderSize = 30;
// The comment length is a 16-bit field, so the end record must lie within the last 22 + 65535
// bytes.
constexpr int maximumCommentSize = 65535;
/** Far above what 10,000 entries with long names need. */
constexpr juce::int64 maximumDirectorySize = 64 * 1024 * 1024;

/** Encrypted (bit 0), strongly encrypted (bit 6) or with its directory encrypted (bit 13). */
constexpr juce::uint16 encryptionFlags = 0x0001 | 0x0040 | 0x2000;
// The host is the upper byte of the "made by" field, and the Unix mode sits in the upper 16 bits
// of the external attributes.
constexpr int unixHost = 3;
constexpr juce::uint32 unixTypeMask = 0xf000, unixRegularFile = 0x8000, unixFolder = 0x4000;

// These helpers assemble little-endian values byte by byte, whatever the host's byte order.
juce::uint16 u16 (const juce::uint8* p) { return (juce::uint16) (p[0] | (p[1] << 8)); }
juce::uint32 u32 (const juce::uint8* p) { return (juce::uint32) p[0] | ((juce::uint32) p[1] << 8) | ((juce::uint32) p[2] << 16) | ((juce::uint32) p[3] << 24); }

bool readAt (juce::FileInputStream& in, juce::int64 position, void* target, size_t size)
{
    // A short read counts as failure.
    return in.setPosition (position) && in.read (target, (int) size) == (int) size;
}

juce::Result refuse (const juce::String& why) { return juce::Result::fail ("The archive holds " + why); }
}

juce::Result ZipArchiveReader::open (const juce::File& archive, const Limits& limits)
{
    // State is reset first; after a refusal, entries holds the entries accepted before the fault
    // and totalUncompressedSize holds their sum.
    entries.clear();
    totalUncompressedSize = 0;
    file = archive;

    if (! PlatformServices::isRegularFile (archive))
        return juce::Result::fail ("The archive is not a file");
    juce::FileInputStream in (archive);
    if (in.failedToOpen())
        return juce::Result::fail ("The archive cannot be opened");
    const auto size = in.getTotalLength();

    // The end record: 22 bytes and a comment, the last thing in the file.
    const auto tailSize = juce::jmin (size, (juce::int64) (endRecordSize + maximumCommentSize));
    if (tailSize < endRecordSize)
        return refuse ("no end record");
    juce::HeapBlock<juce::uint8> tail ((size_t) tailSize);
    if (! readAt (in, size - tailSize, tail, (size_t) tailSize))
        return juce::Result::fail ("The archive cannot be read");
    const juce::uint8* end = nullptr;
    // The scan goes backwards and accepts a signature only when the comment length at +20 makes
    // the record end exactly at the file's end. For example, in a 1000-byte file with a 10-byte
    // comment, i = 968 because 968 + 22 + 10 = 1000.
    for (auto i = tailSize - endRecordSize; i >= 0 && end == nullptr; --i)
        if (u32 (tail + i) == endRecordSignature && i + endRecordSize + u16 (tail + i + 20) == tailSize)
            end = tail + i;
    if (end == nullptr)
        return refuse ("no end record at its end");
    const auto endAt = size - tailSize + (juce::int64) (end - tail.get());

    const auto entryCount = u16 (end + 10);
    const auto directorySize = (juce::int64) u32 (end + 12);
    const auto directoryAt = (juce::int64) u32 (end + 16);
    // The disk numbers at +4 and +6 must be 0, and the entries on this disk (+8) must equal the
    // total.
    if (u16 (end + 4) != 0 || u16 (end + 6) != 0 || u16 (end + 8) != entryCount)
        return refuse ("several disks");
    // All-ones values mark fields moved to the 64-bit records.
    if (entryCount == 0xffff || directorySize == 0xffffffff || directoryAt == 0xffffffff)
        return refuse ("the 64-bit format");
    if (entryCount > limits.maximumEntries)
        return refuse ("more than " + juce::String (limits.maximumEntries) + " entries");
    // The directory must end exactly where the end record begins, which leaves no gap and no
    // prepended data.
    if (directoryAt + directorySize != endAt || directorySize > maximumDirectorySize)
        return refuse ("a directory that does not end where its end record begins");

    juce::HeapBlock<juce::uint8> directory ((size_t) directorySize + 1);
    if (! readAt (in, directoryAt, directory, (size_t) directorySize))
        return juce::Result::fail ("The archive cannot be read");

    // Each entry's bytes, local header to the end of its data.
    std::vector<std::pair<juce::int64, juce::int64>> spans;
    juce::int64 position = 0;
    for (int index = 0; index < entryCount; ++index)
    {
        const auto* record = directory + position;
        // Bounds are checked before the fixed fields are read.
        if (position + directoryEntrySize > directorySize || u32 (record) != directoryEntrySignature)
            return refuse ("a damaged directory");
        const auto nameSize = u16 (record + 28);
        // The record is the fixed part plus the name, extra and comment lengths found at +28, +30
        // and +32.
        const auto recordSize = (juce::int64) directoryEntrySize + nameSize + u16 (record + 30) + u16 (record + 32);
        if (position + recordSize > directorySize)
            return refuse ("a damaged directory");

        const auto madeBy = u16 (record + 4);
        const auto flags = u16 (record + 8);
        const auto method = u16 (record + 10);
        Entry entry;
        entry.crc32 = u32 (record + 16);
        entry.compressedSize = u32 (record + 20);
        entry.uncompressedSize = u32 (record + 24);
        const auto diskStart = u16 (record + 34);
        const auto external = u32 (record + 38);
        const auto localAt = (juce::int64) u32 (record + 42);
        // The name bytes are not terminated and are passed on with their length.
        const auto* nameBytes = reinterpret_cast<const char*> (record + directoryEntrySize);

        const auto path = PathComponents::splitEntryName (nameBytes, nameSize);
        if (! path.has_value())
            return refuse ("an entry whose name is not a safe path");
        entry.path = *path;
        const auto quoted = "the entry \"" + entry.path.components.joinIntoString ("/") + "\" ";

        if ((flags & encryptionFlags) != 0)
            return refuse (quoted + "encrypted");
        if (method != 0 && method != 8)
            return refuse (quoted + "compressed in an unknown way");
        // Method 0 is stored and method 8 is deflate.
        entry.deflated = method == 8;
        if (entry.compressedSize == 0xffffffff || entry.uncompressedSize == 0xffffffff || localAt == 0xffffffff || diskStart != 0)
            return refuse ("the 64-bit format");

        // The file type is taken only for entries made on Unix; for any other host it is 0 and
        // passes.
        const auto unixType = (madeBy >> 8) == unixHost ? (external >> 16) & unixTypeMask : 0u;
        if ((external >> 28) == 0xa || (unixType != 0 && unixType != unixRegularFile && unixType != unixFolder)
            || (unixType == unixFolder && ! entry.path.isFolder))
            return refuse (quoted + "as a link or another special file");
        if (entry.path.isFolder && entry.uncompressedSize != 0)
            return refuse (quoted + "as a folder with data");
        if (! entry.deflated && entry.compressedSize != entry.uncompressedSize)
            return refuse (quoted + "stored with two sizes");
        if (entry.uncompressedSize > limits.maximumEntrySize)
            return refuse (quoted + "larger than " + juce::String (limits.maximumEntrySize) + " bytes");
        // The total is checked after each addition, so the refusal comes at the first entry that
        // pushes it over.
        totalUncompressedSize += entry.uncompressedSize;
        if (totalUncompressedSize > limits.maximumTotalSize)
            return refuse ("more than " + juce::String (limits.maximumTotalSize) + " bytes in all");

        juce::uint8 local[localHeaderSize];
        // The local header and its name must fit before the directory, and this is checked before
        // they are read.
        if (localAt + localHeaderSize + nameSize > directoryAt || ! readAt (in, localAt, local, localHeaderSize)
            || u32 (local) != localHeaderSignature || u16 (local + 26) != nameSize)
            return refuse (quoted + "without its local header");
        juce::HeapBlock<char> localName ((size_t) nameSize + 1);
        if (! readAt (in, localAt + localHeaderSize, localName, nameSize) || std::memcmp (localName, nameBytes, nameSize) != 0)
            return refuse (quoted + "under two names");
        // The data start after the local header's own extra field (+28), whose length may differ
        // from the directory's.
        entry.dataOffset = localAt + localHeaderSize + nameSize + u16 (local + 28);
        if (entry.dataOffset + entry.compressedSize > directoryAt)
            return refuse (quoted + "with data that run into the directory");

        spans.emplace_back (localAt, entry.dataOffset + entry.compressedSize);
        entries.push_back (std::move (entry));
        position += recordSize;
    }
    // The records must fill the directory exactly; trailing bytes are refused.
    if (position != directorySize)
        return refuse ("a damaged directory");

    // Spans are sorted by start, so any start before the previous end is an overlap:
    // (0,100),(80,200) is refused, while (0,100),(100,150) passes.
    std::sort (spans.begin(), spans.end());
    for (size_t i = 1; i < spans.size(); ++i)
        if (spans[i].first < spans[i - 1].second)
            return refuse ("entries that share their bytes");

    return juce::Result::ok();
}
