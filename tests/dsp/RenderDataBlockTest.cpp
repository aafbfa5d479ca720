/*
 * Exercises the render-data block reader on hand-built byte buffers. It covers the checksum, the
 * body length in the 12-byte header, kind recognition from the first four bytes, and count reading
 * for the tagged and typed forms. It also covers the renderer's count check, bounded value copies
 * and per-rate file names. The helpers write little-endian 32-bit words, and seal a buffer by
 * storing the body length at offset 4 and the body's checksum at offset 8. Each buffer is then
 * copied into an exactly sized heap array. Most damaged blocks are made by editing one field and
 * resealing, so that only that field is wrong.
 */
#include "dsp/RenderDataBlock.h"
#include "renderdata/RenderDataGenerator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

using adsp::RenderDataBlock;
using adsp::RenderDataGenerator;

namespace
{

// Bytes on the heap with no slack, so AddressSanitizer sees any read past the block's end.
class ExactBytes
{
public:
    // memcpy is skipped for an empty vector because its data() may be null, and passing null to
    // memcpy is undefined even with a size of zero.
    explicit ExactBytes (const std::vector<uint8_t>& bytes) : size (bytes.size()), data (new uint8_t[bytes.size()])
    {
        if (! bytes.empty())
            std::memcpy (data.get(), bytes.data(), bytes.size());
    }
    RenderDataBlock block() const { return RenderDataBlock (data.get(), size); }

private:
    size_t size;
    std::unique_ptr<uint8_t[]> data;
};

// Writes the value low byte first and zero-extends the buffer if it is too short. For example,
// 0x01020304 at offset 4 becomes the bytes 04 03 02 01 at offsets 4 to 7.
void putU32 (std::vector<uint8_t>& b, size_t offset, uint32_t value)
{
    if (b.size() < offset + 4)
        b.resize (offset + 4, 0);
    for (int i = 0; i < 4; ++i)
        b[offset + size_t (i)] = uint8_t (value >> (8 * i));
}

// Sets the body length to the real one and stores a matching checksum.
void seal (std::vector<uint8_t>& b)
{
    // The body is everything after the 12 header bytes, so a 52-byte buffer gets a stored length
    // of 40.
    putU32 (b, 4, uint32_t (b.size() - 12));
    // Only bytes from offset 12 onward are checksummed, so later edits to the length word leave
    // the stored checksum valid.
    putU32 (b, 8, RenderDataBlock::checksum (b.data() + 12, b.size() - 12));
}

// Type byte 2 and form byte 1 mark a typed decoder. The two counts go at offsets 12 and 16, and
// any remaining body bytes stay zero.
std::vector<uint8_t> typedDecoder (uint32_t a, uint32_t bins, size_t bodyLength)
{
    std::vector<uint8_t> b (12 + bodyLength, 0);
    b[0] = 2;
    b[1] = 1;
    putU32 (b, 12, a);
    putU32 (b, 16, bins);
    seal (b);
    return b;
}

std::vector<uint8_t> smallEncoder (RenderDataGenerator::Form form)
{
    return RenderDataGenerator::makeEncoder (RenderDataGenerator::makeNoiseEncoder (3, 64, 4, 2, 1), 48000, form);
}

} // namespace

TEST (RenderDataBlock, ChecksumIsComplementOfCommonCrc32)
{
    // The empty input gives all ones, which is the complement of the CRC-32 of no bytes (zero).
    EXPECT_EQ (RenderDataBlock::checksum ("abc", 3), 0xCADBBE3Du);
    EXPECT_EQ (RenderDataBlock::checksum ("", 0), 0xFFFFFFFFu);
    // The common CRC-32 of "123456789" is 0xCBF43926.
    EXPECT_EQ (RenderDataBlock::checksum ("123456789", 9), ~0xCBF43926u);
}

