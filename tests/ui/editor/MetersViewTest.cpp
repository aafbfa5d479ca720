/*
 * Tests MetersView on a real processor. The processor's peak meters are fed directly, and the view
 * reads them through updateMeters against a clock the test steps by hand. The tests check
 * throttled level updates, clearing clip flags with a click, and the volume knob, label and
 * safe-headroom button working through their parameters. They also cover the locked volume. The
 * helpers build mouse events and call a component's handlers directly, and a backdrop draws the
 * bottom panel picture under the view for the PNGs.
 */
#include "ui/editor/MetersView.h"

#include "EditorViewFixtures.h"
#include "content/LibraryTestEnvironment.h"
#include "processor/VeldhallAudioProcessor.h"
#include "ui/toolkit/VeldhallLookAndFeelLabelFont.h"

#include <cmath>

using namespace editorfixtures;

namespace
{
/** Hands the processor's meter one stereo block at a constant level. */
void feed (PeakLevelMeter& meter, float level)
{
    // Every sample of both channels equals the level, so the peak each channel reports is exactly
    // that level.
    juce::AudioBuffer<float> block (2, 32);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (block.getWritePointer (c), level, 32);
    meter.process (juce::dsp::AudioBlock<const float> (block));
}

juce::MouseEvent mouseAt (juce::Component& component, juce::Point<float> position, juce::ModifierKeys mods)
{
    // The event's press position equals its position and it is a single, undragged click whose
    // event and originating component are both the target.
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &component, &component, now, position, now, 1, false);
}

/** A press on the component, as the framework would deliver it to an enabled one. */
void pressOn (juce::Component& component)
{
    const auto centre = component.getLocalBounds().getCentre().toFloat();
    // The handlers are called directly, bypassing the framework's dispatch, so a disabled
    // component receives the press too and any ignoring must happen in the component itself.
    component.mouseDown (mouseAt (component, centre, juce::ModifierKeys::leftButtonModifier));
    component.mouseUp (mouseAt (component, centre, {}));
}

/** An upward drag over the knob: raises the value of an enabled knob. */
void dragUp (juce::Slider& knob)
{
    // The drag starts at three quarters of the knob's height and ends 60 px higher.
    const juce::Point<float> down (knob.getWidth() * 0.5f, knob.getHeight() * 0.75f);
    const auto now = juce::Time::getCurrentTime();
    const auto event = [&] (juce::Point<float> p, juce::ModifierKeys mods, bool dragged) {
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, mods, juce::MouseInputSource::defaultPressure,
                                 juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
                                 juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, &knob, &knob, now, down,
                                 now, 1, dragged);
    };
    const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);
    knob.mouseDown (event (down, left, false));
    // Every event keeps the press position down, so the slider measures the 60 px drag from where
    // it started.
    knob.mouseDrag (event (down.translated (0.0f, -60.0f), left, true));
    knob.mouseUp (event (down.translated (0.0f, -60.0f), {}, true));
}

struct MetersViewTest : ViewTest
{
    MetersViewTest()
    {
        // The view gets the same 272 by 216 size the backdrop uses.
        view.setBounds (0, 0, 272, 216);
        view.setClock ([this] { return nowMs; });
    }

    float privateValue (const char* id)
    {
        // The normalized 0..1 value of a parameter in the processor's private tree.
        return processor.hiddenProcessor.privateTreeState.getParameter (id)->getValue();
    }

    LibraryTestEnvironment env;
    VeldhallAudioProcessor processor;
    VeldhallLookAndFeelLabelFont captionLookAndFeel;
    MetersView view { images, processor, processor.publicParameterSpecs, processor.privateParameterSpecs, captionLookAndFeel, nullptr };
    double nowMs = 5000.0;
};

