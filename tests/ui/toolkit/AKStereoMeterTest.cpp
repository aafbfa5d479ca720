/*
 * Checks a two-channel level meter that pulls its readings from a level-source callback. Each
 * update(elapsed ms) reads the source, moves the level and the held peak in decibels, shows or
 * hides the clip pictures and repaints only when something visible changed. FedMeter wires the
 * meter to the built-in pictures, which pictures() loads once. The tests compare snapshots with an
 * unlit meter, counting the rows that differ in each channel's column.
 */
#include "ui/toolkit/AKStereoMeter.h"
#include "ui/toolkit/MRImagesContainer.h"

#include "WidgetFixtures.h"

#include <cmath>

using namespace widgetfixtures;

namespace
{
// Amplitude from decibels: -20 dB gives 0.1 and 0 dB gives 1.
float linear (float db)
{
    return std::pow (10.0f, db / 20.0f);
}

/** The editor's built-in pictures, loaded once for all meter tests. */
MRImagesContainer& pictures()
{
    // Both statics are initialised once per process, so the resources load on the first call only;
    // the count from loadBinaryResources is not needed.
    static MRImagesContainer container { MRImagesContainer::BuiltInResources {} };
    static const int loaded = container.loadBinaryResources();
    juce::ignoreUnused (loaded);
    return container;
}

const AKImage::BitmapSet* bitmaps (const char* name)
{
    // A picture that is not found yields null, which setImages then receives.
    auto image = pictures().getImage (name);
    return image != nullptr ? image->getBitmaps() : nullptr;
}

/** A meter as the meters panel sets it up, fed from `levels`. */
struct FedMeter
{
    FedMeter()
    {
        auto scale = pictures().getImage ("Scale_svg");
        meter.setImages ({ 16, 17, 40, 185 }, bitmaps ("Meter_bckg_png"), bitmaps ("Meter_green_png"), bitmaps ("Peak_bckg_png"),
                         bitmaps ("Peak_red_png"), scale != nullptr ? scale->getDrawable() : nullptr, { 0, 13 }, { 0, 0 }, { 0, 13 });
        // The source returns a copy of levels each time update asks, so a test sets levels and
        // then calls update; the lambda captures this, so a FedMeter has to stay where it was
        // built.
        meter.setLevelSource ([this] { return levels; });
        meter.setVisible (true);
    }

    AKStereoMeter meter;
    AKStereoMeter::StereoLevels levels;
};

// Where the pictures sit: the 6 x 170 bar centred in the 8 x 172 track at (0, 13).
constexpr int barTop = 14, barHeight = 170, leftProbeX = 3, rightProbeX = 40 - 8 + 3;

/** Rows of the bar that differ from the unlit meter, in one channel's column. */
int litRows (const juce::Image& image, const juce::Image& unlit, int x)
{
    // Counts the bar's 170 rows in column x that differ from the unlit picture; a full bar gives
    // 170.
    int rows = 0;
    for (int y = barTop; y < barTop + barHeight; ++y)
        rows += image.getPixelAt (x, y) != unlit.getPixelAt (x, y) ? 1 : 0;
    return rows;
}
}

TEST (AKStereoMeter, LightsTheBarsOnTheScaleBentAtMinus36Decibels)
{
    // Without the green bar picture nothing could light, so a missing resource stops the test
    // here.
    ASSERT_NE (bitmaps ("Meter_green_png"), nullptr);
    FedMeter silent;
    const auto unlit = snapshot (silent.meter, 1.0f);

    struct Row
    {
        float left, right;
        int litLeft, litRight;
    };
    // Full scale lights all 170 rows and anything above it stays at the top; -36 dB lights 48 rows
    // and -51 dB 24, each channel on its own.
    const std::vector<Row> rows {
        { 1.0f, 0.0f, 170, 0 },
        { 0.0f, 1.0f, 0, 170 },
        { linear (-36.0f), linear (-51.0f), 48, 24 },
        { linear (-51.0f), linear (-36.0f), 24, 48 },
        { 4.0f, 0.0f, 170, 0 }, // above full scale: the top
        { 0.0f, 0.0f, 0, 0 },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.left) + " / " + juce::String (row.right));
        FedMeter fed;
        fed.levels = { row.left, row.right, false, false };
        // Each row uses a fresh meter, so one 40 ms update takes it from silence to the reading.
        fed.meter.update (40);
        const auto image = snapshot (fed.meter, 1.0f);
        EXPECT_EQ (litRows (image, unlit, leftProbeX), row.litLeft);
        EXPECT_EQ (litRows (image, unlit, rightProbeX), row.litRight);
    }

    // The scale bends at -36 dB: there the proportion is 0.2777778 (5/18), and 15 dB further down
    // it halves to 0.1388889.
    EXPECT_NEAR (silent.meter.proportionForDb (-36.0f), 0.2777778f, 1e-6f);
    EXPECT_NEAR (silent.meter.proportionForDb (-51.0f), 0.2777778f / 2.0f, 1e-6f);
}

