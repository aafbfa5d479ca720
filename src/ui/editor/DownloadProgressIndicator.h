#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    The small ring of a running download: an outline circle and a pie filled clockwise from
    twelve o'clock by the downloaded fraction. Used by the content tiles and the preview dialog.

    Thread contract: message thread only.
*/
class DownloadProgressIndicator : public juce::Component
{
public:
    DownloadProgressIndicator() = default;

    /** Stores the fraction clamped into [0, 1]; the caller repaints. */
    void setProgress (float newProgress);
    float getProgress() const noexcept { return progress; }

    void paint (juce::Graphics& g) override;

    /** Diameter of the pie as a fraction of the component's size. */
    float pieSize = 0.7f;

private:
    float progress = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DownloadProgressIndicator)
};
