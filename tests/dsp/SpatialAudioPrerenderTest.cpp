/*
 * Checks the pre-renderer against a reference built in the test. Noise encoder and decoder filters
 * are packed into data blocks and served through FixedSource. The two responses the pre-renderer
 * returns are compared with compositeResponse, which sums the same filters directly in double
 * precision. The exit callback is counted to pin down how often the pre-renderer polls it. One
 * pre-renderer is reused across cases and after an interrupted run, so state left by an earlier
 * call must not leak into the next.
 */
#include "dsp/SpatialAudioPrerender.h"
#include "renderdata/RenderDataGenerator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

using adsp::RenderDataGenerator;
using adsp::RenderDataHandle;
using adsp::SpatialAudioPrerender;
using Form = RenderDataGenerator::Form;

namespace
{

using Bytes = std::vector<uint8_t>;

// An absent block gives a default handle. Otherwise the handle shares ownership of the vector and
// views its whole contents.
RenderDataHandle handleOf (const std::shared_ptr<const Bytes>& bytes)
{
    if (bytes == nullptr)
        return {};
    return RenderDataHandle (bytes, bytes->data(), bytes->size());
}

// Stands in for the content library: hands out the blocks it was given, by shared ownership.
class FixedSource : public adsp::RenderBufferSource
{
public:
    FixedSource (Bytes encoder, Bytes decoder)
        : encoderBytes (std::make_shared<const Bytes> (std::move (encoder))),
          decoderBytes (std::make_shared<const Bytes> (std::move (decoder)))
    {
    }
    FixedSource() = default;

    // Records each request's three ids in call order so tests can check they arrive unchanged,
    // then fills both handles. It returns true only when both handles are non-empty, so a source
    // left without a block refuses.
    bool getRenderBuffers (int64_t profileId, int64_t spaceId, int64_t playbackSystemId,
                           RenderDataHandle& renderData, RenderDataHandle& profileData) override
    {
        asked.push_back ({ profileId, spaceId, playbackSystemId });
        renderData = handleOf (encoderBytes);
        profileData = handleOf (decoderBytes);
        return ! renderData.isEmpty() && ! profileData.isEmpty();
    }

