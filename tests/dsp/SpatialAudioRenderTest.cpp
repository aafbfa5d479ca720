/*
 * Tests the spatial renderer by feeding noise in host blocks of various sizes and comparing its
 * output with references computed in the test. The references are direct double-precision
 * convolution with the generated filters, a pure frame delay, or a second engine in a known state.
 * The helpers build encoder and decoder blocks from generated filters, so each test sets frame
 * size, channel count, partition counts and block form. Other tests cover pass-through before and
 * after failed loads, and how loads rebuild or refuse convolvers. They also cover single-block
 * reloading, history clearing, mono and single-output calls, folded against unfolded rotation
 * across turns, and baseline against wide kernels.
 */
#include "dsp/SpatialAudioRender.h"
#include "dsp/CpuFeatures.h"
#include "dsp/RenderDataBlock.h"
#include "renderdata/RenderDataGenerator.h"
#include "support/RestoreKernelChoice.h"
#include "support/ErrorStatistics.h"
#include "support/SeededNoise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using adsp::RenderDataBlock;
using adsp::RenderDataGenerator;
using adsp::SpatialAudioRender;
using Form = RenderDataGenerator::Form;
using testsupport::seededNoise;

namespace
{

using Signal = std::vector<float>;

// Runs the engine over stereo input in host blocks of `block` samples.
std::vector<Signal> render (SpatialAudioRender& engine, const Signal& left, const Signal& right, uint32_t block)
{
    // The output matches the input length. The last host call is shorter when the length is not a
    // multiple of block: 1000 samples in blocks of 37 end with a call of 1 sample.
    std::vector<Signal> out (2, Signal (left.size()));
    for (size_t start = 0; start < left.size(); start += block)
    {
        const auto n = uint32_t (std::min<size_t> (block, left.size() - start));
        const float* in[2] = { left.data() + start, right.data() + start };
        float* o[2] = { out[0].data() + start, out[1].data() + start };
        engine.process (in, o, 2, n);
    }
    return out;
}

// Sums the convolution of a and b into target from offset, dropping anything past the end of
// target.
void addConvolution (std::vector<double>& target, const std::vector<float>& a, const std::vector<float>& b, size_t offset)
{
    for (size_t i = 0; i < a.size(); ++i)
        for (size_t j = 0; j < b.size(); ++j)
            if (offset + i + j < target.size())
                target[offset + i + j] += double (a[i]) * b[j];
}

// A pair of serialized blocks. enc and dec wrap each vector's data and size for the load calls.
struct Blocks
{
    std::vector<uint8_t> encoder, decoder;
    RenderDataBlock enc() const { return RenderDataBlock (encoder.data(), encoder.size()); }
    RenderDataBlock dec() const { return RenderDataBlock (decoder.data(), decoder.size()); }
};

Blocks makeBlocks (uint32_t b, uint32_t channels, uint32_t ph, uint32_t pt, Form form = Form::tagged,
                   uint32_t decoderChannels = 16, uint32_t seed = 1)
{
    // The encoder noise uses seed and the decoder uses seed + 1, with both blocks marked 48000 Hz.
    // The defaults give a tagged, 16-channel decoder.
    return { RenderDataGenerator::makeEncoder (RenderDataGenerator::makeNoiseEncoder (seed, b, channels, ph, pt), 48000, form),
             RenderDataGenerator::makeDecoder (RenderDataGenerator::makeNoiseDecoder (seed + 1, b, decoderChannels, 128),
                                               48000, form) };
}

// Encoder passing input 0 to sound-field channel 0 (head partition 0), decoder taking channel 0
// to both ears, no tail: the engine then only delays input 0.
Blocks makeDelayBlocks (uint32_t b)
{
    RenderDataGenerator::EncoderFilters e;
    e.frameSize = b;
    e.channels = 16;
    // Two inputs, two head partitions, 16 channels, one tap each. Two head partitions and one tail
    // partition are the smallest shape that loads, since the malformed-block test refuses one head
    // partition and no tail.
    e.head.assign (2, std::vector<std::vector<std::vector<float>>> (2, std::vector<std::vector<float>> (16, std::vector<float> (1, 0.0f))));
    e.head[0][0][0][0] = 1.0f;
    // One zero tap per ear, so the tail adds nothing.
    e.tail.assign (2, std::vector<std::vector<float>> (1, std::vector<float> (1, 0.0f)));
    RenderDataGenerator::DecoderFilters d;
    d.frameSize = b;
    d.channels = 16;
    d.decoder.assign (2, std::vector<std::vector<float>> (16, std::vector<float> (1, 0.0f)));
    d.decoder[0][0][0] = 1.0f;
    d.decoder[1][0][0] = 1.0f;
    return { RenderDataGenerator::makeEncoder (e, 48000, Form::tagged), RenderDataGenerator::makeDecoder (d, 48000, Form::tagged) };
}

size_t measuredDelay (const Signal& in, const Signal& out)
{
    // The lag with the largest correlation.
    size_t best = 0;
    double bestValue = -1.0;
    // Lags up to 599 are searched, which covers the frame sizes used. Because the comparison is
    // strict, ties keep the smallest lag.
    for (size_t lag = 0; lag < 600 && lag < in.size(); ++lag)
    {
        double c = 0.0;
        for (size_t t = lag; t < in.size(); ++t)
            c += double (in[t - lag]) * out[t];
        if (c > bestValue)
        {
            bestValue = c;
            best = lag;
        }
    }
    return best;
}

} // namespace