/** The panel as it sits on the editor's bottom panel picture, for the PNGs. */
struct OnBottomPanel : juce::Component
{
    OnBottomPanel (MRImagesContainer& images, juce::Component& panel, bool rightSide)
        : picture (images.getImage ("bottomPanel_png"))
    {
        // The backdrop shows the bottom 216 rows of the picture, shifted to x 824 for the right
        // side; a picture 300 high gives an offset of (0, 84), and a missing picture gives 0.
        const auto h = picture != nullptr ? (int) picture->getHeight() : 216;
        offset = { rightSide ? 824 : 0, h - 216 };
        setSize (272, 216);
        panel.setTopLeftPosition (0, 0);
        addAndMakeVisible (panel);
    }

    void paint (juce::Graphics& g) override
    {
        // Black first, so the backdrop is still filled when the picture is missing.
        g.fillAll (juce::Colours::black);
        if (picture != nullptr)
            AKImage::drawBitmapRegion (g, picture->getBitmaps(), getLocalBounds(), getLocalBounds() + offset);
    }

    std::shared_ptr<AKImage> picture;
    juce::Point<int> offset;
};
}

TEST_F (MetersViewTest, FeedsTheMetersAtMostEvery40MsWithTheTimeThatReallyPassed)
{
    const float half = 0.5f;
    const float halfDb = juce::Decibels::gainToDecibels (half);
    feed (processor.inputMeter, half);
    // A quarter is 6.02 dB below a half, so the output's right bar should read about -12.04 dB.
    feed (processor.outputMeter, half * 0.5f);
    view.updateMeters();
    EXPECT_NEAR (view.inputMeter.getLevelDb (AKStereoMeter::left), halfDb, 0.01f);
    EXPECT_NEAR (view.outputMeter.getLevelDb (AKStereoMeter::right), halfDb - 6.02f, 0.01f);

    // Silence from now on: the bars fall 15 dB/s, so the fall tells the time each feed passed.
    feed (processor.inputMeter, 0.0f);
    feed (processor.outputMeter, 0.0f);
    // 20 and 39.9 ms after 5000 are both under 40 ms, so updateMeters leaves the level exactly
    // where it was.
    for (const double tick : { 20.0, 39.9 })
    {
        nowMs = 5000.0 + tick;
        view.updateMeters();
        EXPECT_FLOAT_EQ (view.inputMeter.getLevelDb (AKStereoMeter::left), halfDb) << tick;
    }

    nowMs = 5040.0;
    view.updateMeters();
    // A full 40 ms passed: 15 dB/s times 0.04 s is a 0.6 dB fall on both meters.
    EXPECT_NEAR (view.inputMeter.getLevelDb (AKStereoMeter::left), halfDb - 0.6f, 0.01f);
    EXPECT_NEAR (view.outputMeter.getLevelDb (AKStereoMeter::right), halfDb - 6.02f - 0.6f, 0.01f);

    // The next feed counts from 5040, not from the skipped ticks.
    nowMs = 5060.0;
    // 5060 is only 20 ms after the last feed and is skipped; 5100 is 60 ms after 5040, so the fall
    // is 0.9 dB more.
    view.updateMeters();
    nowMs = 5100.0;
    view.updateMeters();
    EXPECT_NEAR (view.inputMeter.getLevelDb (AKStereoMeter::left), halfDb - 0.6f - 0.9f, 0.01f);
}

TEST_F (MetersViewTest, AClickOnEitherMeterClearsTheClipFlagsOfBoth)
{
    // Each pass clips both meters, clicks only one of them and expects both processor meters
    // cleared.
    for (auto* meter : { &view.inputMeter, &view.outputMeter })
    {
        feed (processor.inputMeter, 1.0f);
        feed (processor.outputMeter, 1.0f);
        // Each feed moves the clock 100 ms, well past the 40 ms throttle, so updateMeters takes
        // it.
        nowMs += 100.0;
        view.updateMeters();
        ASSERT_TRUE (view.inputMeter.isClipShown (AKStereoMeter::left));
        ASSERT_TRUE (view.outputMeter.isClipShown (AKStereoMeter::right));

        pressOn (*meter);
        EXPECT_FALSE (processor.inputMeter.isLeftClipped() || processor.inputMeter.isRightClipped());
        EXPECT_FALSE (processor.outputMeter.isLeftClipped() || processor.outputMeter.isRightClipped());

        // A level below clipping after the click shows that the view's flags stay cleared too, not
        // just the processor's.
        feed (processor.inputMeter, 0.5f);
        feed (processor.outputMeter, 0.5f);
        nowMs += 100.0;
        view.updateMeters();
        for (auto* shown : { &view.inputMeter, &view.outputMeter })
            EXPECT_FALSE (shown->isClipShown (AKStereoMeter::left) || shown->isClipShown (AKStereoMeter::right));
    }
}