    std::shared_ptr<const Bytes> encoderBytes, decoderBytes;
    // One entry per call, holding the profile, space and playback system ids in that order.
    std::vector<std::array<int64_t, 3>> asked;
};

// Adds the full convolution of a and b into target starting at offset, in double precision.
// Products that land past the end of target are dropped, which cuts the reference to the response
// length.
void addConvolution (std::vector<double>& target, const std::vector<float>& a, const std::vector<float>& b, size_t offset)
{
    for (size_t i = 0; i < a.size(); ++i)
        for (size_t j = 0; j < b.size(); ++j)
            if (offset + i + j < target.size())
                target[offset + i + j] += double (a[i]) * b[j];
}

// The rendering of one input as a plain filter: every head partition through the decoder,
// delayed by the frame and its own place, plus the tail one head span later, all cut to
// `length`. response[input][ear][t].
std::vector<std::vector<std::vector<double>>> compositeResponse (const RenderDataGenerator::EncoderFilters& enc,
                                                                 const RenderDataGenerator::DecoderFilters& dec,
                                                                 uint32_t channels, size_t length)
{
    // b is the frame size and h the span of all head partitions. With b = 64 and 4 head
    // partitions, h = 256, so tail partition 0 starts at h + b = 320 and partition 1 at 576.
    const size_t b = enc.frameSize, h = size_t (enc.headPartitions()) * b;
    std::vector<std::vector<std::vector<double>>> r (2, std::vector<std::vector<double>> (2, std::vector<double> (length, 0.0)));
    for (uint32_t i = 0; i < 2; ++i)
        for (uint32_t e = 0; e < 2; ++e)
        {
            // Head partition j of input i, sound-field channel n, is convolved with ear e's
            // decoder filter for that channel. It is placed at b + j*b: one frame of latency plus
            // the partition's own place.
            for (uint32_t j = 0; j < enc.headPartitions(); ++j)
                for (uint32_t n = 0; n < channels; ++n)
                    addConvolution (r[i][e], enc.head[i][j][n], dec.decoder[e][n], b + j * b);
            // Tail taps are indexed by ear only, so both inputs receive the same tail, added as it
            // is without the decoder.
            for (uint32_t k = 0; k < enc.tailPartitions(); ++k)
            {
                const auto& taps = enc.tail[e][k];
                for (size_t t = 0; t < taps.size() && h + b + k * h + t < length; ++t)
                    r[i][e][h + b + k * h + t] += taps[t];
            }
        }
    return r;
}

// One configuration: frame size, encoder channel count, head and tail partition counts, and block
// form.
struct Case
{
    uint32_t b, channels, ph, pt;
    Form form;
};

// Checks both responses against the composite filter of the case's data.
void expectComposite (const Case& c, uint32_t seed, SpatialAudioPrerender& prerender)
{
    SCOPED_TRACE (::testing::Message() << "b = " << c.b << ", C = " << c.channels << ", PH = " << c.ph << ", PT = " << c.pt);
    const auto encFilters = RenderDataGenerator::makeNoiseEncoder (seed, c.b, c.channels, c.ph, c.pt);
    const auto decFilters = RenderDataGenerator::makeNoiseDecoder (seed + 1, c.b, 16, 128);
    FixedSource source (RenderDataGenerator::makeEncoder (encFilters, 48000, c.form),
                        RenderDataGenerator::makeDecoder (decFilters, 48000, c.form));

    int exitChecks = 0;
    SpatialAudioPrerender::Response left, right;
    // The ids 7, 8 and 9 are distinct, so the order check below catches any swap. The callback
    // never asks to stop, so the run must complete and return true.
    ASSERT_TRUE (prerender.prerender (source, left, right, 7, 8, 9, [&] {
        ++exitChecks;
        return false;
    }));
    ASSERT_EQ (source.asked.size(), 1u);
    EXPECT_EQ (source.asked[0], (std::array<int64_t, 3> { 7, 8, 9 }));

    const size_t length = size_t (SpatialAudioPrerender::responseLength (c.b, c.ph, c.pt));
    // Once before the second engine loads, then before every block after the first.
    EXPECT_EQ (exitChecks, int (length / SpatialAudioPrerender::blockSize));

    // Only the first 16 sound-field channels take part, matching the 16-channel decoder made
    // above; encoders with 9 channels use all of theirs.
    const auto want = compositeResponse (encFilters, decFilters, std::min (c.channels, 16u), length);
    double peak = 0.0, worst = 0.0;
    for (uint32_t i = 0; i < 2; ++i)
    {
        const auto& response = i == 0 ? left : right;
        for (uint32_t e = 0; e < 2; ++e)
        {
            ASSERT_EQ (response[e].size(), length);
            // The first frame of every response must be exactly zero, the one-frame latency.
            for (size_t t = 0; t < c.b; ++t)
                ASSERT_EQ (response[e][t], 0.0f) << "input " << i << " ear " << e << " sample " << t;
            for (size_t t = 0; t < length; ++t)
            {
                peak = std::max (peak, std::fabs (want[i][e][t]));
                worst = std::max (worst, std::fabs (response[e][t] - want[i][e][t]));
            }
        }
    }
    EXPECT_GT (peak, 0.01);
    // The bound is relative to the largest reference value, so it holds whatever the noise level.
    EXPECT_LT (worst, 3e-6 * peak) << "largest error " << worst << " of " << peak;
}

} // namespace

TEST (SpatialAudioPrerender, ResponseLength)
{
    // Frame size, head and tail partition counts, and the expected response length in samples.
    struct Row
    {
        uint32_t b, ph, pt;
        uint64_t length;
    };
    const Row rows[] = {
        { 64, 10, 20, 13568 },
        { 64, 10, 299, 192256 }, // 4 s at 48 kHz
        { 192, 10, 100, 194048 },
        { 64, 2, 1, 512 },
    };
    for (const auto& r : rows)
        EXPECT_EQ (SpatialAudioPrerender::responseLength (r.b, r.ph, r.pt), r.length) << r.b << " " << r.ph << " " << r.pt;
}

