#pragma once

#include "processor/AKPluginProcessorBase.h"
#include "ui/toolkit/AKComponentWithBackgroundImg.h"
#include "ui/toolkit/AKControlsListener.h"
#include "ui/toolkit/AKDefaultLookAndFeel.h"
#include "ui/toolkit/MRImagesContainer.h"

#include <juce_audio_processors/juce_audio_processors.h>

/**
    The base of every editor window: the framework's editor, the one listener through which
    every tagged control reports (AKControlsListener), and a timer hook that turns the
    processor's parameter-changed flags into handleParameterChange and
    handlePrivateParameterChange calls. It owns the image container with every built-in
    picture, loaded before the derived editor builds a view, and a background panel that the
    derived editor sizes, adds and builds its views in.

    While any editor exists the embedded Inter is the typeface of every text (through the
    shared AKDefaultLookAndFeel, taken first of all).

    Thread contract: message thread only. The change flags are set on any thread; each is read
    and reset here by one atomic exchange, so no change is lost: a flag set during a walk is
    seen in it or, since its setter raises the any-flag again afterwards, on the next tick.
*/
class AKPluginEditorBase : public juce::AudioProcessorEditor, public AKControlsListener, public juce::Timer
{
public:
    explicit AKPluginEditorBase (AKPluginProcessorBase& processor);
    ~AKPluginEditorBase() override;

    /** Stores the rectangle and takes its size; the position stays (x and y are only stored). */
    void setEditorBounds (const juce::Rectangle<int>& bounds);
    juce::Rectangle<int> getEditorBounds() const noexcept { return editorBounds; }

    /** A public parameter changed; index is its position in the public parameter ids. */
    virtual void handleParameterChange (int index) = 0;
    /** A private parameter changed; index is its position in the private parameter ids. */
    virtual void handlePrivateParameterChange (int index) = 0;

    /** Reports the changed parameters: when the any-flag was raised, every public one in index
        order, then every private one. The derived editor starts the timer and calls this first
        in its own timer callback. */
    void timerCallback() override;

    MRImagesContainer& getImagesContainer() noexcept { return imagesContainer; }
    AKComponentWithBackgroundImg& getBackground() noexcept { return background; }

protected:
    juce::SharedResourcePointer<AKDefaultLookAndFeel> defaultLookAndFeel;
    AKPluginProcessorBase& processor;
    AKComponentWithBackgroundImg background;
    MRImagesContainer imagesContainer;
    juce::Rectangle<int> editorBounds;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AKPluginEditorBase)
};