TEST_F (MetersViewTest, KnobReadoutAndSwitchWorkThroughTheirParameters)
{
    auto* volume = processor.publicTreeState.getParameter ("Volume");
    // The knob and its label follow the parameter in dB: -20 dB shows as -20 on the knob and "-20
    // dB" in the label.
    volume->setValueNotifyingHost (volume->convertTo0to1 (-20.0f));
    EXPECT_DOUBLE_EQ (view.volumeKnob.getValue(), -20.0);
    EXPECT_EQ (view.volumeLabel.getText(), "-20 dB");

    // Text typed into the label reaches the parameter only through the knob.
    view.volumeLabel.setText ("-7 dB", juce::sendNotificationSync);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20); // the knob passes it on asynchronously
    EXPECT_NEAR (volume->convertFrom0to1 (volume->getValue()), -7.0f, 0.01f);

    // Safe headroom starts below 0.5, and one click lifts it above.
    ASSERT_LT (privateValue ("SafeHeadroom"), 0.5f);
    click (view.safeHeadroomButton);
    EXPECT_GT (privateValue ("SafeHeadroom"), 0.5f);
}

TEST_F (MetersViewTest, ALockedVolumeShowsTheLockAndIgnoresTheMouseButKeepsItsValueAndLook)
{
    // The backdrop takes the view as its child at (0, 0) on the left side's offset.
    OnBottomPanel backdrop (images, view, false);
    view.updateMeters();
    EXPECT_FALSE (view.lockIcon.isVisible());
    writePng (backdrop, "meters-unlocked");

    const auto value = view.volumeKnob.getValue();
    // The knob's look before locking, for the pixel comparison below.
    const auto knobLook = view.volumeKnob.createComponentSnapshot (view.volumeKnob.getLocalBounds(), true, 1.0f);

    view.setVolumeLocked (true);
    EXPECT_TRUE (view.lockIcon.isVisible());
    EXPECT_FALSE (view.volumeKnob.isEnabled());
    EXPECT_FALSE (view.volumeLabel.isEnabled());

    // While locked, neither a drag on the knob nor a press on the label changes the value or
    // starts editing.
    dragUp (view.volumeKnob);
    pressOn (view.volumeLabel);
    EXPECT_DOUBLE_EQ (view.volumeKnob.getValue(), value);
    EXPECT_FALSE (view.volumeLabel.isBeingEdited());

    const auto lockedLook = view.volumeKnob.createComponentSnapshot (view.volumeKnob.getLocalBounds(), true, 1.0f);
    // Every third pixel of the locked knob must match the unlocked one, so locking draws no dimmed
    // or changed knob.
    for (int y = 0; y < knobLook.getHeight(); y += 3)
        for (int x = 0; x < knobLook.getWidth(); x += 3)
            ASSERT_EQ (lockedLook.getPixelAt (x, y), knobLook.getPixelAt (x, y)) << x << ", " << y;
    writePng (backdrop, "meters-locked");

    // Unlocking hides the lock again and lets the same drag raise the value.
    view.setVolumeLocked (false);
    EXPECT_FALSE (view.lockIcon.isVisible());
    dragUp (view.volumeKnob);
    EXPECT_GT (view.volumeKnob.getValue(), value);
}
