/*
 * Drives a two-channel level meter. update pulls a reading from the level source. setLevels
 * converts each peak to dB and runs each channel's release and peak-hold ballistics. It repaints
 * only when a clip flag changes or a shown value moves by more than half a dB. paint draws the
 * clip lamps, tracks and bars at the left offsets and mirrors them from the right edge. It lights
 * each bar from the bottom and draws a one-row peak line coloured from the bar bitmap.
 */
#include "ui/toolkit/AKStereoMeter.h"

#include <cmath>

namespace
{
/** A bitmap of the set for the context's pixel scale, with its logical size and own scale. */
struct Picture
{
    // A null or empty set leaves a null image, size (0, 0) and scale 1, so draw does nothing and
    // the sizes count as 0.
    Picture (const AKImage::BitmapSet* set, float contextScale)
    {
        if (set == nullptr || set->empty())
            return;
        scale = contextScale;
        image = AKImage::getBitmapForScale (*set, scale);
        size = AKImage::getLogicalBitmapSize (*set);
    }

    bool isValid() const { return image.isValid(); }
    int width() const { return size.x; }
    int height() const { return size.y; }

    void draw (juce::Graphics& g, int x, int y) const
    {
        if (isValid())
            g.drawImage (image, x, y, size.x, size.y, 0, 0, (int) ((float) size.x * scale), (int) ((float) size.y * scale));
    }

    juce::Image image;
    float scale = 1.0f;
    juce::Point<int> size;
};

float peakOrSilence (float linear)
{
    // NaN (and a meaningless negative peak) would stick in the ballistics for good.
    return linear >= 0.0f ? linear : 0.0f;
}
}

AKStereoMeter::AKStereoMeter() = default;

void AKStereoMeter::setImages (juce::Rectangle<int> bounds, const AKImage::BitmapSet* track, const AKImage::BitmapSet* bar,
                               const AKImage::BitmapSet* clipBackground, const AKImage::BitmapSet* clipPicture,
                               std::shared_ptr<juce::Drawable> scale, juce::Point<int> newTrackPosition,
                               juce::Point<int> newClipBackgroundPosition, juce::Point<int> newScaleOffset)
{
    setBounds (bounds);
    trackBitmaps = track;
    barBitmaps = bar;
    clipBackgroundBitmaps = clipBackground;
    clipBitmaps = clipPicture;
    scaleDrawable = std::move (scale);
    trackPosition = newTrackPosition;
    clipBackgroundPosition = newClipBackgroundPosition;
    scaleOffset = newScaleOffset;

    const auto barHeight = barBitmaps != nullptr ? AKImage::getLogicalBitmapSize (*barBitmaps).y : 0;
    // A bar under 10 rows would give 0 rows per colour and a division by 0 when painting.
    rowsPerColour = juce::jmax (1, barHeight / 10);
    peakColoursSampled = false;
}

juce::Colour AKStereoMeter::getPeakColour (int band) const
{
    // Colours are read once after each setImages, which clears the flag. Bands outside 0 to 9 take
    // the nearest end band.
    samplePeakColours();
    return peakColours[(size_t) juce::jlimit (0, 9, band)];
}

void AKStereoMeter::samplePeakColours() const
{
    if (peakColoursSampled)
        return;
    peakColoursSampled = true;

    juce::Image baseBitmap;
    if (barBitmaps != nullptr)
        if (const auto found = barBitmaps->find (1.0f); found != barBitmaps->end())
            baseBitmap = found->second;

    for (int i = 0; i < 10; ++i)
    {
        const auto row = i * rowsPerColour;
        // Reads column 5 of the scale-1 bar at row i times rowsPerColour: a 200-row bar gives rows
        // 0, 20, up to 180. Without a scale-1 bitmap, or with a bar narrower than 6 columns, every
        // band gets the default Colour.
        peakColours[(size_t) i] = baseBitmap.isValid() && baseBitmap.getWidth() >= 6 && row < baseBitmap.getHeight()
            ? baseBitmap.getPixelAt (5, row)
            : juce::Colour();
    }
}

