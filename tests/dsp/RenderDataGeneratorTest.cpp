/*
 * Checks the generator that turns filter sets into encoder and decoder blocks. Both tagged and
 * typed forms must give counts the block reader accepts and the renderer can run, and spectra
 * equal to a reference DFT of the filters. Written files must read back and be described, and
 * inconsistent filter shapes must throw. Plane-wave and identity filters must behave as their
 * simple math predicts. The last test drives the full SpatialAudioRender engine in host blocks of
 * several sizes and compares the output sample by sample.
 */
#include "renderdata/RenderDataGenerator.h"
#include "dsp/RenderDataBlock.h"
#include "dsp/SpatialAudioRender.h"
#include "renderdata/ReferenceDft.h"
#include "renderdata/SphericalHarmonics.h"
#include "support/SeededNoise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using adsp::RenderDataBlock;
using adsp::RenderDataGenerator;
using Form = RenderDataGenerator::Form;

namespace
{

// Reads a little-endian word. For example, the bytes 44 AC 00 00 give 0xAC44 = 44100.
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
        // The head uses a 256-point transform (see the stored FFT size below), which gives 256 / 2
        // + 1 = 129 bins; the 512-point tail gives 257.
        EXPECT_EQ (c.headBins, 129u);
        EXPECT_EQ (c.headPartitions, 3u);
        EXPECT_EQ (c.inputs, 2u);
        EXPECT_EQ (c.tailBins, 257u); // D = 256 for a head span of 192
        EXPECT_EQ (c.tailEars, 2u);
        EXPECT_EQ (c.tailPartitions, 2u);
        // The payload runs exactly to the end of the block, at 8 bytes (two floats) per value.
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
        // Head values are ordered by input, then partition, then channel, then bin. Input 1,
        // partition 2, channel 5 starts at ((2 + 3) * 9 + 5) * 129 = 6450.
        ASSERT_TRUE (block.copyValues (c, ((2 + 1 * 3) * 9 + 5) * uint64_t (129), 129, got.data()));
        // The comparison is exact, so the generator's stored spectra must match the reference
        // transform's float output bit for bit.
        EXPECT_EQ (got, wantHead);

        const auto wantTail = tail.transformToFloat (filters.tail[1][1]);
        got.resize (wantTail.size());
        // The tail starts after 2 × 9 × 129 × 3 = 6966 head values, in blocks of 257. Ear 1,
        // partition 1 is block 1 + 1 * 2 = 3, so it starts at 6966 + 771 = 7737.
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
        // Decoder values are ordered by ear, then channel. Ear 1, channel 15 is block 16 + 15 =
        // 31, times 257 bins.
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
    // The file is removed right after reading, and the remaining checks use the bytes held in
    // memory.
    std::remove (path.c_str());

    bool ok = false;
    const auto report = RenderDataGenerator::describe (RenderDataBlock (back.data(), back.size()), ok);
    EXPECT_TRUE (ok);
    EXPECT_NE (report.find ("kind: tagged encoder (ENC)"), std::string::npos);
    EXPECT_NE (report.find ("checksum ok"), std::string::npos);
    EXPECT_NE (report.find ("head partitions: 2"), std::string::npos);

    // Flipping one bit in the middle of the block must turn ok false; the report text is not
    // examined.
    back[back.size() / 2] ^= 0x10;
    RenderDataGenerator::describe (RenderDataBlock (back.data(), back.size()), ok);
    EXPECT_FALSE (ok);
}

TEST (RenderDataGenerator, RefusesInconsistentFilterShapes)
{
    auto filters = RenderDataGenerator::makeNoiseEncoder (5, 64, 4, 2, 1);
    // Removing input 1's last partition leaves the inputs with unequal partition counts.
    filters.head[1].pop_back();
    EXPECT_THROW (RenderDataGenerator::makeEncoder (filters, 48000, Form::tagged), std::invalid_argument);

    auto three = RenderDataGenerator::makeNoiseEncoder (5, 64, 4, 2, 1);
    // A third input with the same shape is accepted in the tagged form but must throw in the typed
    // form.
    three.head.push_back (three.head[0]);
    EXPECT_NO_THROW (RenderDataGenerator::makeEncoder (three, 48000, Form::tagged));
    EXPECT_THROW (RenderDataGenerator::makeEncoder (three, 48000, Form::typed), std::invalid_argument);
}