TEST (AKStereoMeter, ThePeakHoldsThreeSecondsThenFallsToTheLevelEachChannelOnItsOwn)
{
    FedMeter fed;
    auto& meter = fed.meter;
    const auto unlit = snapshot (meter, 1.0f);

    // Left: a full-scale burst, then -40 dB. Right: silence, then a -20 dB burst 2 s later.
    struct Step
    {
        juce::int64 elapsed;
        float left, right;
        float peakLeft, peakRight;
    };
    // After its 3000 ms hold a peak falls about 9.9 dB per 1000 ms and stops at its channel's
    // level: left meets -40 dB at step 8, while right, fed silence that reads -66 dB, keeps
    // falling.
    const std::vector<Step> steps {
        { 40, 1.0f, 0.0f, 0.0f, -66.0f },
        { 1000, linear (-40.0f), 0.0f, 0.0f, -66.0f },
        { 1000, linear (-40.0f), linear (-20.0f), 0.0f, -20.0f },
        { 1000, linear (-40.0f), 0.0f, 0.0f, -20.0f }, // left: 3000 ms of hold gone
        { 1000, linear (-40.0f), 0.0f, -9.9f, -20.0f },
        { 1000, linear (-40.0f), 0.0f, -19.8f, -20.0f }, // right: 3000 ms of hold gone
        { 1000, linear (-40.0f), 0.0f, -29.7f, -29.9f },
        { 1000, linear (-40.0f), 0.0f, -39.6f, -39.8f },
        { 1000, linear (-40.0f), 0.0f, -40.0f, -49.7f }, // left meets its level
        { 1000, linear (-40.0f), 0.0f, -40.0f, -59.6f },
    };
    for (size_t i = 0; i < steps.size(); ++i)
    {
        SCOPED_TRACE ("step " + std::to_string (i));
        fed.levels = { steps[i].left, steps[i].right, false, false };
        meter.update (steps[i].elapsed);
        EXPECT_NEAR (meter.getPeakDb (AKStereoMeter::left), steps[i].peakLeft, 0.01f);
        EXPECT_NEAR (meter.getPeakDb (AKStereoMeter::right), steps[i].peakRight, 0.01f);

        if (i == 3)
        {
            // The held line sits at the top while the level has fallen 45 dB below it (15 dB/s
            // for 3 s; the next reading lifts it to the input's -40 dB again).
            const auto image = snapshot (meter, 1.0f);
            // The held peak's line lights the top row, while five rows lower the bar is as unlit
            // as the silent meter's.
            EXPECT_NE (image.getPixelAt (leftProbeX, barTop), unlit.getPixelAt (leftProbeX, barTop));
            EXPECT_EQ (image.getPixelAt (leftProbeX, barTop + 5), unlit.getPixelAt (leftProbeX, barTop + 5));
            EXPECT_NEAR (meter.getLevelDb (AKStereoMeter::left), -45.0f, 0.01f);
        }
    }
}

TEST (AKStereoMeter, NaNPeaksReadAsSilenceAndTimeNeverRunsBackwards)
{
    struct Row
    {
        const char* what;
        float peak;
        juce::int64 elapsed;
        float levelAfter;
    };
    // From a full-scale start, 1000 ms of a NaN or negative reading releases the level 15 dB to
    // -15, as silence would; a negative elapsed time moves nothing, and the peak stays held at 0
    // dB in every row.
    const std::vector<Row> rows {
        { "NaN falls like silence", NAN, 1000, -15.0f },
        { "negative peak falls like silence", -0.5f, 1000, -15.0f },
        { "negative time leaves the level", 0.0f, -1000, 0.0f },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        FedMeter fed;
        fed.levels = { 1.0f, 1.0f, false, false };
        fed.meter.update (40);
        fed.levels = { row.peak, row.peak, false, false };
        fed.meter.update (row.elapsed);
        EXPECT_NEAR (fed.meter.getLevelDb (AKStereoMeter::left), row.levelAfter, 0.01f);
        EXPECT_NEAR (fed.meter.getPeakDb (AKStereoMeter::right), 0.0f, 0.01f);
        EXPECT_TRUE (std::isfinite (fed.meter.getLevelProportion (AKStereoMeter::left)));
    }
}

TEST (AKStereoMeter, ShowsTheClipPictureWhileTheSourcesFlagStaysOn)
{
    FedMeter fed;
    const auto unlit = snapshot (fed.meter, 1.0f);
    const juce::Point<int> leftClip (4, 5), rightClip (40 - 4, 5);

    fed.levels = { 0.0f, 0.0f, true, false };
    for (int tick = 0; tick < 3; ++tick)
    {
        fed.meter.update (40);
        EXPECT_TRUE (fed.meter.isClipShown (AKStereoMeter::left));
        const auto image = snapshot (fed.meter, 2.0f);
        // At scale 2 the left clip picture is probed at doubled coordinates; the right clip, whose
        // flag is off, stays unlit.
        EXPECT_NE (image.getPixelAt (leftClip.x * 2, leftClip.y * 2), unlit.getPixelAt (leftClip.x, leftClip.y));
        EXPECT_EQ (snapshot (fed.meter, 1.0f).getPixelAt (rightClip.x, rightClip.y), unlit.getPixelAt (rightClip.x, rightClip.y));
    }

    fed.levels.clipLeft = false;
    fed.meter.update (40);
    EXPECT_FALSE (fed.meter.isClipShown (AKStereoMeter::left));
    EXPECT_EQ (snapshot (fed.meter, 1.0f).getPixelAt (leftClip.x, leftClip.y), unlit.getPixelAt (leftClip.x, leftClip.y));
}