TEST (RenderDataBlock, BodyLengthBeyondTheBlockFailsWithoutOverRead)
{
    // A sealed 40-byte body, then body lengths that overstate it; the last two wrap a 32-bit
    // 12 + L to 0 and 3.
    std::vector<uint8_t> base (52, 0x5A);
    base[0] = 'E';
    base[1] = 'N';
    base[2] = 'C';
    seal (base);
    // The unmodified block verifies first, so each failure in the loop below comes from the
    // altered length alone.
    ASSERT_TRUE (RenderDataBlock::verifyChecksum (ExactBytes (base).block()));

    // 41 overstates the real 40-byte body by a single byte; the larger values check that the
    // length arithmetic does not wrap into acceptance.
    for (uint32_t length : { 41u, 1000u, 0x7FFFFFFFu, 0xFFFFFFF4u, 0xFFFFFFFFu })
    {
        SCOPED_TRACE (length);
        auto bytes = base;
        putU32 (bytes, 4, length);
        ExactBytes exact (bytes);
        // hasCompleteBody, verifyChecksum and readCounts must each refuse on their own, without
        // relying on one another.
        EXPECT_FALSE (exact.block().hasCompleteBody());
        EXPECT_FALSE (RenderDataBlock::verifyChecksum (exact.block()));
        RenderDataBlock::Counts counts;
        EXPECT_FALSE (exact.block().readCounts (counts));
    }

    // Shorter than a header.
    for (size_t size : { size_t (0), size_t (4), size_t (11) })
    {
        // Sizes 0, 4 and 11 are all shorter than the 12-byte header, so there is no length or
        // checksum word to read.
        std::vector<uint8_t> tiny (size, 0);
        ExactBytes exact (tiny);
        EXPECT_FALSE (RenderDataBlock::verifyChecksum (exact.block()));
        EXPECT_EQ (exact.block().kind(), RenderDataBlock::Kind::unknown);
    }
    // A default-constructed block, with no bytes at all, must fail as well.
    EXPECT_FALSE (RenderDataBlock::verifyChecksum (RenderDataBlock()));
}

TEST (RenderDataBlock, TypedCountsWhoseProductOverflowsAreRefused)
{
    // Each row's required length wraps (in 32 or 64 bits) to a small value that a body of 24
    // bytes would match.
    struct Row
    {
        // The six counts fill offsets 12 to 35, so the 36-byte buffer below has a 24-byte body.
        uint32_t c[6];
    };
    const Row rows[] = {
        { { 0x10000u, 0x10000u, 0x10000u, 2, 0, 0 } }, // 2^49 values: 32-bit wrap
        { { 0x80000000u, 0x80000000u, 0x80000000u, 2, 0, 0 } }, // 2^94: 64-bit wrap
        { { 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu } },
        { { 1, 66, 0, 0x20000000u, 0x20000000u, 0x20000000u } },
    };
    for (const auto& row : rows)
    {
        std::vector<uint8_t> bytes (36, 0);
        // Type byte 1 and form byte 1 make this a typed encoder, which the kind check confirms
        // before the counts are refused.
        bytes[0] = 1;
        bytes[1] = 1;
        for (int i = 0; i < 6; ++i)
            putU32 (bytes, 12 + 4 * size_t (i), row.c[i]);
        seal (bytes);
        ExactBytes exact (bytes);
        RenderDataBlock::Counts counts;
        EXPECT_EQ (exact.block().kind(), RenderDataBlock::Kind::typedEncoder);
        EXPECT_FALSE (exact.block().readCounts (counts));
    }

    // Type 2 likewise: 16 * a * b = 2^36 wraps to 0 in 32 bits.
    ExactBytes huge (typedDecoder (0x40000u, 0x4000u, 8));
    RenderDataBlock::Counts counts;
    EXPECT_FALSE (huge.block().readCounts (counts));
}

TEST (RenderDataBlock, TypedDecoderNeedsItsExactBodyLength)
{
    struct Row
    {
        size_t length;
        bool accepted;
    };
    // With 2 channels and 3 bins, 2 ears give 12 values of 8 bytes each, which is 96 bytes. Adding
    // the 8 bytes of counts gives 104. Lengths 96 and 112 are each one value off.
    for (const auto& row : { Row { 104, true }, Row { 96, false }, Row { 112, false } })
    {
        SCOPED_TRACE (row.length);
        ExactBytes exact (typedDecoder (2, 3, row.length));
        RenderDataBlock::Counts counts;
        EXPECT_TRUE (RenderDataBlock::verifyChecksum (exact.block()));
        EXPECT_EQ (exact.block().readCounts (counts), row.accepted);
        if (row.accepted)
        {
            EXPECT_EQ (counts.channels, 2u);
            EXPECT_EQ (counts.headBins, 3u);
            EXPECT_EQ (counts.ears, 2u);
            EXPECT_EQ (counts.payloadValues, 12u);
            // Three bins imply no frame size the renderer could run.
            EXPECT_FALSE (RenderDataBlock::checkRenderable (counts));
        }
    }
}

