#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

/** Progressive JPEGs of a flat grey picture with as many scans as a test needs, written byte by
    byte (no encoder runs, so any size costs next to nothing to make). Their first scan holds
    the picture's DC values, one bit a block; every further scan refines one AC coefficient of
    every block and holds only runs of empty blocks, some bytes each: 8192 x 8192 pixels in 497
    scans make 180 KB, and a decoder still passes over all million blocks once a scan. A sound
    file for libjpeg whatever the size (at most 65535 x 65535) and the scan count (1 to 883).
    Thread contract: stateless; any thread. */
namespace testsupport
{
namespace progressivejpeg
{
    /** Bits into bytes as a JPEG's coded data holds them: most significant first, a 0 after
        every 0xff, the last byte filled with ones. */
    class CodedBits
    {
    public:
        void put (std::uint32_t value, int count)
        {
            for (int i = count - 1; i >= 0; --i)
            {
                pending = (pending << 1) | ((value >> i) & 1u);
                if (++pendingCount == 8)
                    flushByte();
            }
        }

        std::string finish()
        {
            if (pendingCount > 0)
                put ((1u << (8 - pendingCount)) - 1, 8 - pendingCount);
            return bytes;
        }

    private:
        void flushByte()
        {
            bytes += (char) pending;
            if (pending == 0xff)
                bytes += '\0';
            pending = 0;
            pendingCount = 0;
        }

        std::string bytes;
        std::uint32_t pending = 0;
        int pendingCount = 0;
    };

    inline std::string segment (int marker, const std::string& payload)
    {
        const auto length = payload.size() + 2;
        return std::string { '\xff', (char) marker, (char) (length >> 8), (char) (length & 0xff) } + payload;
    }

    inline std::string bytes (std::initializer_list<int> values)
    {
        std::string text;
        for (int value : values)
            text += (char) value;
        return text;
    }
} // namespace progressivejpeg

inline std::string progressiveGreyJpeg (int width, int height, int scans)
{
    using namespace progressivejpeg;
    std::string file ("\xff\xd8", 2);
    file += segment (0xdb, std::string (1, '\0') + std::string (64, '\1')); // quantisation table 0, all ones
    file += segment (0xc2, bytes ({ 8, height >> 8, height & 0xff, width >> 8, width & 0xff, 1, 1, 0x11, 0 }));

    // DC table 0: the difference 0 as the code "0". AC table 0: runs of empty blocks (EOB0 to
    // EOB14), EOB14 as "0" and the others as codes of 2 to 15 bits.
    std::string dcTable = bytes ({ 0x00, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 });
    file += segment (0xc4, dcTable);
    std::string acTable = bytes ({ 0x10 });
    for (int length = 1; length <= 16; ++length)
        acTable += (char) (length <= 15 ? 1 : 0);
    acTable += (char) 0xe0;
    for (int run = 0; run < 14; ++run)
        acTable += (char) (run << 4);
    file += segment (0xc4, acTable);

    const long long blocks = (long long) ((width + 7) / 8) * ((height + 7) / 8);
    // The codes as assigned: one code of each length, EOB14 first.
    const auto eobCode = [] (int run, std::uint32_t& code, int& length) {
        length = run == 14 ? 1 : run + 2;
        code = ((1u << length) - 2u); // "0", "10", "110", ...
    };

    file += segment (0xda, bytes ({ 1, 1, 0x00, 0, 0, 0x00 }));
    // One "0" a block, the last byte filled with ones.
    file += std::string ((size_t) (blocks / 8), '\0');
    if (blocks % 8 != 0)
        file += (char) ((1u << (8 - blocks % 8)) - 1);

    CodedBits emptyBlocks;
    for (long long left = blocks; left > 0;)
    {
        const auto run = (std::uint32_t) std::min<long long> (left, 32767);
        int bits = 0;
        while ((run >> (bits + 1)) != 0)
            ++bits;
        std::uint32_t code = 0;
        int length = 0;
        eobCode (bits, code, length);
        emptyBlocks.put (code, length);
        emptyBlocks.put (run - (1u << bits), bits);
        left -= run;
    }
    const auto emptyScan = emptyBlocks.finish();

    // Every AC coefficient in its own scans: a first one at some precision, then one
    // refinement per bit down to the last.
    for (int k = 1; k <= 63; ++k)
    {
        const int scansOfK = (scans - 1) / 63 + (k - 1 < (scans - 1) % 63 ? 1 : 0);
        if (scansOfK == 0)
            continue;
        const int firstLowBit = scansOfK - 1;
        file += segment (0xda, bytes ({ 1, 1, 0x00, k, k, firstLowBit })) + emptyScan;
        for (int bit = firstLowBit; bit > 0; --bit)
            file += segment (0xda, bytes ({ 1, 1, 0x00, k, k, (bit << 4) | (bit - 1) })) + emptyScan;
    }
    return file + std::string ("\xff\xd9", 2);
}
} // namespace testsupport
