#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

/** Sound PNG pictures of any size at little cost, for tests that need what decoding a large
    picture would cost: one grey level, eight bits a pixel, each row compressed as it is made,
    so an 8192 x 8192 picture takes some 300 KB on disk and nothing near its pixels in memory.
    Thread contract: stateless; any thread. */
namespace testsupport
{
/** The four bytes of a PNG length, dimension or CRC. */
inline std::string bigEndian (juce::uint32 value)
{
    return std::string { (char) (value >> 24), (char) (value >> 16), (char) (value >> 8), (char) value };
}

/** A PNG chunk of the given type (four characters) and data: its length, type, data and CRC. */
inline std::string pngChunk (const char* type, const std::string& data)
{
    const auto typed = std::string (type, 4) + data;
    juce::uint32 crc = 0xffffffffu;
    for (const auto byte : typed)
    {
        crc ^= (juce::uint8) byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return bigEndian ((juce::uint32) data.size()) + typed + bigEndian (~crc);
}

inline std::string plainPng (int width, int height, juce::uint8 grey = 0x80)
{
    std::string png ("\x89PNG\r\n\x1a\n", 8);
    const auto chunk = [&png] (const char* type, const std::string& data) { png += pngChunk (type, data); };

    chunk ("IHDR", bigEndian ((juce::uint32) width) + bigEndian ((juce::uint32) height) + std::string ("\x08\x00\x00\x00\x00", 5));
    juce::MemoryOutputStream compressed;
    {
        juce::GZIPCompressorOutputStream zlib (compressed, 1); // the zlib wrapper PNG wants; fast, and runs of one byte shrink anyway
        std::vector<char> row ((size_t) width + 1, (char) grey);
        row[0] = 0; // no filter
        for (int y = 0; y < height; ++y)
            zlib.write (row.data(), row.size());
        zlib.flush();
    }
    chunk ("IDAT", std::string (static_cast<const char*> (compressed.getData()), compressed.getDataSize()));
    chunk ("IEND", {});
    return png;
}
} // namespace testsupport