TEST (RenderDataGenerator, PlaneWaveEncoderHoldsEachInputsHarmonicsAsAnImpulse)
{
    struct Case
    {
        double left, right;
        uint32_t channels;
    };
    // 16, 9 and 36 channels are the full sets for orders 3, 2 and 5.
    for (const Case& k : { Case { 30.0, -30.0, 16 }, Case { 90.0, 200.0, 9 }, Case { -135.0, 0.0, 36 } })
    {
        SCOPED_TRACE (k.channels);
        const double azimuths[2] = { k.left, k.right };
        const auto bytes = RenderDataGenerator::makeEncoder (
            RenderDataGenerator::makePlaneWaveEncoder (64, k.channels, 3, 2, azimuths), 48000, Form::tagged);
        RenderDataBlock block (bytes.data(), bytes.size());
        RenderDataBlock::Counts c;
        ASSERT_TRUE (block.readCounts (c));
        ASSERT_TRUE (RenderDataBlock::checkRenderable (c));
        EXPECT_EQ (c.frameSize, 64u);

        // A unit impulse at tap 0 has the flat spectrum Y_n in every bin; the other head
        // partitions and the tail are silent.
        std::vector<float> all (2 * size_t (c.payloadValues));
        ASSERT_TRUE (block.copyValues (c, 0, c.payloadValues, all.data()));
        const size_t channelValues = c.headBins;
        for (uint32_t input = 0; input < 2; ++input)
        {
            // The order is recovered from the channel count: for example, sqrt(16) − 1 = 3.
            const auto y = adsp::SphericalHarmonics::evaluate (uint32_t (std::sqrt (k.channels)) - 1, azimuths[input], 0.0);
            for (uint32_t j = 0; j < 3; ++j)
                for (uint32_t n = 0; n < k.channels; ++n)
                    for (uint32_t bin = 0; bin < c.headBins; ++bin)
                    {
                        // This uses the same input, partition, channel and bin ordering as the
                        // head values above, doubled for re/im pairs.
                        const size_t at = 2 * (((size_t (input) * 3 + j) * k.channels + n) * channelValues + bin);
                        // Only partition 0 carries the harmonic, as an exact real value; every
                        // imaginary part is exactly zero.
                        ASSERT_EQ (all[at], j == 0 ? float (y[n]) : 0.0f) << input << "/" << j << "/" << n << "/" << bin;
                        ASSERT_EQ (all[at + 1], 0.0f);
                    }
        }
        // The tail begins after 2 inputs × 3 partitions × channels × headBins values, counted in
        // floats.
        const size_t tailStart = 2 * size_t (2) * 3 * k.channels * c.headBins;
        EXPECT_TRUE (std::all_of (all.begin() + std::ptrdiff_t (tailStart), all.end(), [] (float v) { return v == 0.0f; }));
    }

    const double azimuths[2] = { 0.0, 0.0 };
    // Ten channels is not a square count, so no order fits and construction must throw.
    EXPECT_THROW (RenderDataGenerator::makePlaneWaveEncoder (64, 10, 2, 1, azimuths), std::invalid_argument);
}

TEST (RenderDataGenerator, IdentityPairRendersBothInputsDelayedByOneFrame)
{
    // Each ear gets the sum of both inputs, b samples late and otherwise untouched, whatever
    // the host block and the block form; the engine starts at the system's frame of 192.
    testsupport::NoiseSource noise (3);
    const auto left = noise.take (2000, 0.5f);
    // Zeroing two of every three right samples makes the inputs differ, so a swapped or dropped
    // input would show in the sum.
    auto right = noise.take (2000, 0.5f);
    for (size_t i = 0; i < right.size(); ++i)
        if (i % 3 != 0)
            right[i] = 0.0f;

    for (Form form : { Form::tagged, Form::typed })
        for (uint32_t hostBlock : { 64u, 37u, 500u })
        {
            SCOPED_TRACE (std::to_string (hostBlock) + (form == Form::tagged ? " tagged" : " typed"));
            const auto encoder = RenderDataGenerator::makeEncoder (RenderDataGenerator::makeIdentityEncoder (64, 16, 2, 1), 44100, form);
            const auto decoder = RenderDataGenerator::makeDecoder (RenderDataGenerator::makeIdentityDecoder (64, 16), 44100, form);
            // A fresh engine per case keeps state from one host block size out of the next.
            adsp::SpatialAudioRender engine (3, 192, 2);
            ASSERT_TRUE (engine.loadRenderData (RenderDataBlock (encoder.data(), encoder.size()),
                                                RenderDataBlock (decoder.data(), decoder.size())));
            // The latency follows the loaded frame of 64, not the 192 the engine was constructed
            // with.
            ASSERT_EQ (engine.latency(), 64u);

            std::vector<float> outL (left.size()), outR (left.size());
            for (size_t start = 0; start < left.size(); start += hostBlock)
            {
                // The last block is shorter. With a block of 37, 54 full blocks cover 1998 samples
                // and leave 2; with a block of 64, the last block is 16.
                const auto n = uint32_t (std::min<size_t> (hostBlock, left.size() - start));
                const float* in[2] = { left.data() + start, right.data() + start };
                float* out[2] = { outL.data() + start, outR.data() + start };
                engine.process (in, out, 2, n);
            }
            for (size_t i = 0; i < left.size(); ++i)
            {
                // The first 64 output samples must be silent, and after that each ear carries the
                // input sum shifted by 64.
                const float want = i < 64 ? 0.0f : left[i - 64] + right[i - 64];
                ASSERT_NEAR (outL[i], want, 2e-6f) << i;
                ASSERT_NEAR (outR[i], want, 2e-6f) << i;
            }
        }
}