TEST (SpatialAudioRender, GoldenResponseOfGeneratedData)
{
    // r(i, e)[t] = sum_j sum_n<C (h(i, j, n) * d(e, n))[t - b - jb] + sum_k t(e, k)[t - (H + b) - kH]
    // One engine for all cases: each load must rebuild what the new data need.
    SpatialAudioRender engine (3, 192, 2);
    struct Case
    {
        uint32_t b, channels, ph, pt;
        Form form;
    };
    const Case cases[] = {
        { 64, 16, 4, 3, Form::tagged },
        { 192, 9, 3, 3, Form::typed },
        { 64, 9, 4, 2, Form::tagged },
        { 192, 16, 3, 2, Form::tagged },
    };
    uint32_t seed = 10;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "b = " << c.b << ", C = " << c.channels);
        const auto encFilters = RenderDataGenerator::makeNoiseEncoder (seed, c.b, c.channels, c.ph, c.pt);
        const auto decFilters = RenderDataGenerator::makeNoiseDecoder (seed + 1, c.b, 16, 128);
        const auto enc = RenderDataGenerator::makeEncoder (encFilters, 48000, c.form);
        const auto dec = RenderDataGenerator::makeDecoder (decFilters, 48000, c.form);
        ++seed;

        ASSERT_TRUE (engine.loadRenderData (RenderDataBlock (enc.data(), enc.size()), RenderDataBlock (dec.data(), dec.size())));
        // The reported channel count is the encoder's, since every case here has at most 16.
        EXPECT_EQ (engine.channelCount(), c.channels);
        // Latency equals the loaded frame size, for both 64 and 192.
        EXPECT_EQ (engine.latency(), c.b);

        const size_t h = size_t (c.ph) * c.b;
        // A generous bound covering the delayed head convolutions and every tail partition.
        // addConvolution silently drops taps past it, so shortening it would weaken the reference.
        const size_t length = size_t (c.b) + h + 128 + h + c.b + c.pt * h + 2048;
        std::vector<std::vector<std::vector<double>>> response (2, std::vector<std::vector<double>> (2, std::vector<double> (length, 0.0)));
        for (uint32_t i = 0; i < 2; ++i)
            for (uint32_t e = 0; e < 2; ++e)
            {
                for (uint32_t j = 0; j < c.ph; ++j)
                    for (uint32_t n = 0; n < c.channels; ++n)
                        addConvolution (response[i][e], encFilters.head[i][j][n], decFilters.decoder[e][n], c.b + size_t (j) * c.b);
                for (uint32_t k = 0; k < c.pt; ++k)
                {
                    const auto& taps = encFilters.tail[e][k];
                    for (size_t t = 0; t < taps.size(); ++t)
                        response[i][e][h + c.b + k * h + t] += taps[t];
                }
            }

        // The signal runs three head spans past the response length, so many output samples see
        // the whole filter fed by input.
        const size_t signalLength = length + 3 * h;
        const auto left = seededNoise (signalLength, seed * 7, 0.5f);
        const auto right = seededNoise (signalLength, seed * 7 + 1, 0.5f);
        // Host blocks of 37 never line up with either frame size, so partial frames are exercised
        // throughout.
        const auto out = render (engine, left, right, 37);

        testsupport::ErrorStatistics error;
        for (uint32_t e = 0; e < 2; ++e)
            for (size_t t = 0; t < signalLength; ++t)
            {
                double want = 0.0;
                // Before t reaches length only the input seen so far contributes: at t = 10 the
                // sum runs over 11 taps.
                const size_t taps = std::min (t + 1, length);
                for (size_t m = 0; m < taps; ++m)
                    want += response[0][e][m] * left[t - m] + response[1][e][m] * right[t - m];
                error.add (out[e][t], want);
            }
        const double maxAbs = error.maxError(), refMax = error.referencePeak();
        const double rms = error.rmsError(), refRms = error.referenceRms();
        EXPECT_GT (refRms, 0.01);
        // Single-precision transforms of these sizes stay near 3e-7 of the signal; the bounds
        // leave a factor of about ten.
        EXPECT_LT (maxAbs, 3e-6 * refMax) << "max-abs error " << maxAbs << " of " << refMax;
        EXPECT_LT (rms, 2e-6 * refRms) << "RMS error " << rms << " of " << refRms;
        // Relative errors are recorded per case under names keyed by frame size and channel count.
        RecordProperty ("maxAbsRelative" + std::to_string (c.b) + "_" + std::to_string (c.channels), ::testing::PrintToString (maxAbs / refMax));
        RecordProperty ("rmsRelative" + std::to_string (c.b) + "_" + std::to_string (c.channels), ::testing::PrintToString (rms / refRms));
    }
}

