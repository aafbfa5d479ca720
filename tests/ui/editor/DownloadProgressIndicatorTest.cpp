/*
 * Checks that the download progress pie stores its progress clamped to 0..1, with NaN stored as 0,
 * and that it fills clockwise from twelve o'clock. It does this by reading pixels of a 100 by 100
 * snapshot on a circle at 0.6 of the pie's radius, checks the outline in every state, and writes
 * three states as PNGs.
 */
#include "ui/editor/DownloadProgressIndicator.h"

#include "EditorViewFixtures.h"

#include <cmath>

using namespace editorfixtures;

namespace
{
/** Whether the pixel at the angle (radians clockwise from twelve o'clock) and the fraction of
    the pie's radius is filled. */
bool filledAt (const juce::Image& image, float angle, float radiusFraction)
{
    // The pie's radius is taken as 35% of the width; at 100 px and fraction 0.6, r = 21, so angle
    // 0 probes (50, 29) and angle pi/2 probes (71, 50), since y grows downwards.
    const auto c = (float) image.getWidth() / 2.0f;
    const auto r = (float) image.getWidth() * 0.35f * radiusFraction;
    const auto x = (int) std::lround (c + r * std::sin (angle));
    const auto y = (int) std::lround (c - r * std::cos (angle));
    // Only alpha above 200 counts as filled, so anti-aliased edge pixels read as empty.
    return image.getPixelAt (x, y).getAlpha() > 200;
}
}

TEST (DownloadProgressIndicator, FillsThePieClockwiseFromTwelveByTheClampedProgress)
{
    juce::SharedResourcePointer<AKDefaultLookAndFeel> inter;
    DownloadProgressIndicator ring;
    ring.setSize (100, 100);
    const auto pi = juce::MathConstants<float>::pi;

    struct Case
    {
        float progress, stored;
        std::vector<std::pair<float, bool>> probes; // angle, filled
        const char* png;
    };
    // 1.7 is stored as 1 and -0.2 as 0; at 0.25 only the arc from 0 to 0.5 pi fills, so 0.4 pi is
    // in and 0.6 pi is out.
    const Case cases[] = {
        { 1.7f, 1.0f, { { 0.25f * pi, true }, { 0.75f * pi, true }, { 1.25f * pi, true }, { 1.75f * pi, true } }, "ring-full" },
        { -0.2f, 0.0f, { { 0.25f * pi, false }, { 0.75f * pi, false }, { 1.25f * pi, false }, { 1.75f * pi, false } }, "ring-empty" },
        { 0.25f, 0.25f, { { 0.1f * pi, true }, { 0.4f * pi, true }, { 0.6f * pi, false }, { 1.0f * pi, false }, { 1.9f * pi, false } }, "ring-quarter" },
        { std::nanf (""), 0.0f, { { 0.25f * pi, false } }, nullptr },
    };
    for (const auto& c : cases)
    {
        ring.setProgress (c.progress);
        EXPECT_EQ (ring.getProgress(), c.stored) << c.progress;
        const auto image = ring.createComponentSnapshot (ring.getLocalBounds(), true, 1.0f);
        for (const auto& [angle, filled] : c.probes)
            EXPECT_EQ (filledAt (image, angle, 0.6f), filled) << "progress " << c.progress << " angle " << angle / pi << " pi";
        // The outline circle is there in every state.
        EXPECT_GT (image.getPixelAt (50, 2).getAlpha(), 100) << c.progress;
        // The NaN case writes no PNG.
        if (c.png != nullptr)
            writePng (ring, c.png);
    }
}
