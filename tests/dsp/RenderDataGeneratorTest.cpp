#include "renderdata/RenderDataGenerator.h"
#include "dsp/RenderDataBlock.h"
#include "renderdata/ReferenceDft.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using adsp::RenderDataBlock;
using adsp::RenderDataGenerator;
using Form = RenderDataGenerator::Form;

namespace
{

uint32_t u32At (const std::vector<uint8_t>& b, size_t offset)
{
    return uint32_t (b[offset]) | uint32_t (b[offset + 1]) << 8 | uint32_t (b[offset + 2]) << 16
        | uint32_t (b[offset + 3]) << 24;
}

} // namespace

TEST (RenderDataGenerator, EncoderBlocksCarryConsistentCountsInBothForms)
{
    const auto filters = RenderDataGenerator::makeNoiseEncoder (1, 64, 9, 3, 2);
    for (Form form : { Form::tagged, Form::typed })
    {
        SCOPED_TRACE (form == Form::tagged ? "tagged" : "typed");
        const auto bytes = RenderDataGenerator::makeEncoder (filters, 44100, form);
        RenderDataBlock block (bytes.data(), bytes.size());
        EXPECT_TRUE (RenderDataBlock::verifyChecksum (block));

        RenderDataBlock::Counts c;
        ASSERT_TRUE (block.readCounts (c));
        EXPECT_TRUE (RenderDataBlock::checkRenderable (c));
        EXPECT_EQ (c.frameSize, 64u);
        EXPECT_EQ (c.channels, 9u);
        EXPECT_EQ (c.headBins, 129u);
        EXPECT_EQ (c.headPartitions, 3u);
        EXPECT_EQ (c.inputs, 2u);
        EXPECT_EQ (c.tailBins, 257u); // D = 256 for a head span of 192
        EXPECT_EQ (c.tailEars, 2u);
        EXPECT_EQ (c.tailPartitions, 2u);
        EXPECT_EQ (c.payloadOffset + 8 * c.payloadValues, bytes.size());

        if (form == Form::tagged)
        {
            EXPECT_EQ (std::string (bytes.begin(), bytes.begin() + 3), "ENC");
            EXPECT_EQ (u32At (bytes, 12), 68u); // payload right after the encoder fields
            EXPECT_EQ (u32At (bytes, 24), 256u); // head FFT size, as real files carry it
            EXPECT_EQ (u32At (bytes, 40), 44100u);
        }

        // Spot-check values against the reference transform: head (input 1, partition 2,
        // channel 5) and tail (ear 1, partition 1).
        const adsp::ReferenceDft head (256), tail (512);
        const auto wantHead = head.transformToFloat (filters.head[1][2][5]);
        std::vector<float> got (wantHead.size());
        ASSERT_TRUE (block.copyValues (c, ((2 + 1 * 3) * 9 + 5) * uint64_t (129), 129, got.data()));
        EXPECT_EQ (got, wantHead);

        const auto wantTail = tail.transformToFloat (filters.tail[1][1]);
        got.resize (wantTail.size());
        ASSERT_TRUE (block.copyValues (c, 2 * 9 * 129 * 3 + 257 * uint64_t (1 + 1 * 2), 257, got.data()));
        EXPECT_EQ (got, wantTail);
    }
}

TEST (RenderDataGenerator, DecoderBlocksInBothForms)
{
    const auto filters = RenderDataGenerator::makeNoiseDecoder (2, 192, 16, 128);
    for (Form form : { Form::tagged, Form::typed })
    {
        const auto bytes = RenderDataGenerator::makeDecoder (filters, 48000, form);
        RenderDataBlock block (bytes.data(), bytes.size());
        EXPECT_TRUE (block.isDecoder());
        EXPECT_TRUE (RenderDataBlock::verifyChecksum (block));
        RenderDataBlock::Counts c;
        ASSERT_TRUE (block.readCounts (c));
        EXPECT_TRUE (RenderDataBlock::checkRenderable (c));
        EXPECT_EQ (c.frameSize, 192u);
        EXPECT_EQ (c.channels, 16u);
        EXPECT_EQ (c.headBins, 257u);
        EXPECT_EQ (c.ears, 2u);
        if (form == Form::tagged)
        {
            EXPECT_EQ (c.payloadOffset, 256u); // past the text area
            EXPECT_EQ (u32At (bytes, 24), 512u);
            EXPECT_EQ (u32At (bytes, 40), 48000u);
        }
        const auto want = adsp::ReferenceDft (512).transformToFloat (filters.decoder[1][15]);
        std::vector<float> got (want.size());
        ASSERT_TRUE (block.copyValues (c, (16 + 15) * uint64_t (257), 257, got.data()));
        EXPECT_EQ (got, want);
    }
}

TEST (RenderDataGenerator, WrittenFilesReadBackAndVerify)
{
    const std::string path = ::testing::TempDir() + "renderdata_roundtrip.bin";
    const auto bytes = RenderDataGenerator::makeEncoder (RenderDataGenerator::makeNoiseEncoder (4, 64, 4, 2, 1),
                                                         48000, Form::tagged);
    ASSERT_TRUE (RenderDataGenerator::writeFile (path, bytes));
    std::vector<uint8_t> back;
    ASSERT_TRUE (RenderDataGenerator::readFile (path, back));
    EXPECT_EQ (back, bytes);
    std::remove (path.c_str());

    bool ok = false;
    const auto report = RenderDataGenerator::describe (RenderDataBlock (back.data(), back.size()), ok);
    EXPECT_TRUE (ok);
    EXPECT_NE (report.find ("kind: tagged encoder (ENC)"), std::string::npos);
    EXPECT_NE (report.find ("checksum ok"), std::string::npos);
    EXPECT_NE (report.find ("head partitions: 2"), std::string::npos);

    back[back.size() / 2] ^= 0x10;
    RenderDataGenerator::describe (RenderDataBlock (back.data(), back.size()), ok);
    EXPECT_FALSE (ok);
}

TEST (RenderDataGenerator, RefusesInconsistentFilterShapes)
{
    auto filters = RenderDataGenerator::makeNoiseEncoder (5, 64, 4, 2, 1);
    filters.head[1].pop_back();
    EXPECT_THROW (RenderDataGenerator::makeEncoder (filters, 48000, Form::tagged), std::invalid_argument);

    auto three = RenderDataGenerator::makeNoiseEncoder (5, 64, 4, 2, 1);
    three.head.push_back (three.head[0]);
    EXPECT_NO_THROW (RenderDataGenerator::makeEncoder (three, 48000, Form::tagged));
    EXPECT_THROW (RenderDataGenerator::makeEncoder (three, 48000, Form::typed), std::invalid_argument);
}
