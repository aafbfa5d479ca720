#pragma once

#include "testhost/BrowserLayout.h"
#include "testhost/SyntheticInput.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <vector>

/**
    Drives one hosted editor as a user would, from outside, so that every tile of both browsers
    is drawn and every item's big view is shown: a click on the browser's tab, then the wheel
    over its viewport notch by notch to the end, each tile clicked once while it shows whole,
    with time between the steps for the editor to repaint. Where to point comes from the
    browsers' layout; that a click landed on the tile meant is read back from the instance's
    state (its selected item), and a click that selected nothing is tried again a few times
    (the first also waits for the editor's library to arrive). A click that still has not
    landed may have been aimed at a view that is not where the plan put it (a wheel notch the
    loaded machine lost or has not yet delivered): the browser is then wheeled back to its top
    and down again to the click's position, and the click made anew; a drive fails after a few
    such recoveries, naming what the last click selected.

    Items that are not installed open a preview instead of the big view: their tiles are drawn
    on the way but not clicked, and counted apart.

    Thread contract: message thread only; the events and the waits run on its timer, and the
    callback comes from there too.
*/
class TileDriver final : private juce::Timer
{
public:
    TileDriver (juce::Component& hostedEditor, juce::AudioPluginInstance& instance, std::vector<BrowserLayout> layouts,
                SyntheticInput& input);
    ~TileDriver() override;

    /** Starts; `finished` is called once, when the drive has ended or failed. */
    void start (std::function<void()> finished);

    bool failed() const noexcept { return error.isNotEmpty(); }
    const juce::String& getError() const noexcept { return error; }
    int getTilesClicked() const noexcept { return tilesClicked; }
    int getPreviewTilesPassed() const noexcept { return previewTiles; }
    int getBrowsersScrolled() const noexcept { return browsersScrolled; }
    int getNotches() const noexcept { return notches; }
    int getRecoveries() const noexcept { return recoveries; }

private:
    struct Step
    {
        enum class Kind
        {
            tab,
            wheel,
            wheelUp,
            click,
            browserDone
        } kind;
        size_t browser = 0;
        size_t tile = 0;
        int viewPosition = 0;
    };

    void timerCallback() override;
    void plan();
    void runStep (const Step& step);
    juce::Point<int> toScreen (juce::Point<int> editorPoint) const;
    void finish (const juce::String& failure);
    juce::String selectedItem() const;
    /** Puts the wheel turns that bring the click's browser back to its top and down again to
        the click's view position before the click at `next`. */
    void scrollAgainBeforeClick();

    juce::Component& editor;
    juce::AudioPluginInstance& instance;
    std::vector<BrowserLayout> layouts;
    SyntheticInput& input;
    std::function<void()> onFinished;

    std::vector<Step> steps;
    size_t next = 0;
    double waitUntil = 0.0;
    // The click being checked: when it was made, how often, and until when it may still land.
    bool checking = false;
    int clicksOfTile = 0;
    double checkDeadline = 0.0, nextClickAt = 0.0;
    bool firstClickOfBrowser = true;
    juce::String selectedBeforeClick;

    juce::String error;
    int tilesClicked = 0, previewTiles = 0, browsersScrolled = 0, notches = 0, recoveries = 0;
    bool done = false;

    JUCE_DECLARE_NON_COPYABLE (TileDriver)
};
