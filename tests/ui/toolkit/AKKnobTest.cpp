/*
 * Checks a strip-image knob and its decibel variant against rendered pixels and parameter state.
 * Each test binds an AKKnob or AKVolumeKnob to volumeId in a fresh TestParameters. It moves the
 * value through the parameters, a mouse drag or a value label, then renders with snapshot at scale
 * 1 and 2 and probes single pixels. AKKnob picks one frame of a vertical strip from the value.
 * AKVolumeKnob also formats and parses whole-decibel text and draws a value ring, which is probed
 * at points from ringPoint over a plain background.
 */
#include "ui/toolkit/AKKnob.h"
#include "ui/toolkit/AKVolumeKnob.h"

#include "WidgetFixtures.h"

#include <clocale>
#include <cmath>
#include <cstdlib>

using namespace widgetfixtures;

namespace
{
const juce::Colour knobBackground (0xff202020);

/** The colour a probe point shows, where a ring segment of the colour covers it fully. */
juce::Colour over (juce::Colour colour)
{
    // Blending a possibly translucent ring colour over the opaque background gives the exact pixel
    // that a fully covered probe point should show.
    return knobBackground.overlaidWith (colour);
}

/** A point on the value ring, `turn` radians clockwise from 12 o'clock. */
juce::Point<int> ringPoint (const AKVolumeKnob& knob, float turn)
{
    // The centre sits half a pixel above the middle and the radius is 95% of knob.radius, where
    // the tests expect the ring's colour; turn 0 is straight above the centre, and a positive turn
    // moves right because sin grows while cos shrinks.
    const auto centreX = (float) knob.getWidth() * 0.5f;
    const auto centreY = (float) knob.getHeight() * 0.5f - 0.5f;
    const auto r = knob.radius * 0.95f;
    return { juce::roundToInt (centreX + r * std::sin (turn)), juce::roundToInt (centreY - r * std::cos (turn)) };
}

/** Builds a German locale (decimal comma) in the build tree once, and switches the C library's
    number reading to it while it lives. */
class GermanNumbers
{
public:
    GermanNumbers()
    {
        // The locale is built only when its folder is missing, so later runs reuse it; if
        // localedef cannot start, setlocale below fails and active stays false, which makes the
        // test skip.
        const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile ("locales");
        if (! folder.getChildFile ("de_DE.UTF-8").isDirectory())
        {
            folder.createDirectory();
            juce::ChildProcess localedef;
            if (localedef.start (juce::StringArray { "localedef", "-i", "de_DE", "-f", "UTF-8", folder.getChildFile ("de_DE.UTF-8").getFullPathName() }))
                localedef.waitForProcessToFinish (60000);
        }
        setenv ("LOCPATH", folder.getFullPathName().toRawUTF8(), 1);
        active = std::setlocale (LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    }
    ~GermanNumbers()
    {
        // Restoring the C numeric locale first keeps later tests reading a point as the decimal
        // separator.
        std::setlocale (LC_NUMERIC, "C");
        unsetenv ("LOCPATH");
    }

    bool active = false;
};
}

TEST (AKKnob, ShowsTheFrameOfItsValue)
{
    TestParameters parameters;
    AKKnob knob (parameters.state, volumeId);
    knob.setVisible (true);
    EXPECT_EQ (knob.tag, 1);
    EXPECT_EQ (knob.getComponentID(), volumeId);

    // Five 40 x 30 frames, each one solid colour, so the probed colour tells which frame is
    // painted; the knob's bounds become one frame at the given position.
    const auto strip = stripSet (frameColours (5), 40, 30);
    knob.setKnobImage ({ 3, 4 }, strip.get(), 5);
    ASSERT_EQ (knob.getBounds(), juce::Rectangle<int> (3, 4, 40, 30));

    struct Row
    {
        float value;
        int frame;
    };
    // The rows fit frame = floor(proportion × (frames - 1)) over -24..24: 0 dB gives 0.5 × 4 = 2,
    // and 23.9 dB gives 47.9 / 48 × 4 ≈ 3.99, which lands on frame 3, so only 24 itself shows the
    // last frame.
    for (const auto& row : std::vector<Row> { { -24.0f, 0 }, { 0.0f, 2 }, { 24.0f, 4 }, { 23.9f, 3 } })
    {
        parameters.setPlainValue (volumeId, row.value);
        for (const float scale : { 1.0f, 2.0f })
            EXPECT_EQ (snapshot (knob, scale).getPixelAt ((int) (20 * scale), (int) (15 * scale)), frameColours (5)[(size_t) row.frame])
                << row.value << " at " << scale;
    }

    // One frame shows whatever the value.
    knob.setKnobImage ({ 3, 4 }, strip.get(), 1);
    // With one frame the whole 150-pixel strip counts as that frame, so the knob grows to 40 x 150
    // and shows frame colour 0 at any value.
    EXPECT_EQ (knob.getBounds(), juce::Rectangle<int> (3, 4, 40, 150));
    EXPECT_EQ (snapshot (knob, 1.0f).getPixelAt (20, 15), frameColours (5)[0]);

    // No frame height exists below one frame: the bounds stay and nothing is painted.
    for (const int frames : { 0, -1 })
    {
        // For zero or negative counts the bounds keep the last valid size rather than moving to
        // (9, 9), and paint draws nothing.
        knob.setKnobImage ({ 9, 9 }, strip.get(), frames);
        EXPECT_EQ (knob.getBounds(), juce::Rectangle<int> (3, 4, 40, 150));
        EXPECT_TRUE (snapshot (knob, 1.0f).getPixelAt (20, 15).isTransparent());
    }
}

TEST (AKKnob, AZeroWidthRangeShowsTheFirstFrame)
{
    TestParameters parameters;
    AKKnob knob (parameters.state, volumeId);
    knob.setVisible (true);
    // With minimum equal to maximum there is no width to take a proportion of, and the test
    // expects frame 0.
    knob.setRange (3.0, 3.0);
    const auto strip = stripSet (frameColours (5), 20, 20);
    knob.setKnobImage ({}, strip.get(), 5);
    EXPECT_EQ (snapshot (knob, 1.0f).getPixelAt (10, 10), frameColours (5)[0]);
}

TEST (AKKnob, ADragUpwardsRaisesTheValueAndTheParameterFollows)
{
    TestParameters parameters;
    AKKnob knob (parameters.state, volumeId);
    const auto strip = stripSet (frameColours (1), 60, 60);
    knob.setKnobImage ({}, strip.get(), 1);
    knob.setVisible (true);

    // The drag runs from y 40 to y 0, 40 pixels upwards, and the buttonless mouseUp ends the
    // gesture before the knob and parameter are compared.
    const juce::Point<float> down (30.0f, 40.0f);
    knob.mouseDown (mouseEvent (knob, down, leftButton, down));
    knob.mouseDrag (mouseEvent (knob, { 30.0f, 0.0f }, leftButton, down, true));
    knob.mouseUp (mouseEvent (knob, { 30.0f, 0.0f }, {}, down, true));

    EXPECT_GT (knob.getValue(), 0.0);
    EXPECT_FLOAT_EQ (parameters.plainValue (volumeId), (float) knob.getValue());
}

TEST (AKVolumeKnob, WritesTheIntegerPartWithSignAndUnitAndReadsDecimalNumbersOnly)
{
    TestParameters parameters;
    AKVolumeKnob knob (parameters.state, volumeId, "dB");
    // Value 10 is set first so that rejected text shows as the value staying at 10.
    parameters.setPlainValue (volumeId, 10.0f);

    struct Written
    {
        double value;
        const char* text;
    };
    // The integer part is truncated toward zero: 3.7 gives +3, -12.9 gives -12, and both 0.4 and
    // -0.6 give an unsigned 0; positive values get a plus sign, and the unit follows a space.
    for (const auto& row : std::vector<Written> { { 3.7, "+3 dB" }, { 0.4, "0 dB" }, { -0.6, "0 dB" }, { -12.9, "-12 dB" }, { 1.0, "+1 dB" }, { 24.0, "+24 dB" } })
        EXPECT_EQ (knob.getTextFromValue (row.value), row.text) << row.value;

    struct Read
    {
        const char* text;
        double value; // NAN: the current value (10) stays
    };
    // Reading skips leading blanks, accepts exponent and leading-point forms, and stops at the
    // first character outside a decimal number. It clamps to -24..24 (+30 → 24, -100 → -24).
    // Empty, lone-sign, doubly signed, infinite, NaN and overflowing text keep the value.
    const std::vector<Read> rows {
        { "-6dB", -6.0 },
        { "-6 dB", -6.0 },
        { "  -6", -6.0 },
        { "\t-6", -6.0 },
        { "+30", 24.0 },
        { "-100", -24.0 },
        { "d3", 3.0 }, // every letter of the unit goes
        { "1.5e1", 15.0 },
        { ".5", 0.5 },
        { "-.5", -0.5 },
        { "12abc", 12.0 },
        { "0x10", 0.0 }, // no hexadecimal: the number is the 0 before the x
        { "abc", NAN },
        { "", NAN },
        { "nan", NAN },
        { "inf", NAN },
        { "-inf", NAN },
        { "infinity", NAN },
        { "+-5", NAN },
        { "1e999", NAN },
        { "-", NAN },
    };
    for (const auto& row : rows)
    {
        const auto value = knob.getValueFromText (row.text);
        EXPECT_EQ (value, std::isnan (row.value) ? 10.0 : row.value) << "\"" << row.text << "\"";
    }
}

TEST (AKVolumeKnob, ReadsTextTheSameWayInALocaleWithADecimalComma)
{
    TestParameters parameters;
    AKVolumeKnob knob (parameters.state, volumeId, "dB");
    GermanNumbers german;
    if (! german.active)
        GTEST_SKIP() << "no German locale could be built (localedef and the locales package are needed)";

    // In de_DE strtod stops at the point and reads 6, which proves the locale took hold before the
    // knob is tested.
    ASSERT_EQ (std::strtod ("-6.5", nullptr), -6.0) << "the locale should read a point as the end of the number";
    EXPECT_EQ (knob.getValueFromText ("-6.5 dB"), -6.5);
    // The knob reads a point even here and never a comma, so "-6,5" stops at the comma and gives
    // -6.
    EXPECT_EQ (knob.getValueFromText ("-6,5"), -6.0);
}

TEST (AKVolumeKnob, TheValueLabelShowsTheValueAndTakesTypedNumbers)
{
    juce::SharedResourcePointer<AKDefaultLookAndFeel> inter;
    struct Row
    {
        const char* typed;
        float expected; // NAN: the value stays at 10
    };
    const std::vector<Row> rows {
        { "-6dB", -6.0f },
        { "-6 dB", -6.0f },
        { "  -6", -6.0f },
        { "+30", 24.0f },
        { "abc", NAN },
        { "nan", NAN },
        { "inf", NAN },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.typed);
        // Fresh parameters, knob and label for each row, so every typed text starts from 10.
        TestParameters parameters;
        AKVolumeKnob knob (parameters.state, volumeId, "dB");
        parameters.setPlainValue (volumeId, 10.0f);
        juce::Label label;
        label.setEditable (true, true, false);
        knob.assignValueLabel (&label);
        EXPECT_EQ (label.getText(), "+10 dB");

        label.setText (row.typed, juce::sendNotificationSync);
        pumpMessages();

        const auto expected = std::isnan (row.expected) ? 10.0f : row.expected;
        EXPECT_EQ (knob.getValue(), expected);
        EXPECT_EQ (parameters.plainValue (volumeId), expected);
        // The label ends up showing the formatted value, never the typed text, even when that text
        // was rejected.
        EXPECT_EQ (label.getText(), AKVolumeKnob::valueToText (expected, "dB"));
    }
}