TEST (SpatialAudioRender, PassesAudioThroughUntilLoaded)
{
    SpatialAudioRender engine (3, 192, 2);
    // No data is loaded yet, so process must copy its input exactly.
    EXPECT_FALSE (engine.isReady());
    const auto left = seededNoise (1000, 1, 0.5f), right = seededNoise (1000, 2, 0.5f);
    const auto out = render (engine, left, right, 100);
    EXPECT_EQ (out[0], left);
    EXPECT_EQ (out[1], right);

    auto mono = seededNoise (300, 3, 0.5f);
    const auto original = mono;
    // A single-channel call using one buffer for both input and output must also leave the samples
    // unchanged.
    float* io[1] = { mono.data() };
    engine.process (io, io, 1, 300); // in place
    EXPECT_EQ (mono, original);
}

TEST (SpatialAudioRender, LatencyIsOneFrameOfTheLoadedData)
{
    SpatialAudioRender engine (3, 192, 2);
    const auto silence = Signal (4000, 0.0f);
    const auto input = seededNoise (4000, 4, 0.5f);

    // Frame sizes 192, 64 and 192 make each reload change the frame downward and back up.
    for (uint32_t b : { 192u, 64u, 192u })
    {
        SCOPED_TRACE (b);
        // Leave the frame position part-way, as a used engine would have it.
        render (engine, Signal (150, 0.1f), Signal (150, 0.1f), 150);
        const auto blocks = makeDelayBlocks (b);
        // The 0.1 input rendered before this load must not show in the output checked below, so
        // loading also clears the old history.
        ASSERT_TRUE (engine.loadRenderData (blocks.enc(), blocks.dec()));
        EXPECT_EQ (engine.latency(), b);
        const auto out = render (engine, input, silence, 64);
        EXPECT_EQ (measuredDelay (input, out[0]), b);
        for (size_t t = 0; t < input.size(); ++t)
        {
            // Decoder channel 0 feeds both ears, so both outputs equal input 0 delayed by b, and
            // the silent right input adds nothing.
            const float want = t >= b ? input[t - b] : 0.0f;
            ASSERT_NEAR (out[0][t], want, 1e-5f) << t;
            ASSERT_NEAR (out[1][t], want, 1e-5f) << t;
        }
    }
}

TEST (SpatialAudioRender, ClearHistoryForgetsTheTailButKeepsTheData)
{
    // A long tail (3 partitions of 4 x 192) so that old input would still ring after the clear,
    // a frame position left part-way and a turned listener: after clearHistory the engine must
    // sound exactly like one that has just loaded the same data at the same orientation.
    const auto blocks = makeBlocks (192, 16, 4, 3);
    const auto left = seededNoise (9000, 11, 0.5f), right = seededNoise (9000, 12, 0.5f);
    const auto probeLeft = seededNoise (6000, 13, 0.5f), probeRight = seededNoise (6000, 14, 0.5f);

    // Both engines get the same orientation and data, and only used then hears other input.
    SpatialAudioRender used (3, 192, 2), fresh (3, 192, 2);
    for (auto* engine : { &used, &fresh })
    {
        engine->setOrientation (40.0f, 10.0f, 0.0f);
        ASSERT_TRUE (engine->loadRenderData (blocks.enc(), blocks.dec()));
    }
    render (used, left, right, 100); // 9000 is not a multiple of 192
    used.clearHistory();
    EXPECT_TRUE (used.isReady());

    const auto heard = render (used, probeLeft, probeRight, 64);
    const auto expected = render (fresh, probeLeft, probeRight, 64);
    // Exact equality means clearHistory must return delay lines and frame position to what a fresh
    // load leaves, while keeping data and orientation.
    EXPECT_EQ (heard[0], expected[0]);
    EXPECT_EQ (heard[1], expected[1]);
    // Not trivially equal: the data are still there.
    EXPECT_GT (*std::max_element (heard[0].begin(), heard[0].end()), 0.0f);

    // On an engine without data it changes nothing: still a pass-through.
    SpatialAudioRender empty (3, 192, 2);
    empty.clearHistory();
    EXPECT_FALSE (empty.isReady());
    EXPECT_EQ (render (empty, left, right, 100)[0], left);
}