float AKStereoMeter::proportionForDb (float db) const
{
    // Two straight pieces meet at -36 dB: minDb to -36 fills the bottom 0.2777778 of the bar, and
    // -36 to maxDb the rest. With maxDb 0, -18 dB gives 0.5 × 0.7222222 + 0.2777778 ≈ 0.639.
    const auto p = db <= -36.0f ? (db - minDb) / (-36.0f - minDb) * 0.2777778f
                                : (db + 36.0f) / (maxDb + 36.0f) * 0.7222222f + 0.2777778f;
    return juce::jlimit (0.0f, 1.0f, p);
}

void AKStereoMeter::advance (size_t c, float db, juce::int64 elapsedMs)
{
    // A higher reading takes over at once. Otherwise the level falls in proportion to elapsed time
    // while it is above minDb.
    if (db >= levelDb[c])
        levelDb[c] = db;
    else if (levelDb[c] > minDb)
        levelDb[c] -= (float) elapsedMs * releaseDbPerMs;

    // A new peak restarts the hold. Once the hold has run out, the peak falls with elapsed time,
    // and a reading above the fallen peak replaces it without restarting the hold.
    if (db > peakDb[c])
    {
        peakDb[c] = db;
        holdRemainingMs[c] = peakHoldMs;
    }
    else if (holdRemainingMs[c] > 0)
    {
        // Clamped so that a long gap ends the hold at 0; the fall begins on the next call.
        holdRemainingMs[c] = juce::jmax ((juce::int64) 0, holdRemainingMs[c] - elapsedMs);
    }
    else
    {
        holdRemainingMs[c] = 0;
        if (peakDb[c] > minDb)
            peakDb[c] -= (float) elapsedMs * peakFallDbPerMs;
        if (db > peakDb[c])
            peakDb[c] = db;
    }
}

bool AKStereoMeter::updateShown (float value, float& shown, float& proportion)
{
    bool moved = false;
    // The shown value changes only on moves over 0.5 dB, and that decides the repaint. The
    // proportion always follows the exact value, so a repaint caused by the other channel draws
    // current positions.
    if (std::abs (value - shown) > 0.5f)
    {
        shown = value;
        moved = true;
    }
    proportion = proportionForDb (value);
    return moved;
}

void AKStereoMeter::setLevels (const float& leftPeak, const float& rightPeak, juce::int64 elapsedMs, bool clipLeft, bool clipRight)
{
    // A clock that went backwards would make levels rise.
    elapsedMs = juce::jmax ((juce::int64) 0, elapsedMs);
    // The tiny offset keeps log10 finite: silence becomes about -360 dB.
    const float db[2] = { 20.0f * std::log10 (peakOrSilence (leftPeak) + 1e-18f),
                          20.0f * std::log10 (peakOrSilence (rightPeak) + 1e-18f) };

    bool needsRepaint = false;
    const bool clips[2] = { clipLeft, clipRight };
    for (size_t c = 0; c < 2; ++c)
    {
        if (clips[c] != clip[c])
        {
            clip[c] = clips[c];
            needsRepaint = true;
        }
    }

    for (size_t c = 0; c < 2; ++c)
        advance (c, db[c], elapsedMs);

    for (size_t c = 0; c < 2; ++c)
    {
        // needsRepaint comes after the call so that every updateShown runs; with it first, the ||
        // would skip refreshing the shown values and proportions.
        needsRepaint = updateShown (peakDb[c], shownPeakDb[c], peakProportion[c]) || needsRepaint;
        needsRepaint = updateShown (levelDb[c], shownLevelDb[c], levelProportion[c]) || needsRepaint;
    }

    if (needsRepaint)
        repaint();
}

void AKStereoMeter::setLevelSource (std::function<StereoLevels()> source)
{
    levelSource = std::move (source);
}