TEST (AKVolumeKnob, AValueChangeWhileTheLabelIsEditedKeepsTheTypedTextWhichReturnApplies)
{
    juce::SharedResourcePointer<AKDefaultLookAndFeel> inter;
    for (const bool pressReturn : { true, false })
    {
        SCOPED_TRACE (pressReturn ? "Return" : "Escape");
        TestParameters parameters;
        AKVolumeKnob knob (parameters.state, volumeId, "dB");
        parameters.setPlainValue (volumeId, 10.0f);
        juce::Label label;
        label.setEditable (true, true, false);
        knob.assignValueLabel (&label);

        label.showEditor();
        auto* editor = label.getCurrentTextEditor();
        ASSERT_NE (editor, nullptr);
        editor->setText ("-6", false);

        // Automation moves the volume while the user types.
        parameters.setPlainValue (volumeId, 3.0f);
        pumpMessages();
        EXPECT_EQ (knob.getValue(), 3.0);
        ASSERT_TRUE (label.isBeingEdited());
        // The knob follows the automated 3 while the open editor keeps the user's -6 untouched.
        EXPECT_EQ (label.getCurrentTextEditor()->getText(), "-6");

        label.getCurrentTextEditor()->keyPressed (juce::KeyPress (pressReturn ? juce::KeyPress::returnKey : juce::KeyPress::escapeKey));
        pumpMessages();
        EXPECT_FALSE (label.isBeingEdited());
        // Return commits the typed -6; Escape discards it and leaves the automated 3.
        const auto expected = pressReturn ? -6.0f : 3.0f;
        EXPECT_EQ (parameters.plainValue (volumeId), expected);
        EXPECT_EQ (label.getText(), AKVolumeKnob::valueToText (expected, "dB"));
    }
}