TEST (SpatialAudioRender, MonoCallFeedsBothInputsAndWritesChannelZero)
{
    // Both inputs to channel 0, decoded to both ears: a mono call gives 2x the input, delayed.
    SpatialAudioRender engine (3, 192, 2);
    RenderDataGenerator::EncoderFilters e;
    e.frameSize = 64;
    // One sound-field channel, so the engine runs at order 0.
    e.channels = 1;
    e.head.assign (2, std::vector<std::vector<std::vector<float>>> (2, std::vector<std::vector<float>> (1, std::vector<float> (1, 0.0f))));
    // Both inputs go to channel 0 in head partition 0.
    e.head[0][0][0][0] = 1.0f;
    e.head[1][0][0][0] = 1.0f;
    e.tail.assign (2, std::vector<std::vector<float>> (1, std::vector<float> (1, 0.0f)));
    const auto enc = RenderDataGenerator::makeEncoder (e, 48000, Form::tagged);
    // Borrows the 16-channel decoder that sends channel 0 to both ears; only its first channel
    // matters with a one-channel encoder.
    const auto dec = makeDelayBlocks (64).decoder;
    ASSERT_TRUE (engine.loadRenderData (RenderDataBlock (enc.data(), enc.size()), RenderDataBlock (dec.data(), dec.size())));
    EXPECT_EQ (engine.order(), 0u);

    const auto input = seededNoise (1000, 5, 0.5f);
    Signal out (input.size(), 0.0f);
    for (size_t start = 0; start < input.size(); start += 100)
    {
        const float* in[1] = { input.data() + start };
        float* o[1] = { out.data() + start };
        // One channel in and out: the single input feeds both engine inputs and only output 0 is
        // written, giving twice the input delayed by 64.
        engine.process (in, o, 1, 100);
    }
    for (size_t t = 0; t < input.size(); ++t)
        ASSERT_NEAR (out[t], t >= 64 ? 2.0f * input[t - 64] : 0.0f, 1e-5f) << t;
}

TEST (SpatialAudioRender, SingleOutputEngineRendersTheMeanOfTheInputs)
{
    SpatialAudioRender engine (3, 192, 1);
    const auto blocks = makeDelayBlocks (64); // input 0 alone, delayed by a frame
    ASSERT_TRUE (engine.loadRenderData (blocks.enc(), blocks.dec()));
    const auto left = seededNoise (800, 6, 0.5f), right = seededNoise (800, 7, 0.5f);
    const auto out = render (engine, left, right, 100);
    for (size_t t = 0; t < left.size(); ++t)
        ASSERT_NEAR (out[0][t], t >= 64 ? (left[t - 64] + right[t - 64]) * 0.5f : 0.0f, 1e-5f) << t;
}

TEST (SpatialAudioRender, ChannelRules)
{
    struct Row
    {
        uint32_t encoderChannels, decoderChannels;
        bool loads;
        uint32_t channels, order;
    };
    // The loaded channel count is the encoder's, cut at 16, so 25 and 24 both give 16. The order
    // is the square root minus one: 9 channels give order 2. A 9-channel decoder is refused even
    // with a 9-channel encoder.
    const Row rows[] = {
        { 25, 16, true, 16, 3 },
        { 16, 25, true, 16, 3 },
        { 9, 16, true, 9, 2 },
        { 4, 16, true, 4, 1 },
        { 1, 16, true, 1, 0 },
        { 9, 9, false, 0, 0 },
        { 5, 16, false, 0, 0 }, // not a whole order: the rotator reads complete bands
        { 24, 16, true, 16, 3 }, // more than the maximum: cut, whatever the count
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (::testing::Message() << row.encoderChannels << " / " << row.decoderChannels);
        SpatialAudioRender engine (3, 192, 2);
        const auto blocks = makeBlocks (64, row.encoderChannels, 2, 1, Form::tagged, row.decoderChannels);
        EXPECT_EQ (engine.loadRenderData (blocks.enc(), blocks.dec()), row.loads);
        EXPECT_EQ (engine.isReady(), row.loads);
        if (row.loads)
        {
            EXPECT_EQ (engine.channelCount(), row.channels);
            EXPECT_EQ (engine.order(), row.order);
            // The head convolver filters exactly the loaded channel count.
            EXPECT_EQ (engine.headConvolver().filterChannels(), row.channels);
        }
    }
}