TEST (SpatialAudioPrerender, ResponsesEqualTheCompositeFilterOfTheData)
{
    // One pre-renderer for all rows: a b = 64 rendering after a b = 192 one must start afresh.
    SpatialAudioPrerender prerender;
    const Case cases[] = {
        { 192, 9, 3, 3, Form::typed },
        { 64, 16, 4, 3, Form::tagged },
        { 192, 16, 2, 4, Form::tagged },
        { 64, 9, 2, 5, Form::typed },
    };
    // Pre-incremented by 2, so the cases use encoder seeds 22, 24, 26 and 28, with decoder seeds
    // one higher and none shared between cases.
    uint32_t seed = 20;
    for (const auto& c : cases)
        expectComposite (c, seed += 2, prerender);
}

TEST (SpatialAudioPrerender, AnInterruptedRunLeavesTheNextOneExact)
{
    SpatialAudioPrerender prerender;
    // Differs from the later case in frame size, partition counts and sample rate, so the next run
    // must rebuild everything.
    FixedSource source (RenderDataGenerator::makeEncoder (RenderDataGenerator::makeNoiseEncoder (3, 192, 16, 3, 3), 44100, Form::tagged),
                        RenderDataGenerator::makeDecoder (RenderDataGenerator::makeNoiseDecoder (4, 192, 16, 128), 44100, Form::tagged));
    int checks = 0;
    SpatialAudioPrerender::Response left, right;
    // Stopped mid-way, with both engines part-way through a frame.
    EXPECT_FALSE (prerender.prerender (source, left, right, 0, 1, 2, [&] { return ++checks == 3; }));
    // The same pre-renderer must now give the exact composite response, so the stopped run may
    // leave nothing behind.
    expectComposite ({ 64, 16, 3, 2, Form::tagged }, 40, prerender);
}

TEST (SpatialAudioPrerender, Refusals)
{
    const auto encoder = RenderDataGenerator::makeEncoder (RenderDataGenerator::makeNoiseEncoder (5, 64, 16, 2, 2), 48000, Form::tagged);
    const auto decoder = RenderDataGenerator::makeDecoder (RenderDataGenerator::makeNoiseDecoder (6, 64, 16, 128), 48000, Form::tagged);
    const auto narrowDecoder = RenderDataGenerator::makeDecoder (RenderDataGenerator::makeNoiseDecoder (6, 64, 9, 128), 48000, Form::tagged);
    // Flipping one bit of the last byte keeps the layout intact, so only the checksum can catch
    // it.
    auto corrupt = encoder;
    corrupt.back() ^= 0x40;
    // The number of blocks a full run renders. This is also its number of exit checks: one before
    // the second engine loads and one before each block after the first.
    const size_t blocks = size_t (SpatialAudioPrerender::responseLength (64, 2, 2) / SpatialAudioPrerender::blockSize);

    struct Row
    {
        const char* what;
        const Bytes* encoder;
        const Bytes* decoder;
        int exitAtCheck; // 0: never
    };
    const Row rows[] = {
        { "no render data", nullptr, &decoder, 0 },
        { "no profile data", &encoder, nullptr, 0 },
        { "checksum fails", &corrupt, &decoder, 0 },
        { "decoder of order 2", &encoder, &narrowDecoder, 0 },
        { "exit before the second engine loads", &encoder, &decoder, 1 },
        { "exit before the second block", &encoder, &decoder, 2 },
        { "exit before the last block", &encoder, &decoder, int (blocks) },
    };
    SpatialAudioPrerender prerender;
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        // A fresh source per row; its pointers stay null unless the row gives a block, which
        // yields the missing-data cases.
        FixedSource source;
        if (row.encoder != nullptr)
            source.encoderBytes = std::make_shared<const Bytes> (*row.encoder);
        if (row.decoder != nullptr)
            source.decoderBytes = std::make_shared<const Bytes> (*row.decoder);
        int checks = 0;
        SpatialAudioPrerender::Response left, right;
        // checks is 1 at the first call, so an exitAtCheck of 0 never matches and those rows must
        // fail on their data alone.
        EXPECT_FALSE (prerender.prerender (source, left, right, 1, 2, 3, [&] { return ++checks == row.exitAtCheck; }));
        if (row.exitAtCheck > 0)
        {
            // Once stopping is requested the pre-renderer must not poll again, so the count stays
            // at the check that answered true.
            EXPECT_EQ (checks, row.exitAtCheck);
        }
    }
}
