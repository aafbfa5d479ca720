#pragma once

#include "content/PathComponents.h"

#include <juce_core/juce_core.h>

#include <vector>

/**
    The directory of a downloaded zip archive, read and checked before a byte is unpacked.

    The framework's zip reader cannot be given an archive from outside: it makes each entry's
    name a juce::String without checking that the bytes are UTF-8 (a name written in Latin-1
    corrupts the heap), keeps no CRC, and hands out overlapping or overstated entries as they
    come. This reader takes the central directory's raw fields and refuses the archive when
    - the end record is missing, not at the very end, or describes several disks or the 64-bit
      format (which downloaded content never needs);
    - the directory does not end exactly where the end record begins, or holds more than
      `maximumEntries` entries;
    - an entry is encrypted, compressed other than stored or deflated, a link or any other
      special file, a folder with data, or stored with sizes that differ;
    - an entry's name fails PathComponents::splitEntryName, or its local header is not where
      the directory says, names it differently, or lets its data run into the directory;
    - two entries share bytes (one deflate stream declared as many entries unpacks to many
      times the archive), or the declared sizes exceed `maximumEntrySize` per entry or
      `maximumTotalSize` in all.
    The declared sizes and CRC-32s are then what the unpacking holds each entry to.

    Thread contract: one thread uses an instance; instances share nothing.
*/
class ZipArchiveReader
{
public:
    struct Limits
    {
        int maximumEntries = 10000;
        juce::int64 maximumEntrySize = juce::int64 (512) * 1024 * 1024;
        juce::int64 maximumTotalSize = juce::int64 (1024) * 1024 * 1024;
    };

    struct Entry
    {
        PathComponents::EntryPath path;
        bool deflated = false;
        juce::uint32 crc32 = 0;
        juce::int64 compressedSize = 0;
        juce::int64 uncompressedSize = 0;
        /** Where the entry's data begins in the archive. */
        juce::int64 dataOffset = 0;
    };

    /** Reads and checks the archive's directory; a failure names the first fault found. */
    juce::Result open (const juce::File& archive, const Limits& limits);

    const std::vector<Entry>& getEntries() const { return entries; }
    juce::int64 getTotalUncompressedSize() const { return totalUncompressedSize; }

    /** The archive whose directory was read; an entry's data are its `compressedSize` bytes
            from `dataOffset`, raw deflate data when `deflated`. */
    const juce::File& getFile() const { return file; }

private:
    juce::File file;
    std::vector<Entry> entries;
    juce::int64 totalUncompressedSize = 0;
};
