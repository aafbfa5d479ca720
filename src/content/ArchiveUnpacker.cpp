/*
 * Unpacks a zip archive entry by entry into a new folder. unpack opens the archive with
 * ZipArchiveReader, refuses it when its total declared size exceeds the free space, and replaces
 * the target folder. For each entry it makes the folders with makeFolders and streams the data
 * through unpackEntry into an OutputFile. Every error below unpack is thrown as a Failure by fail
 * and caught once in unpack, which deletes the folder and returns the reason. unpackEntry reads
 * raw data in chunkSize pieces through readRaw and inflates deflated entries with raw zlib. It
 * checks the byte count and CRC-32 against the entry before closing the file.
 */
#include "content/ArchiveUnpacker.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace
{
// Size of each raw read and of the inflate output buffer: 64 * 1024 = 65536 bytes.
constexpr size_t chunkSize = 64 * 1024;

// Carries an error's message from any depth of the helpers up to the one catch in unpack.
struct Failure
{
    juce::String why;
};

// Throwing lets nested helpers end the whole unpack without passing results back; unpack turns the
// Failure into a failed Result.
[[noreturn]] void fail (const juce::String& why) { throw Failure { why }; }

/** A descriptor of a file being written, closed when it goes. */
class OutputFile
{
public:
    explicit OutputFile (const juce::File& file)
    {
        // New, and not through a link: the folders below the unpack folder are ours, but a
        // name twice in one archive must not write one file over another.
        descriptor = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (descriptor < 0)
            fail (errno == EEXIST ? "The archive holds two entries of the name " + file.getFileName()
                                  : "Could not create " + file.getFullPathName());
    }

    ~OutputFile()
    {
        if (descriptor >= 0)
            ::close (descriptor);
    }

    // Loops because write may take fewer bytes than asked. A call interrupted before writing
    // (EINTR) is retried, while zero or any other error fails.
    void write (const unsigned char* data, size_t size)
    {
        while (size > 0)
        {
            const auto count = ::write (descriptor, data, size);
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                fail ("Could not write the unpacked files (the disk may be full)");
            data += count;
            size -= (size_t) count;
        }
    }

    // The descriptor is marked closed before close is called, so the destructor never closes it
    // again, even when close fails and throws. A close error can report data the disk did not
    // take.
    void close()
    {
        const auto closing = descriptor;
        descriptor = -1;
        if (::close (closing) != 0)
            fail ("Could not write the unpacked files (the disk may be full)");
    }

private:
    int descriptor = -1;
    JUCE_DECLARE_NON_COPYABLE (OutputFile)
};

/** Makes the folders of the components below the unpack folder, each a real folder. */
juce::File makeFolders (const juce::File& unpackFolder, const juce::StringArray& components, int count)
{
    auto folder = unpackFolder;
    for (int i = 0; i < count; ++i)
    {
        folder = folder.getChildFile (components[i]);
        const auto path = folder.getFullPathName();
        // A successful mkdir made a new folder. Otherwise EEXIST is accepted only when lstat,
        // which does not follow links, shows a real directory, so a file or a link in the way
        // fails. With components a, b, c and count 2 the result is unpackFolder/a/b.
        if (::mkdir (path.toRawUTF8(), 0755) == 0)
            continue;
        struct stat status
        {
        };
        if (errno != EEXIST || ::lstat (path.toRawUTF8(), &status) != 0 || ! S_ISDIR (status.st_mode))
            fail ("The archive holds an entry that is both a file and a folder: " + components.joinIntoString ("/"));
    }
    return folder;
}

/** Reads the next part of the entry's raw data; false at its end. */
bool readRaw (juce::FileInputStream& in, juce::int64& remaining, juce::HeapBlock<unsigned char>& buffer, size_t& size)
{
    if (remaining <= 0)
        return false;
    // At most chunkSize per call: with 100000 bytes left, the calls give 65536, then 34464, then
    // false. A short read fails rather than handing back part of a piece.
    const auto wanted = (int) juce::jmin ((juce::int64) chunkSize, remaining);
    if (in.read (buffer, wanted) != wanted)
        fail ("Could not read the archive");
    remaining -= wanted;
    size = (size_t) wanted;
    return true;
}

// Writes one entry's data to target, counting and checksumming as it goes, then checks the
// declared size and CRC before the close.
void unpackEntry (juce::FileInputStream& in, const ZipArchiveReader::Entry& entry, const juce::File& target)
{
    const auto name = entry.path.components.joinIntoString ("/");
    OutputFile out (target);
    // Every entry is read from the one shared stream, so each starts by seeking to its own data.
    if (! in.setPosition (entry.dataOffset))
        fail ("Could not read the archive");

    juce::HeapBlock<unsigned char> raw (chunkSize), unpacked (chunkSize);
    auto remaining = entry.compressedSize;
    juce::int64 written = 0;
    // crc32 with a null buffer gives the starting value of the checksum.
    auto crc = ::crc32 (0L, Z_NULL, 0);

    // Every piece of output passes through here. The size is checked before writing, so no byte
    // past the declared uncompressedSize ever reaches the disk.
    const auto take = [&] (const unsigned char* data, size_t size) {
        if (written + (juce::int64) size > entry.uncompressedSize)
            fail ("The archive's entry " + name + " holds more than its declared " + juce::String (entry.uncompressedSize) + " bytes");
        out.write (data, size);
        crc = ::crc32 (crc, data, (uInt) size);
        written += (juce::int64) size;
    };

    if (! entry.deflated)
    {
        size_t size = 0;
        while (readRaw (in, remaining, raw, size))
            take (raw, size);
    }
    else
    {
        z_stream stream {};
        // Negative window bits select raw deflate, without a zlib header or trailer.
        if (::inflateInit2 (&stream, -MAX_WBITS) != Z_OK)
            fail ("Could not unpack the archive");
        // Frees inflate's state on every way out of this block, including when fail throws.
        struct Ending
        {
            z_stream& stream;
            ~Ending() { ::inflateEnd (&stream); }
        } ending { stream };

        for (;;)
        {
            // New input is read only once inflate has used all it had. Running out of raw data
            // before Z_STREAM_END means the data end early.
            if (stream.avail_in == 0)
            {
                size_t size = 0;
                if (! readRaw (in, remaining, raw, size))
                    fail ("The archive's entry " + name + " is damaged (its data end early)");
                stream.next_in = raw;
                stream.avail_in = (uInt) size;
            }
            stream.next_out = unpacked;
            stream.avail_out = (uInt) chunkSize;
            const auto status = ::inflate (&stream, Z_NO_FLUSH);
            if (status != Z_OK && status != Z_STREAM_END)
                fail ("The archive's entry " + name + " is damaged");
            // The bytes produced this round are chunkSize minus the output space still free.
            take (unpacked, chunkSize - stream.avail_out);
            if (status == Z_STREAM_END)
                break;
        }
    }

    // Catches a stored entry whose compressed bytes ran out short, and a stream that ended early.
    if (written != entry.uncompressedSize)
        fail ("The archive's entry " + name + " holds less than its declared " + juce::String (entry.uncompressedSize) + " bytes");
    if ((juce::uint32) crc != entry.crc32)
        fail ("The archive's entry " + name + " is damaged (its CRC-32 differs)");
    // Closing here lets a close error fail the entry; when a check fails first, the destructor
    // closes the descriptor instead.
    out.close();
}
}

