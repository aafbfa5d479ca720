#pragma once

#include "ui/toolkit/AKImage.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

/**
    Two vertical level bars built from pictures: per channel a track, the lit bar revealed from
    the bottom up to the level, a one-pixel peak-hold line in the bar picture's colour at its
    height, and a clip indicator; a vector scale between the bars.

    The owner feeds linear peaks (1.0 = full scale), the time since the previous call and the
    clip flags, directly (setLevels) or from a source it binds once (setLevelSource, then
    update). The level rises at once and falls 15 dB/s; the peak holds 3 s after it was last
    raised, then falls 9.9 dB/s until the level meets it. The scale is bent at -36 dB, which sits
    at 5/18 of the bar height. The meter repaints only when a shown value moved by more than
    0.5 dB or a clip flag changed; nothing decays between calls.

    A NaN or negative peak counts as 0 and a negative elapsed time as 0. Pictures not set are
    not drawn; they belong to the image container, which must outlive the meter.

    Thread contract: message thread only. The source is called on the message thread; it reads
    whatever the audio thread published (atomics) and hands copies.
*/
class AKStereoMeter : public juce::Component, public juce::SettableTooltipClient
{
public:
    /** One reading of a stereo level source. */
    struct StereoLevels
    {
        float left = 0.0f;
        float right = 0.0f;
        bool clipLeft = false;
        bool clipRight = false;
    };

    enum Channel
    {
        left = 0,
        right = 1
    };

    AKStereoMeter();

    /** Sets the bounds, stores the pictures and positions (the right channel's mirrored). The
        peak-line colours are sampled from the bar picture's scale-1 bitmap when first needed (the
        first peak line painted, or getPeakColour), not here: the pictures decode when drawn, and
        a meter that shows no peak reads no pixel. */
    void setImages (juce::Rectangle<int> bounds, const AKImage::BitmapSet* trackBitmaps, const AKImage::BitmapSet* barBitmaps,
                    const AKImage::BitmapSet* clipBackgroundBitmaps, const AKImage::BitmapSet* clipBitmaps,
                    std::shared_ptr<juce::Drawable> scale, juce::Point<int> trackPosition,
                    juce::Point<int> clipBackgroundPosition, juce::Point<int> scaleOffset);

    /** Advances the ballistics by the elapsed time and repaints when something shown moved. */
    void setLevels (const float& leftPeak, const float& rightPeak, juce::int64 elapsedMs, bool clipLeft, bool clipRight);

    /** The source update reads. */
    void setLevelSource (std::function<StereoLevels()> source);
    /** Reads the source once and passes the reading to setLevels; nothing without a source. */
    void update (juce::int64 elapsedMs);

    void paint (juce::Graphics& g) override;
    /** Calls onClick, for any button anywhere on the meter. */
    void mouseDown (const juce::MouseEvent& e) override;

    /** The bar height (0 to 1) that a level in decibels lights. */
    float proportionForDb (float db) const;

    float getLevelDb (Channel c) const noexcept { return levelDb[(size_t) c]; }
    float getPeakDb (Channel c) const noexcept { return peakDb[(size_t) c]; }
    float getLevelProportion (Channel c) const noexcept { return levelProportion[(size_t) c]; }
    float getPeakProportion (Channel c) const noexcept { return peakProportion[(size_t) c]; }
    bool isClipShown (Channel c) const noexcept { return clip[(size_t) c]; }
    juce::Colour getPeakColour (int band) const;

    std::function<void()> onClick;
    float maxDb = 0.0f;

private:
    using Pair = std::array<float, 2>;

    void advance (size_t channel, float db, juce::int64 elapsedMs);
    bool updateShown (float value, float& shown, float& proportion);
    /** Samples the colours once per setImages. */
    void samplePeakColours() const;

    const AKImage::BitmapSet* barBitmaps = nullptr;
    const AKImage::BitmapSet* trackBitmaps = nullptr;
    const AKImage::BitmapSet* clipBitmaps = nullptr;
    const AKImage::BitmapSet* clipBackgroundBitmaps = nullptr;
    std::shared_ptr<juce::Drawable> scaleDrawable;
    juce::Point<int> clipBackgroundPosition;
    juce::Point<int> trackPosition;
    juce::Point<int> scaleOffset;
    float minDb = -66.0f;
    Pair levelProportion { 0.0f, 0.0f };
    Pair levelDb { -66.0f, -66.0f };
    // Twice the floor, so the first setLevels repaints.
    Pair shownLevelDb { -132.0f, -132.0f };
    std::array<bool, 2> clip { false, false };
    Pair peakDb { -66.0f, -66.0f };
    Pair shownPeakDb { -132.0f, -132.0f };
    Pair peakProportion { 0.0f, 0.0f };
    std::array<juce::int64, 2> holdRemainingMs { 0, 0 };
    juce::int64 peakHoldMs = 3000;
    float peakFallDbPerMs = 0.0099f;
    float releaseDbPerMs = 0.015f;
    int rowsPerColour = 1;
    mutable std::array<juce::Colour, 10> peakColours {};
    mutable bool peakColoursSampled = false;
    std::function<StereoLevels()> levelSource;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AKStereoMeter)
};