TEST (SpatialAudioRender, ConvolversFollowTheLoadedData)
{
    SpatialAudioRender engine (3, 192, 2);
    // Before any load the convolvers already have sizes, those of the frame-192, ten-partition
    // case noted below.
    EXPECT_EQ (engine.headConvolver().fftSize(), 512u);
    EXPECT_EQ (engine.tailConvolver().fftSize(), 4096u); // PH = 10: span 1920, D = 2048

    struct Row
    {
        uint32_t b, channels, ph, pt, headFft, tailFft, tailOffset;
    };
    // In every row D is the smallest power of two at least the head span ph*b: 640 gives 1024 and
    // 128 gives 128. The tail transform is 2D and the tail read offset is D. Rows reload in
    // sequence, changing one thing at a time.
    const Row rows[] = {
        { 64, 16, 10, 2, 256, 2048, 1024 }, // span 640: D = 1024, a radix-4 tail transform
        { 64, 9, 10, 2, 256, 2048, 1024 }, // channels alone changed
        { 192, 9, 3, 4, 512, 2048, 1024 }, // frame and partitions changed (span 576)
        { 192, 9, 3, 5, 512, 2048, 1024 }, // tail partitions alone changed
        { 64, 4, 2, 1, 256, 256, 128 },
    };
    for (const auto& row : rows)
    {
        const auto blocks = makeBlocks (row.b, row.channels, row.ph, row.pt);
        ASSERT_TRUE (engine.loadRenderData (blocks.enc(), blocks.dec()));
        EXPECT_EQ (engine.headConvolver().fftSize(), row.headFft);
        EXPECT_EQ (engine.headConvolver().filterChannels(), row.channels);
        EXPECT_EQ (engine.headConvolver().partitions(), row.ph);
        EXPECT_EQ (engine.tailConvolver().fftSize(), row.tailFft);
        EXPECT_EQ (engine.tailConvolver().partitions(), row.pt);
        EXPECT_EQ (engine.tailReadOffset(), row.tailOffset);
        // Only the 2048-point tail transforms are expected to use radix 4.
        EXPECT_EQ (engine.tailConvolver().transform().radix(), row.tailFft == 2048 ? 4u : 2u);
    }
}