TEST (RenderDataBlock, FlippedPayloadByteFailsTheChecksum)
{
    for (auto form : { RenderDataGenerator::Form::tagged, RenderDataGenerator::Form::typed })
    {
        auto bytes = smallEncoder (form);
        ASSERT_TRUE (RenderDataBlock::verifyChecksum (RenderDataBlock (bytes.data(), bytes.size())));
        // The flipped byte is the first body byte, a byte in the middle and the last byte of the
        // block.
        for (size_t offset : { size_t (12), size_t (100), bytes.size() - 1 })
        {
            auto damaged = bytes;
            damaged[offset] ^= 0x01;
            EXPECT_FALSE (RenderDataBlock::verifyChecksum (RenderDataBlock (damaged.data(), damaged.size())));
        }
        auto badStored = bytes;
        // Here the body is intact and only the high bit of the stored checksum's first byte
        // changes.
        badStored[8] ^= 0x80;
        EXPECT_FALSE (RenderDataBlock::verifyChecksum (RenderDataBlock (badStored.data(), badStored.size())));
    }
}

TEST (RenderDataBlock, RecognisesOnlyKnownTagsTypesAndVersion)
{
    struct Row
    {
        uint8_t head[4];
        RenderDataBlock::Kind kind;
    };
    const Row rows[] = {
        { { 'E', 'N', 'C', 7 }, RenderDataBlock::Kind::taggedEncoder }, // tag version unchecked
        { { 'D', 'E', 'C', 0 }, RenderDataBlock::Kind::taggedDecoder },
        { { 1, 1, 9, 9 }, RenderDataBlock::Kind::typedEncoder },
        { { 2, 1, 0, 0 }, RenderDataBlock::Kind::typedDecoder },
        { { 'E', 'N', 'X', 1 }, RenderDataBlock::Kind::unknown },
        { { 'e', 'n', 'c', 1 }, RenderDataBlock::Kind::unknown },
        { { 3, 1, 0, 0 }, RenderDataBlock::Kind::unknown },
        { { 0, 1, 0, 0 }, RenderDataBlock::Kind::unknown },
        { { 1, 2, 0, 0 }, RenderDataBlock::Kind::unknown },
        { { 2, 0, 0, 0 }, RenderDataBlock::Kind::unknown },
    };
    for (const auto& row : rows)
    {
        std::vector<uint8_t> bytes (64, 0);
        std::memcpy (bytes.data(), row.head, 4);
        // Sealing keeps the length and checksum valid, so only the four head bytes decide the
        // kind.
        seal (bytes);
        RenderDataBlock block (bytes.data(), bytes.size());
        EXPECT_EQ (block.kind(), row.kind);
        // An unrecognised kind must also make readCounts fail.
        if (row.kind == RenderDataBlock::Kind::unknown)
        {
            RenderDataBlock::Counts counts;
            EXPECT_FALSE (block.readCounts (counts));
        }
    }
}

