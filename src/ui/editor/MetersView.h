#pragma once

#include "processor/ParameterSpecs.h"
#include "ui/toolkit/AKComponentWithBackgroundImg.h"
#include "ui/toolkit/AKComponentWithBackroundClr.h"
#include "ui/toolkit/AKControlsListener.h"
#include "ui/toolkit/AKOnOffButton.h"
#include "ui/toolkit/AKStereoMeter.h"
#include "ui/toolkit/AKVolumeKnob.h"
#include "ui/toolkit/MRImagesContainer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>

class VeldhallAudioProcessor;

/**
    The editor's bottom-left panel: the input and output level meters, the output-volume knob
    with its editable readout in dB, and the safe-headroom switch with its caption. While safe
    headroom is on, a lock icon shows and the knob and its readout take no input.

    The knob and the switch work through their parameter attachments alone. The meters read the
    processor's peak meters at most every 40 ms of a monotonic clock (a wall clock that is set
    back would freeze them until it caught up) and pass the meters the time that really passed.

    Thread contract: message thread only. The peak values and clip flags are atomics written by
    the audio thread; the panel reads them and clears the clip flags without a lock.
*/
class MetersView : public AKComponentWithBackroundClr
{
public:
    /** Milliseconds of a clock that never goes back. */
    using MillisecondClock = std::function<double()>;

    /** The listener is accepted for the editor's uniform construction; nothing here reports
        to it. */
    MetersView (MRImagesContainer& images, VeldhallAudioProcessor& processor, ParameterSpecs& publicSpecs,
                ParameterSpecs& privateSpecs, juce::LookAndFeel& captionLookAndFeel, AKControlsListener* listener);
    ~MetersView() override;

    /** Feeds both meters from the processor when 40 ms or more passed since the last feed (the
        first call always feeds, with no time passed). The editor calls it on every timer tick. */
    void updateMeters();

    /** Locked: lock icon shown, knob and readout disabled (they keep their value and look). */
    void setVolumeLocked (bool locked);

    /** Replaces the clock (default juce::Time::getMillisecondCounterHiRes); the next update
        feeds at once. */
    void setClock (MillisecondClock newClock);

    /** Clears the clip flags of both of the processor's meters: a click on either meter. */
    void onMeterClicked();

    AKStereoMeter inputMeter;
    AKStereoMeter outputMeter;
    /** Clock time of the last feed; none before the first. */
    std::optional<double> lastMeterUpdateMs;
    AKVolumeKnob volumeKnob;
    juce::Label volumeLabel;
    juce::Label safeHeadroomCaption;
    AKOnOffButton safeHeadroomButton;
    AKComponentWithBackgroundImg lockIcon;

private:
    void setUpMeter (AKStereoMeter& meter, juce::Rectangle<int> bounds, const juce::String& tooltip);

    VeldhallAudioProcessor& processor;
    MRImagesContainer& images;
    MillisecondClock clock;
    /** The meters' and the knob's pictures, kept so their bitmaps stay alive. */
    std::shared_ptr<AKImage> trackImage, barImage, clipBackgroundImage, clipImage, scaleImage, knobImage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MetersView)
};