TEST (SpatialAudioRender, MalformedBlocksLeaveTheEnginePassingAudio)
{
    // Writes value little-endian at offset.
    auto put = [] (std::vector<uint8_t>& b, size_t offset, uint32_t value) {
        for (int i = 0; i < 4; ++i)
            b[offset + size_t (i)] = uint8_t (value >> (8 * i));
    };
    // Rewrites the length field at 4 with the payload size after the 12-byte header, and the
    // checksum at 8 over that payload. A mutated field then passes both, so the field checks
    // themselves must refuse it.
    auto seal = [&] (std::vector<uint8_t>& b) {
        put (b, 4, uint32_t (b.size() - 12));
        put (b, 8, RenderDataBlock::checksum (b.data() + 12, b.size() - 12));
    };

    // Small 4-channel blocks in both forms serve as the good baselines for mutation.
    const Blocks tagged = makeBlocks (64, 4, 2, 1, Form::tagged);
    const Blocks typed = makeBlocks (64, 4, 2, 1, Form::typed);

    struct Row
    {
        std::string what;
        std::vector<uint8_t> encoder, decoder;
    };
    std::vector<Row> rows;
    // For each listed offset, tries zero, one, all ones, the top bit alone and the original plus
    // one, each resealed. The bad block is paired with the good partner of the same form.
    auto countRows = [&] (const char* name, const std::vector<uint8_t>& good, bool isEncoder,
                          std::initializer_list<size_t> offsets, const Blocks& pair) {
        for (size_t offset : offsets)
            for (uint32_t value : { 0u, 1u, 0xFFFFFFFFu, 0x80000000u })
            {
                uint32_t original = 0;
                // The good value at offset is read first so the original plus one can be built.
                RenderDataBlock (good.data(), good.size()).readU32 (offset, original);
                for (uint32_t v : { value, original + 1 })
                {
                    auto bad = good;
                    put (bad, offset, v);
                    seal (bad);
                    // Not a change, or 1, a legal channel count.
                    if (v == original || (v == 1 && (offset == 44 || (offset == 12 && bad[0] == 1))))
                        continue;
                    rows.push_back ({ std::string (name) + " @" + std::to_string (offset) + " = " + std::to_string (v),
                                      isEncoder ? bad : pair.encoder, isEncoder ? pair.decoder : bad });
                }
            }
    };
    countRows ("tagged ENC", tagged.encoder, true, { 12, 20, 44, 48, 52, 56, 64, 68, 76 }, tagged);
    countRows ("tagged DEC", tagged.decoder, false, { 12, 20, 44, 48, 52 }, tagged);
    countRows ("typed 1", typed.encoder, true, { 12, 16, 20, 24, 28, 32 }, typed);
    countRows ("typed 2", typed.decoder, false, { 12, 16 }, typed);

    // The resealed truncation passes the length and checksum, so the short payload itself must be
    // caught. The unsealed copy keeps its old length field.
    auto truncated = tagged.encoder;
    truncated.resize (truncated.size() - 4);
    seal (truncated);
    rows.push_back ({ "truncated payload", truncated, tagged.decoder });
    auto unsealed = tagged.encoder;
    unsealed.resize (unsealed.size() - 4);
    rows.push_back ({ "truncated without new length", unsealed, tagged.decoder });
    auto flipped = tagged.decoder;
    flipped[300] ^= 4;
    rows.push_back ({ "wrong checksum", tagged.encoder, flipped });
    rows.push_back ({ "mismatched frame sizes", tagged.encoder, makeBlocks (192, 4, 2, 1).decoder });
    rows.push_back ({ "one head partition", makeBlocks (64, 4, 1, 1).encoder, tagged.decoder });
    rows.push_back ({ "no tail partition", makeBlocks (64, 4, 2, 0).encoder, tagged.decoder });
    // Each block put in the other's place must be refused even though its checksum is valid.
    rows.push_back ({ "decoder as encoder", tagged.decoder, tagged.decoder });
    rows.push_back ({ "encoder as decoder", tagged.encoder, tagged.encoder });
    rows.push_back ({ "missing encoder", {}, tagged.decoder });
    rows.push_back ({ "missing decoder", tagged.encoder, {} });

    SpatialAudioRender engine (3, 192, 2);
    const auto left = seededNoise (500, 8, 0.5f), right = seededNoise (500, 9, 0.5f);
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        // Each row starts from a ready engine that has rendered audio. A failed load must
        // therefore drop the previous data and return to exact pass-through.
        ASSERT_TRUE (engine.loadRenderData (tagged.enc(), tagged.dec()));
        render (engine, left, right, 50);
        // Blocks copied to exact-size heap buffers, so any over-read shows under AddressSanitizer.
        std::unique_ptr<uint8_t[]> e (new uint8_t[std::max<size_t> (1, row.encoder.size())]);
        std::unique_ptr<uint8_t[]> d (new uint8_t[std::max<size_t> (1, row.decoder.size())]);
        std::copy (row.encoder.begin(), row.encoder.end(), e.get());
        std::copy (row.decoder.begin(), row.decoder.end(), d.get());
        EXPECT_FALSE (engine.loadRenderData (RenderDataBlock (e.get(), row.encoder.size()),
                                             RenderDataBlock (d.get(), row.decoder.size())));
        EXPECT_FALSE (engine.isReady());
        const auto out = render (engine, left, right, 64);
        EXPECT_EQ (out[0], left);
        EXPECT_EQ (out[1], right);
    }
    // Guards that the mutation loops actually produced their rows.
    EXPECT_GT (rows.size(), 100u);
}