TEST (RenderDataBlock, TaggedCountsAreBoundedAgainstTheBody)
{
    const auto good = smallEncoder (RenderDataGenerator::Form::tagged);
    {
        RenderDataBlock::Counts counts;
        RenderDataBlock block (good.data(), good.size());
        ASSERT_TRUE (block.readCounts (counts));
        EXPECT_TRUE (RenderDataBlock::checkRenderable (counts));
        // The generated tagged encoder puts its payload at byte 80, above the 60 used as "inside
        // the header" below.
        EXPECT_EQ (counts.payloadOffset, 80u);
    }

    struct Row
    {
        const char* what;
        size_t offset;
        uint32_t value;
    };
    const Row rows[] = {
        { "payload offset inside the header", 12, 60 },
        { "payload offset past the body", 12, 0xFFFFFFF0u },
        { "payload offset one value too far", 12, 76 },
        { "channels overflow", 44, 0xFFFFFFFFu },
        { "channels beyond payload", 44, 5 },
        { "bins overflow", 48, 0xFFFFFFFFu },
        { "head partitions huge", 52, 0x7FFFFFFFu },
        { "inputs huge", 56, 0xFFFFFFFFu },
        { "tail bins huge", 64, 0xFFFFFFFFu },
        { "tail partitions huge", 68, 0xFFFFFFFFu },
        { "tail ears huge", 76, 0xFFFFFFFFu },
        { "frame size huge", 20, 0xFFFFFFFFu },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        auto bytes = good;
        putU32 (bytes, row.offset, row.value);
        // Resealing makes the checksum pass, as the next expectation asserts, so readCounts alone
        // must do the refusing.
        seal (bytes);
        ExactBytes exact (bytes);
        RenderDataBlock::Counts counts;
        EXPECT_TRUE (RenderDataBlock::verifyChecksum (exact.block()));
        EXPECT_FALSE (exact.block().readCounts (counts));
    }

    // Truncated payload: the body length still matches the (shorter) block.
    auto truncated = good;
    // Dropping 8 bytes removes exactly one value. seal then rewrites the body length, so the
    // header agrees with the shorter block and only the payload bound can catch it.
    truncated.resize (good.size() - 8);
    seal (truncated);
    RenderDataBlock::Counts counts;
    EXPECT_FALSE (ExactBytes (truncated).block().readCounts (counts));
}

TEST (RenderDataBlock, RenderableCountsRefuseWhatTheConvolversCannotRun)
{
    const auto good = smallEncoder (RenderDataGenerator::Form::tagged);
    struct Row
    {
        const char* what;
        size_t offset;
        uint32_t value;
    };
    // Head bins must equal the frame size plus 65, which is 129 for a frame of 64 as the generator
    // test shows; 128 is one short.
    const Row rows[] = {
        { "frame size 0", 20, 0 },
        { "frame size not making a power of two", 20, 100 },
        { "one head partition", 52, 1 },
        { "no tail partition", 68, 0 },
        { "one input", 56, 1 },
        { "head bins not b + 65", 48, 128 },
        { "tail bins not D + 1", 64, 257 },
        { "one tail ear", 76, 1 },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        auto bytes = good;
        putU32 (bytes, row.offset, row.value);
        seal (bytes);
        ExactBytes exact (bytes);
        RenderDataBlock::Counts counts;
        // Shrinking a count leaves the payload inside the body, so the form itself may pass:
        // the renderer's check must refuse it then.
        const bool refused = ! exact.block().readCounts (counts) || ! RenderDataBlock::checkRenderable (counts);
        EXPECT_TRUE (refused);
    }
}

TEST (RenderDataBlock, CopyValuesStaysInsideThePayload)
{
    const auto bytes = smallEncoder (RenderDataGenerator::Form::typed);
    ExactBytes exact (bytes);
    RenderDataBlock::Counts counts;
    ASSERT_TRUE (exact.block().readCounts (counts));
    std::vector<float> out (4, -1.0f);
    // The output buffer of 4 floats holds two values. Starting two values before the end fits
    // exactly, while starting one value later runs one past the end.
    EXPECT_TRUE (exact.block().copyValues (counts, counts.payloadValues - 2, 2, out.data()));
    EXPECT_FALSE (exact.block().copyValues (counts, counts.payloadValues - 1, 2, out.data()));
    // A start or count of ~0 checks that start + count cannot overflow past the payload bound.
    EXPECT_FALSE (exact.block().copyValues (counts, ~uint64_t (0), 2, out.data()));
    EXPECT_FALSE (exact.block().copyValues (counts, 1, ~uint64_t (0), out.data()));
}

TEST (RenderDataBlock, FileNamesPerRate)
{
    // Only 44100 and 48000 give a name here. An empty base name still gets the rate suffix, and
    // 96000 gives an empty result.
    EXPECT_EQ (RenderDataBlock::fileNameForRate ("", 44100), "_44100.bin");
    EXPECT_EQ (RenderDataBlock::fileNameForRate ("", 48000), "_48000.bin");
    EXPECT_EQ (RenderDataBlock::fileNameForRate ("Studio A", 48000), "Studio A_48000.bin");
    EXPECT_EQ (RenderDataBlock::fileNameForRate ("x", 96000), "");
}