void AKStereoMeter::update (juce::int64 elapsedMs)
{
    // Without a source nothing advances, and the meter holds its state until setLevels is called
    // directly.
    if (levelSource == nullptr)
        return;
    const auto reading = levelSource();
    setLevels (reading.left, reading.right, elapsedMs, reading.clipLeft, reading.clipRight);
}

void AKStereoMeter::paint (juce::Graphics& g)
{
    const auto contextScale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto width = getWidth();

    const Picture clipBackground (clipBackgroundBitmaps, contextScale);
    const Picture clipPicture (clipBitmaps, contextScale);
    const Picture track (trackBitmaps, contextScale);
    const Picture bar (barBitmaps, contextScale);

    const auto cb = clipBackground.size;
    clipBackground.draw (g, clipBackgroundPosition.x, clipBackgroundPosition.y);
    clipBackground.draw (g, width - clipBackgroundPosition.x - cb.x, clipBackgroundPosition.y);

    const auto clipX = (cb.x - clipPicture.width()) / 2;
    const auto clipY = clipBackgroundPosition.y + (cb.y - clipPicture.height()) / 2;
    if (clip[left])
        clipPicture.draw (g, clipBackgroundPosition.x + clipX, clipY);
    if (clip[right])
        clipPicture.draw (g, width - clipBackgroundPosition.x - cb.x + clipX, clipY);

    const auto ts = track.size;
    track.draw (g, trackPosition.x, trackPosition.y);
    track.draw (g, width - trackPosition.x - ts.x, trackPosition.y);

    if (bar.isValid())
    {
        const auto bw = bar.width();
        const auto bh = bar.height();
        const int barX[2] = { trackPosition.x + (ts.x - bw) / 2, width - trackPosition.x - ts.x + (ts.x - bw) / 2 };
        const auto top = trackPosition.y + (ts.y - bh) / 2;

        for (size_t c = 0; c < 2; ++c)
        {
            // Each bar is lit from the bottom. A proportion of 0.75 on a 200-row bar leaves 50
            // unlit rows, so rows 50 to 199 are drawn from the bitmap at its own scale.
            const auto unlit = (int) ((1.0f - levelProportion[c]) * (float) bh);
            const auto sourceTop = (int) ((float) unlit * bar.scale);
            const auto sourceBottom = (int) ((float) bh * bar.scale);
            if (bh - unlit > 0)
                g.drawImage (bar.image, barX[c], top + unlit, bw, bh - unlit, 0, sourceTop, bar.image.getWidth(), sourceBottom - sourceTop);
        }

        for (size_t c = 0; c < 2; ++c)
        {
            if (! (peakProportion[c] > 0.0f))
                continue;
            const auto offset = (1.0f - peakProportion[c]) * (float) bh;
            // The line takes its band's sampled colour: 50 rows down, with 20 rows per colour, is
            // band 2.
            g.setColour (getPeakColour (juce::jmin (9, (int) offset / rowsPerColour)));
            g.fillRect (barX[c], (int) ((float) top + offset), bw, 1);
        }
    }

    if (scaleDrawable != nullptr)
    {
        const auto* composite = dynamic_cast<const juce::DrawableComposite*> (scaleDrawable.get());
        // The scale is centred using the SVG's content width, or the bounds of any other drawable,
        // truncated to whole pixels. It is then moved left by scaleOffset.x and down by
        // scaleOffset.y.
        const auto scaleWidth = composite != nullptr ? composite->getContentArea().getWidth() : scaleDrawable->getDrawableBounds().getWidth();
        scaleDrawable->draw (g, 1.0f,
                             juce::AffineTransform::translation ((float) ((int) ((float) width * 0.5f - scaleWidth * 0.5f) - scaleOffset.x),
                                                                 (float) scaleOffset.y));
    }
}

void AKStereoMeter::mouseDown (const juce::MouseEvent&)
{
    if (onClick != nullptr)
        onClick();
}