namespace ArchiveUnpacker
{
juce::Result unpack (const juce::File& archive, const juce::File& folder, const ZipArchiveReader::Limits& limits)
{
    ZipArchiveReader reader;
    if (const auto opened = reader.open (archive, limits); opened.failed())
        return opened;

    // statfs gives 0 when it cannot tell; the writes then find out.
    const auto free = archive.getParentDirectory().getBytesFreeOnVolume();
    if (free > 0 && reader.getTotalUncompressedSize() > free)
        return juce::Result::fail ("Not enough disk space to unpack the archive");

    // The link check also removes a link at the path, so that mkdir below can create the folder
    // new.
    if ((folder.exists() || folder.isSymbolicLink()) && ! folder.deleteRecursively())
        return juce::Result::fail ("Could not remove the previous unpack folder");
    // mkdir fails if anything is still at the path. Mode 0700 keeps the folder to its owner.
    if (::mkdir (folder.getFullPathName().toRawUTF8(), 0700) != 0)
        return juce::Result::fail ("Could not create the unpack folder");

    try
    {
        juce::FileInputStream in (archive);
        if (in.failedToOpen())
            fail ("Could not read the archive");
        // Entries are handled in the reader's order. A folder entry only makes folders; a file
        // entry makes every component but the last as folders, then the file.
        for (const auto& entry : reader.getEntries())
        {
            const auto& components = entry.path.components;
            if (entry.path.isFolder)
            {
                makeFolders (folder, components, components.size());
                continue;
            }
            makeFolders (folder, components, components.size() - 1);
            unpackEntry (in, entry, PathComponents::childOf (folder, components));
        }
    }
    catch (const Failure& failure)
    {
        // Removes everything written so far along with the folder itself.
        folder.deleteRecursively();
        return juce::Result::fail (failure.why);
    }
    return juce::Result::ok();
}
}
