/*
 * Tests the stereo peak meter: process reads a block of channels and records the absolute peak of
 * the left and right sides. Clip flags are set once a sample's magnitude reaches the clip
 * threshold, and they stay set until clearClipFlags. The Channels helper owns the sample data and
 * builds the read-only block that process takes.
 */
#include "processor/PeakLevelMeter.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace
{
// data owns the samples and pointers holds one pointer per channel into them; the block is only
// valid while this object lives and data is left unchanged.
struct Channels
{
    std::vector<std::vector<float>> data;
    std::vector<const float*> pointers;

    explicit Channels (std::vector<std::vector<float>> d) : data (std::move (d))
    {
        for (auto& c : data)
            pointers.push_back (c.data());
    }

    juce::dsp::AudioBlock<const float> block() const
    {
        // An empty channel list gives a zero-length block instead of reading data[0].
        return { pointers.data(), pointers.size(), data.empty() ? 0 : data[0].size() };
    }
};
}

TEST (PeakLevelMeter, StartsSilentWithTheDefaultRateAndThreshold)
{
    PeakLevelMeter meter;
    EXPECT_EQ (meter.getSampleRate(), 44100.0);
    EXPECT_EQ (meter.getClipThreshold(), 1.0f);
    EXPECT_EQ (meter.getLeftPeak(), 0.0f);
    EXPECT_EQ (meter.getRightPeak(), 0.0f);
    EXPECT_FALSE (meter.isLeftClipped() || meter.isRightClipped());
}

TEST (PeakLevelMeter, PeaksFollowTheChannelCount)
{
    struct Case
    {
        const char* name;
        std::vector<std::vector<float>> channels;
        float left, right;
    };
    const std::vector<Case> cases {
        { "stereo", { { 0.1f, -0.7f, 0.2f }, { 0.3f, 0.25f, -0.5f } }, 0.7f, 0.5f },
        { "mono zeroes the right side", { { 0.2f, -0.4f } }, 0.4f, 0.0f },
        { "three channels keep the old peaks", { { 0.9f }, { 0.9f }, { 0.9f } }, 0.6f, 0.6f },
        { "empty stereo block", { {}, {} }, 0.0f, 0.0f },
        { "NaN never becomes the peak", { { std::numeric_limits<float>::quiet_NaN(), 0.3f }, { 0.1f, std::numeric_limits<float>::quiet_NaN() } }, 0.3f, 0.1f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PeakLevelMeter meter;
        // Every case first plays a block at 0.6 on both sides, so the second block shows whether
        // peaks are replaced, zeroed or kept. A stereo right peak of 0.5 after 0.6 shows the peak
        // is the latest block's and not a running maximum.
        meter.process (Channels ({ { 0.6f }, { -0.6f } }).block());
        meter.process (Channels (c.channels).block());
        EXPECT_FLOAT_EQ (meter.getLeftPeak(), c.left);
        EXPECT_FLOAT_EQ (meter.getRightPeak(), c.right);
    }
}

TEST (PeakLevelMeter, ClipFlagsLatchAtTheThresholdUntilCleared)
{
    PeakLevelMeter meter;
    meter.process (Channels ({ { 0.999f }, { 0.5f } }).block());
    EXPECT_FALSE (meter.isLeftClipped());

    // -1.0 has the same magnitude as the 1.0 threshold, so clipping counts absolute values and
    // includes the threshold itself, while 0.999 above stayed below it.
    meter.process (Channels ({ { -1.0f }, { 0.5f } }).block());
    EXPECT_TRUE (meter.isLeftClipped());
    EXPECT_FALSE (meter.isRightClipped());

    // A quiet block afterwards does not clear the indication.
    meter.process (Channels ({ { 0.0f }, { 1.0f } }).block());
    EXPECT_TRUE (meter.isLeftClipped());
    EXPECT_TRUE (meter.isRightClipped());

    meter.clearClipFlags();
    EXPECT_FALSE (meter.isLeftClipped() || meter.isRightClipped());
}