TEST (SpatialAudioRender, SingleBlockLoadersTakeTheirOwnFormIntoTheBuiltConvolvers)
{
    // first uses seed 1, while tagged and typed share seed 3 in two forms. other differs in
    // channel count and partition shape.
    const auto first = makeBlocks (64, 9, 3, 2, Form::tagged, 16, 1);
    const auto tagged = makeBlocks (64, 9, 3, 2, Form::tagged, 16, 3);
    const auto typed = makeBlocks (64, 9, 3, 2, Form::typed, 16, 3);
    const auto other = makeBlocks (64, 4, 2, 1, Form::tagged);

    SpatialAudioRender engine (3, 192, 2);
    ASSERT_TRUE (engine.loadRenderData (first.enc(), first.dec()));
    // Each loader refuses the other form or the other kind of block. The tagged loader refuses a
    // typed block and the typed loader a tagged decoder. The decoder loader refuses an encoder
    // block in either form.
    EXPECT_FALSE (engine.loadTaggedBlock (typed.enc()));
    EXPECT_FALSE (engine.loadTypedBlock (tagged.dec()));
    EXPECT_FALSE (engine.loadDecoderBlock (tagged.enc()));
    EXPECT_FALSE (engine.loadDecoderBlock (typed.enc()));
    // Data for other convolvers than those built are refused, the channel count kept.
    EXPECT_FALSE (engine.loadTaggedBlock (other.enc()));
    EXPECT_EQ (engine.channelCount(), 9u);

    // Filling the built convolvers block by block, in either form, gives the same engine as a
    // whole load of the same data.
    const auto left = seededNoise (3000, 11, 0.5f), right = seededNoise (3000, 12, 0.5f);
    SpatialAudioRender reference (3, 192, 2);
    ASSERT_TRUE (reference.loadRenderData (tagged.enc(), tagged.dec()));
    const auto want = render (reference, left, right, 100);
    struct Step
    {
        bool typedEncoder, typedDecoder;
    };
    // Tagged encoder with tagged decoder, typed with typed, then tagged with typed. The tagged
    // loader also takes a tagged decoder block.
    for (const auto& step : { Step { false, false }, Step { true, true }, Step { false, true } })
    {
        SCOPED_TRACE (::testing::Message() << step.typedEncoder << step.typedDecoder);
        SpatialAudioRender filled (3, 192, 2);
        ASSERT_TRUE (filled.loadRenderData (first.enc(), first.dec()));
        EXPECT_TRUE (step.typedEncoder ? filled.loadTypedBlock (typed.enc()) : filled.loadTaggedBlock (tagged.enc()));
        EXPECT_TRUE (step.typedDecoder ? filled.loadDecoderBlock (typed.dec()) : filled.loadTaggedBlock (tagged.dec()));
        const auto got = render (filled, left, right, 100);
        // A bit-exact match with the reference loaded whole from the seed 3 data, so no filter
        // from the first load may remain.
        EXPECT_EQ (got[0], want[0]);
        EXPECT_EQ (got[1], want[1]);
    }
}

namespace
{

// Largest difference between two stereo renders, and the larger peak of the two.
struct Difference
{
    double maxAbs = 0.0, peak = 0.0;
};

// b must have at least a's channels and samples. Both peaks count, so the scale stays meaningful
// if one render is silent.
Difference compare (const std::vector<Signal>& a, const std::vector<Signal>& b)
{
    Difference d;
    for (size_t ch = 0; ch < a.size(); ++ch)
        for (size_t t = 0; t < a[ch].size(); ++t)
        {
            d.maxAbs = std::max (d.maxAbs, std::fabs (double (a[ch][t]) - b[ch][t]));
            d.peak = std::max ({ d.peak, std::fabs (double (a[ch][t])), std::fabs (double (b[ch][t])) });
        }
    return d;
}

struct Turn
{
    size_t atBlock;
    float yaw, pitch, roll;
};

// Renders in blocks of `block`, setting the orientation before the blocks the turns name.
std::vector<Signal> renderTurning (SpatialAudioRender& engine, const Signal& left, const Signal& right,
                                   uint32_t block, const std::vector<Turn>& turns, std::vector<bool>* folded = nullptr)
{
    std::vector<Signal> out (2, Signal (left.size()));
    size_t index = 0;
    for (size_t start = 0; start < left.size(); start += block, ++index)
    {
        // Every turn naming this block is applied before it, in list order, so the last of several
        // on one block wins.
        for (const auto& turn : turns)
            if (turn.atBlock == index)
                engine.setOrientation (turn.yaw, turn.pitch, turn.roll);
        // isFolded is read after the turns and before process, giving one entry per block.
        if (folded != nullptr)
            folded->push_back (engine.isFolded());
        const auto n = uint32_t (std::min<size_t> (block, left.size() - start));
        const float* in[2] = { left.data() + start, right.data() + start };
        float* o[2] = { out[0].data() + start, out[1].data() + start };
        engine.process (in, o, 2, n);
    }
    return out;
}

} // namespace