TEST (AKVolumeKnob, DrawsTheArcFromZeroAboveInArcColourAndBelowInPointerColour)
{
    TestParameters parameters;
    AKVolumeKnob knob (parameters.state, volumeId, "dB");
    knob.setVisible (true);
    const auto picture = stripSet ({ knobBackground }, 140, 140);
    knob.setKnobImage ({}, picture.get(), 1);
    ASSERT_EQ (knob.getBounds(), juce::Rectangle<int> (0, 0, 140, 140));

    // From 0 (12 o'clock) +6 dB of the 48 dB range turns an eighth of the 270 degrees clockwise.
    const auto probeTurn = 0.125f * 4.712389f * 0.5f;
    struct Row
    {
        float value;
        juce::Colour clockwise, anticlockwise;
    };
    const std::vector<Row> rows {
        { 6.0f, over (knob.arcColour), knobBackground },
        { -6.0f, knobBackground, over (knob.pointerColour) },
        { 0.05f, knobBackground, knobBackground },
        { -0.05f, knobBackground, knobBackground },
    };
    for (const auto& row : rows)
    {
        parameters.setPlainValue (volumeId, row.value);
        for (const float scale : { 1.0f, 2.0f })
        {
            SCOPED_TRACE (juce::String (row.value) + " at scale " + juce::String (scale));
            const auto image = snapshot (knob, scale);
            // probeTurn is half of 0.125 × 4.712389 (270 degrees in radians), the turn for +6 dB;
            // at about 0.29 rad on either side of 12 o'clock it lies inside both the +6 and -6 dB
            // arcs.
            const auto right = ringPoint (knob, probeTurn) * scale;
            const auto left = ringPoint (knob, -probeTurn) * scale;
            EXPECT_TRUE (nearColour (image.getPixelAt (right.x, right.y), row.clockwise, 4)) << image.getPixelAt (right.x, right.y).toString();
            EXPECT_TRUE (nearColour (image.getPixelAt (left.x, left.y), row.anticlockwise, 4)) << image.getPixelAt (left.x, left.y).toString();

            // Near 0 nothing but the pointer is drawn, however small the arc would be.
            knob.drawArc = false;
            const auto withoutArc = snapshot (knob, scale);
            knob.drawArc = true;
            int differing = 0;
            for (int y = 0; y < image.getHeight(); ++y)
                for (int x = 0; x < image.getWidth(); ++x)
                    differing += image.getPixelAt (x, y) != withoutArc.getPixelAt (x, y) ? 1 : 0;
            // Below 0.1 dB the arc is left out entirely, while at 6 dB it covers more than 100
            // pixels.
            if (std::abs (row.value) < 0.1f)
                EXPECT_EQ (differing, 0);
            else
                EXPECT_GT (differing, 100);
        }
    }

    // A range without width draws the picture and the pointer but no arc.
    knob.setRange (3.0, 3.0);
    const auto image = snapshot (knob, 1.0f);
    for (const auto turn : { probeTurn, -probeTurn })
        EXPECT_EQ (image.getPixelAt (ringPoint (knob, turn).x, ringPoint (knob, turn).y), knobBackground);
}
