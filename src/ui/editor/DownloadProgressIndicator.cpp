/*
 * Keeps the downloaded fraction in [0, 1] and draws it in one grey: an outline circle inset by 2
 * pixels, then a pie over the middle pieSize of the bounds, swept clockwise from twelve o'clock.
 */
#include "ui/editor/DownloadProgressIndicator.h"

#include <cmath>

void DownloadProgressIndicator::setProgress (float newProgress)
{
    // A NaN fails both comparisons of jlimit's bounds check: no download has a fraction of it.
    progress = std::isnan (newProgress) ? 0.0f : juce::jlimit (0.0f, 1.0f, newProgress);
}

void DownloadProgressIndicator::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();
    g.setColour (juce::Colour (0xff8c8c8c));
    g.drawEllipse (2.0f, 2.0f, (float) juce::jmax (w - 4, 0), (float) juce::jmax (h - 4, 0), 1.5f);

    // At zero only the outline shows.
    if (progress <= 0.0f)
        return;

    // For example, pieSize 0.7 on a 15-pixel ring gives e = 0.15, x = y = 2 and a pie 11 pixels
    // wide.
    const auto e = (1.0f - pieSize) * 0.5f;
    const auto x = (int) ((float) w * e);
    const auto y = (int) ((float) h * e);
    juce::Path pie;
    pie.addPieSegment ((float) x, (float) y, (float) juce::jmax (w - 2 * x, 0), (float) juce::jmax (h - 2 * y, 0), 0.0f,
                       progress * juce::MathConstants<float>::twoPi, 0.0f);
    g.fillPath (pie);
}