TEST (SpatialAudioRender, FoldedHeadEqualsHeadRotateDecodeAlsoAcrossOrientationChanges)
{
    struct Case
    {
        const char* what;
        uint32_t b, channels, ph, pt;
        std::vector<Turn> turns;
    };
    // 20000 samples in blocks of 100 give 200 blocks. Turns at blocks 0 to 40 leave time to fold
    // again before the end.
    const std::vector<Case> cases = {
        { "identity throughout", 192, 16, 10, 3, {} },
        { "turned before the first frame", 64, 16, 4, 3, { { 0, 30.0f, -10.0f, 5.0f } } },
        { "one turn, then still", 192, 16, 6, 4, { { 20, 45.0f, 0.0f, 0.0f } } },
        { "turning every block, then still", 64, 9, 4, 2, { { 10, 1.0f, 0.0f, 0.0f }, { 11, 2.0f, 0.5f, 0.0f }, { 12, 3.0f, 1.0f, -1.0f }, { 13, 4.0f, 1.5f, -2.0f }, { 40, 90.0f, 20.0f, 10.0f } } },
        { "order 1", 64, 4, 3, 2, { { 5, -60.0f, 10.0f, 0.0f } } },
        { "below the threshold: no change", 64, 16, 3, 2, { { 5, 0.005f, 0.0f, 0.0f } } },
    };
    uint32_t seed = 40;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto blocks = makeBlocks (c.b, c.channels, c.ph, c.pt, Form::tagged, 16, seed++);
        SpatialAudioRender folded (3, 192, 2), unfolded (3, 192, 2);
        ASSERT_TRUE (folded.loadRenderData (blocks.enc(), blocks.dec()));
        ASSERT_TRUE (unfolded.loadRenderData (blocks.enc(), blocks.dec()));
        // The reference engine runs head convolution, rotation and decoding unfolded throughout.
        unfolded.setFoldingEnabled (false);

        const auto left = seededNoise (20000, seed * 3, 0.5f), right = seededNoise (20000, seed * 3 + 1, 0.5f);
        const uint32_t block = 100;
        std::vector<bool> foldedBlocks;
        const auto a = renderTurning (folded, left, right, block, c.turns, &foldedBlocks);
        const auto b = renderTurning (unfolded, left, right, block, c.turns);
        const auto d = compare (a, b);
        EXPECT_GT (d.peak, 0.1);
        // Folding may change the output by at most one part in a million of the peak.
        EXPECT_LT (d.maxAbs, 1e-6 * d.peak) << "max difference " << d.maxAbs << " of " << d.peak;
        EXPECT_FALSE (unfolded.isFolded());

        // Each turn sends the engine to the unfolded order for a while; it folds again when the
        // orientation holds still, and ends folded.
        EXPECT_TRUE (foldedBlocks.back());
        for (const auto& turn : c.turns)
        {
            // Turns with a yaw of 0.01 or less, such as the one under the threshold, are not
            // checked, nor is a turn on the last block.
            if (turn.yaw > 0.01f && turn.atBlock + 1 < foldedBlocks.size())
            {
                EXPECT_FALSE (foldedBlocks[turn.atBlock]) << "block " << turn.atBlock;
            }
        }
    }
}

TEST (SpatialAudioRender, BaselineKernelsMatchTheWideOnes)
{
    // The comparison needs both kernel sets, so a CPU without AVX2 and FMA skips it.
    if (! adsp::CpuFeatures::cpuHasAvx2Fma())
        GTEST_SKIP() << "this CPU runs the baseline kernels only";
    const testsupport::RestoreKernelChoice restore;

    const auto blocks = makeBlocks (192, 16, 5, 4, Form::tagged, 16, 77);
    const auto left = seededNoise (16000, 78, 0.5f), right = seededNoise (16000, 79, 0.5f);
    for (bool folding : { true, false })
    {
        SCOPED_TRACE (folding ? "folded" : "unfolded");
        std::vector<Signal> results[2];
        for (bool baseline : { false, true })
        {
            // Set before each engine is built and loaded.
            adsp::CpuFeatures::forceBaseline (baseline);
            SpatialAudioRender engine (3, 192, 2);
            ASSERT_TRUE (engine.loadRenderData (blocks.enc(), blocks.dec()));
            engine.setFoldingEnabled (folding);
            // results[0] holds the wide kernels' output and results[1] the baseline's, from 16000
            // samples in blocks of 128 with one turn at block 30.
            results[baseline ? 1 : 0] = renderTurning (engine, left, right, 128, { { 30, 20.0f, 5.0f, 0.0f } });
        }
        const auto d = compare (results[0], results[1]);
        EXPECT_GT (d.peak, 0.1);
        EXPECT_LT (d.maxAbs, 1e-6 * d.peak) << "max difference " << d.maxAbs << " of " << d.peak;
    }
}
