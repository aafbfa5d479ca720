/*
 * Builds the bottom-left panel from the image container and the processor's parameter trees, then
 * feeds the two stereo meters from the processor's peak meters on a throttle. The constructor
 * loads the pictures into members before the meters and the knob take bitmaps from them, and it
 * hands the volume readout to the knob. updateMeters compares the injected clock with the last
 * feed time, and setClock resets that time. A click on either meter clears the clip flags of both
 * processor meters.
 */
#include "ui/editor/MetersView.h"

#include "processor/VeldhallAudioProcessor.h"

#include <cmath>

namespace
{
// A missing picture gives null bitmaps instead of dereferencing a null pointer.
const AKImage::BitmapSet* bitmapsOf (const std::shared_ptr<AKImage>& image)
{
    return image != nullptr ? image->getBitmaps() : nullptr;
}

// This is the minimum gap between two feeds, at most 25 feeds a second.
constexpr double meterIntervalMs = 40.0;
}

MetersView::MetersView (MRImagesContainer& imagesToUse, VeldhallAudioProcessor& processorToUse, ParameterSpecs& publicSpecs,
                        ParameterSpecs& privateSpecs, juce::LookAndFeel& captionLookAndFeel, AKControlsListener*)
    : volumeKnob (processorToUse.publicTreeState, publicSpecs.idAt (1), "dB"),
      safeHeadroomButton (processorToUse.hiddenProcessor.privateTreeState, privateSpecs.idAt (1), 1,
                          imagesToUse.getImage ("VELDHALL_ONOFF_png")),
      processor (processorToUse),
      images (imagesToUse),
      clock ([] { return juce::Time::getMillisecondCounterHiRes(); })
{
    // These must load before setUpMeter, which reads these members.
    trackImage = images.getImage ("Meter_bckg_png");
    barImage = images.getImage ("Meter_green_png");
    clipBackgroundImage = images.getImage ("Peak_bckg_png");
    clipImage = images.getImage ("Peak_red_png");
    scaleImage = images.getImage ("Scale_svg");
    setUpMeter (inputMeter, { 16, 17, 40, 185 }, "Input signal");
    setUpMeter (outputMeter, { 216, 17, 40, 185 }, "Output signal");

    knobImage = images.getImage ("VELDHALL_gain_wheel_png");
    volumeKnob.setKnobImage ({ 60, 43 }, bitmapsOf (knobImage), 1);

    volumeLabel.setSize (70, 20);
    volumeLabel.setCentrePosition (volumeKnob.getBounds().getCentre().translated (0, -77));
    volumeLabel.setFont (juce::Font (16.0f, juce::Font::plain));
    volumeLabel.setColour (juce::Label::textColourId, volumeKnob.arcColour);
    volumeLabel.setJustificationType (juce::Justification::centred);

    // Opaque black: the pointer and the arc below 0 dB are black.
    volumeKnob.pointerColour = juce::Colour (0xff000000);
    volumeKnob.repaint();
    volumeKnob.setTooltip ("Output volume");

    // The readout edits on a single or a double click, and typed text is kept when focus leaves
    // it.
    volumeLabel.setEditable (true, true, false);
    volumeKnob.assignValueLabel (&volumeLabel);
    addAndMakeVisible (volumeKnob);
    addAndMakeVisible (volumeLabel);

    safeHeadroomCaption.setText ("Safe headroom", juce::dontSendNotification);
    // The caption uses a look-and-feel owned elsewhere, which the destructor detaches again.
    safeHeadroomCaption.setLookAndFeel (&captionLookAndFeel);
    safeHeadroomCaption.setBounds (65, 184, 120, 20);
    addAndMakeVisible (safeHeadroomCaption);

    safeHeadroomButton.setImage ({ 169, 185 }, safeHeadroomButton.getImage(), 2);
    safeHeadroomButton.setTooltip ("To avoid clipping enable safe headroom. Enabling it will lower the overall plugin volume.");
    addAndMakeVisible (safeHeadroomButton);

    lockIcon.setBackgroundImage (images.getImage ("Lock_svg"));
    lockIcon.setTopLeftPosition (162, 34);
    lockIcon.setTooltip ("Volume control locked by \"safe headroom\" function.");
    // Stays hidden until setVolumeLocked(true).
    addChildComponent (lockIcon);
}

MetersView::~MetersView()
{
    safeHeadroomCaption.setLookAndFeel (nullptr);
}

void MetersView::setUpMeter (AKStereoMeter& meter, juce::Rectangle<int> bounds, const juce::String& tooltip)
{
    meter.setImages (bounds, bitmapsOf (trackImage), bitmapsOf (barImage), bitmapsOf (clipBackgroundImage), bitmapsOf (clipImage),
                     scaleImage != nullptr ? scaleImage->getDrawable() : nullptr, { 0, 13 }, { 0, 0 }, { 0, 13 });
    // Both meters share one handler, so clicking either one clears both processor meters' clip
    // flags.
    meter.onClick = [this] { onMeterClicked(); };
    meter.maxDb = 0.0f;
    meter.setTooltip (tooltip);
    addAndMakeVisible (meter);
}

void MetersView::onMeterClicked()
{
    processor.inputMeter.clearClipFlags();
    processor.outputMeter.clearClipFlags();
}

void MetersView::setClock (MillisecondClock newClock)
{
    clock = std::move (newClock);
    // Forgetting the last feed makes the next update feed at once, so a time from the old clock is
    // never subtracted from one of the new clock.
    lastMeterUpdateMs.reset();
}

void MetersView::updateMeters()
{
    const auto now = clock();
    juce::int64 elapsedMs = 0;
    // On the first feed there is no earlier time, so the meters get 0 ms.
    if (lastMeterUpdateMs.has_value())
    {
        const auto elapsed = now - *lastMeterUpdateMs;
        // Under 40 ms nothing is read and the last time stays put, so the gap keeps growing. For
        // example, after a feed at 0, a tick at 30 skips and a tick at 45 feeds with 45 ms passed.
        if (elapsed < meterIntervalMs)
            return;
        // Rounded to whole milliseconds for the meters, so 45.6 becomes 46.
        elapsedMs = (juce::int64) std::llround (elapsed);
    }
    // The stamp is this feed's time, so the next gap is counted from here, not from skipped ticks.
    lastMeterUpdateMs = now;

    const auto& in = processor.inputMeter;
    const auto& out = processor.outputMeter;
    const auto inLeft = in.getLeftPeak(), inRight = in.getRightPeak();
    const auto outLeft = out.getLeftPeak(), outRight = out.getRightPeak();
    inputMeter.setLevels (inLeft, inRight, elapsedMs, in.isLeftClipped(), in.isRightClipped());
    outputMeter.setLevels (outLeft, outRight, elapsedMs, out.isLeftClipped(), out.isRightClipped());
}

void MetersView::setVolumeLocked (bool locked)
{
    lockIcon.setVisible (locked);
    volumeKnob.setEnabled (! locked);
    volumeLabel.setEnabled (! locked);
}
