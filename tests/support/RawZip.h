#pragma once

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

/** Zip archives written byte by byte, for tests that need what no well-behaved writer makes:
    names that are not UTF-8, lying sizes and checksums, flags, links, entries that share their
    bytes. Plain C++ on zlib. Thread contract: stateless helpers; any thread. */
namespace testsupport
{
struct RawZipEntry
{
    RawZipEntry (std::string entryName, std::string entryData, bool deflateData = false)
        : name (std::move (entryName)), data (std::move (entryData)), deflate (deflateData)
    {
    }

    std::string name; ///< the raw bytes stored as the name
    std::string data; ///< the unpacked bytes
    bool deflate = false;
    std::optional<uint32_t> crc; ///< stored CRC-32; the data's when unset
    std::optional<uint32_t> declaredSize; ///< stored unpacked size; the data's when unset
    uint16_t flags = 0;
    std::optional<uint16_t> method; ///< 8 when deflate, else 0, when unset
    uint32_t unixMode = 0100644; ///< a folder is 040755, a link 0120777
    /** The directory entry points at an earlier entry's local header (and data) instead of
        bytes of its own. */
    int sharesBytesOf = -1;
};

/** Raw deflate data of the bytes (no zlib or gzip wrapper), as zip entries hold them. */
inline std::string deflated (const std::string& data, int level = 9)
{
    z_stream stream {};
    if (deflateInit2 (&stream, level, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error ("deflateInit2");
    std::string out (deflateBound (&stream, (uLong) data.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*> (const_cast<char*> (data.data()));
    stream.avail_in = (uInt) data.size();
    stream.next_out = reinterpret_cast<Bytef*> (&out[0]);
    stream.avail_out = (uInt) out.size();
    const auto status = deflate (&stream, Z_FINISH);
    out.resize (stream.total_out);
    deflateEnd (&stream);
    if (status != Z_STREAM_END)
        throw std::runtime_error ("deflate");
    return out;
}

inline uint32_t crcOf (const std::string& data)
{
    return (uint32_t) crc32 (crc32 (0L, Z_NULL, 0), reinterpret_cast<const Bytef*> (data.data()), (uInt) data.size());
}

inline std::string rawZip (const std::vector<RawZipEntry>& entries)
{
    const auto u16 = [] (std::string& out, uint32_t v) {
        out += (char) (v & 0xff);
        out += (char) ((v >> 8) & 0xff);
    };
    const auto u32 = [&u16] (std::string& out, uint32_t v) {
        u16 (out, v & 0xffff);
        u16 (out, v >> 16);
    };

    std::string archive, directory;
    std::vector<uint32_t> offsets;
    for (const auto& entry : entries)
    {
        const auto stored = entry.deflate ? deflated (entry.data) : entry.data;
        const uint16_t method = entry.method.value_or (entry.deflate ? 8 : 0);
        const auto crc = entry.crc.value_or (crcOf (entry.data));
        const auto size = entry.declaredSize.value_or ((uint32_t) entry.data.size());

        uint32_t offset = (uint32_t) archive.size();
        if (entry.sharesBytesOf >= 0)
        {
            offset = offsets.at ((size_t) entry.sharesBytesOf);
        }
        else
        {
            u32 (archive, 0x04034b50);
            u16 (archive, 20);
            u16 (archive, entry.flags);
            u16 (archive, method);
            u16 (archive, 0);
            u16 (archive, 0x21);
            u32 (archive, crc);
            u32 (archive, (uint32_t) stored.size());
            u32 (archive, size);
            u16 (archive, (uint32_t) entry.name.size());
            u16 (archive, 0);
            archive += entry.name;
            archive += stored;
        }
        offsets.push_back (offset);

        u32 (directory, 0x02014b50);
        u16 (directory, 0x0314); // made on Unix
        u16 (directory, 20);
        u16 (directory, entry.flags);
        u16 (directory, method);
        u16 (directory, 0);
        u16 (directory, 0x21);
        u32 (directory, crc);
        u32 (directory, (uint32_t) stored.size());
        u32 (directory, size);
        u16 (directory, (uint32_t) entry.name.size());
        u16 (directory, 0);
        u16 (directory, 0);
        u16 (directory, 0);
        u16 (directory, 0);
        u32 (directory, entry.unixMode << 16);
        u32 (directory, offset);
        directory += entry.name;
    }

    const auto directoryAt = (uint32_t) archive.size();
    archive += directory;
    u32 (archive, 0x06054b50);
    u16 (archive, 0);
    u16 (archive, 0);
    u16 (archive, (uint32_t) entries.size());
    u16 (archive, (uint32_t) entries.size());
    u32 (archive, (uint32_t) directory.size());
    u32 (archive, directoryAt);
    u16 (archive, 0);
    return archive;
}
} // namespace testsupport