TEST (AKStereoMeter, RepaintsOncePerVisibleChangeAndNeverForUnchangedValues)
{
    FedMeter fed;
    auto& repaints = countRepaints (fed.meter);

    struct Step
    {
        const char* what;
        AKStereoMeter::StereoLevels levels;
        int repaints;
    };
    // Only visible change counts: a first reading, a clip flag, or 0.6 dB of release; repeated
    // readings and the 0.3 dB of a 20 ms step cost no repaint.
    const std::vector<Step> steps {
        { "first reading", { 1.0f, 1.0f, false, false }, 1 },
        { "same reading", { 1.0f, 1.0f, false, false }, 0 },
        { "same again", { 1.0f, 1.0f, false, false }, 0 },
        { "a clip flag only", { 1.0f, 1.0f, true, false }, 1 },
        { "both channels move", { 0.5f, 0.5f, true, false }, 1 },
        { "under half a decibel of movement", { 0.5f, 0.5f, true, false }, 0 },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        const auto before = repaints.count;
        fed.levels = step.levels;
        // 40 ms of release moves the level 0.6 dB; 20 ms only 0.3 dB.
        fed.meter.update (step.what == std::string ("under half a decibel of movement") ? 20 : 40);
        EXPECT_EQ (repaints.count - before, step.repaints);
    }
}

TEST (AKStereoMeter, AClickCallsOnClickForAnyButton)
{
    AKStereoMeter meter;
    meter.setBounds (0, 0, 40, 185);
    int clicks = 0;
    meter.onClick = [&clicks] { ++clicks; };
    // Left and right buttons each count one click from mouseDown alone.
    for (const auto mods : { juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier) })
        meter.mouseDown (mouseEvent (meter, { 20.0f, 100.0f }, mods, { 20.0f, 100.0f }));
    EXPECT_EQ (clicks, 2);
}

TEST (AKStereoMeter, PeakColoursComeFromTheBarPictureWhenItIsWideEnough)
{
    // Ten bands of ten rows, each its own colour.
    std::vector<juce::Colour> bands;
    for (int i = 0; i < 10; ++i)
        bands.push_back (juce::Colour ((juce::uint8) (20 * i), 200, 40));

    // A bar picture at least 6 pixels wide yields the colour of each 10-row band for peak lines;
    // at width 5 every band gives the default colour.
    for (const int width : { 6, 5 })
    {
        SCOPED_TRACE (width);
        const auto bar = stripSet (bands, width, 10);
        AKStereoMeter meter;
        meter.setImages ({ 0, 0, 20, 100 }, nullptr, bar.get(), nullptr, nullptr, nullptr, {}, {}, {});
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ (meter.getPeakColour (i), width >= 6 ? bands[(size_t) i] : juce::Colour()) << i;
    }

    // A bar under ten rows still paints its peak lines (one row per colour band): here the
    // held peak's line at the top, over the rows the falling level left unlit.
    const auto shortBar = stripSet ({ juce::Colours::green, juce::Colours::blue }, 6, 4);
    const auto track = stripSet ({ juce::Colours::transparentBlack }, 6, 8);
    AKStereoMeter meter;
    meter.setImages ({ 0, 0, 20, 20 }, track.get(), shortBar.get(), nullptr, nullptr, nullptr, {}, {}, {});
    meter.setVisible (true);
    // A full reading and then 1000 ms of silence: the peak stays held at the top while the level
    // has fallen.
    meter.setLevels (1.0f, 1.0f, 40, false, false);
    meter.setLevels (0.0f, 0.0f, 1000, false, false);
    const auto image = snapshot (meter, 1.0f);
    // Row 0 takes the first band's green for the held peak, row 1 is unlit and row 7 shows the
    // bar's lower band in blue.
    EXPECT_EQ (image.getPixelAt (2, 0), juce::Colours::green);
    EXPECT_TRUE (image.getPixelAt (2, 1).isTransparent());
    EXPECT_EQ (image.getPixelAt (2, 7), juce::Colours::blue);
}

TEST (AKStereoMeter, PaintsOnlyThePicturesThatAreSet)
{
    AKStereoMeter meter;
    meter.setBounds (0, 0, 40, 185);
    meter.setVisible (true);
    // Full levels and both clip flags are set, yet with no picture set nothing at all is painted.
    meter.setLevels (1.0f, 1.0f, 40, true, true);
    const auto image = snapshot (meter, 1.0f);
    EXPECT_EQ (countPixels (image, [] (juce::Colour c) { return ! c.isTransparent(); }), 0);
}
