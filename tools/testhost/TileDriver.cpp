/*
 * Turns the browser layouts into a list of steps (tab click, wheel notches, tile clicks, an end
 * marker per browser) and plays them on a 10 ms timer. Between steps the timer only waits out
 * waitUntil. After a tile click it polls the instance's selected item and clicks again every 750
 * ms until a deadline; on timeout it inserts wheel steps that scroll the browser anew before the
 * same click. finish stops the timer and calls back once; an empty error means success.
 */
#include "testhost/TileDriver.h"

#include "testhost/HostedPlugin.h"

namespace
{
double driverClock() { return juce::Time::getMillisecondCounterHiRes(); }

/** Time for the plug-in's window to repaint after an event: its repaints run on the host's
    message loop, which this timer's waits keep turning. */
constexpr double afterTabMs = 150.0;
constexpr double afterWheelMs = 40.0;
constexpr double afterSelectionMs = 40.0;
/** How long a click may take to show in the state, and when it is made again: on a loaded
    machine the plug-in's events may wait a second or more. */
constexpr double clickLandsWithinMs = 3000.0;
constexpr double clickAgainAfterMs = 750.0;
/** How often a drive scrolls a browser anew for a click that did not land before it fails. */
constexpr int recoveriesAllowed = 3;
/** The first click of a browser also waits for the editor's library and tiles to arrive. */
constexpr double firstClickLandsWithinMs = 15000.0;
constexpr int timerMs = 10;
} // namespace

TileDriver::TileDriver (juce::Component& hostedEditor, juce::AudioPluginInstance& instanceToDrive, std::vector<BrowserLayout> browserLayouts,
                        SyntheticInput& syntheticInput)
    : editor (hostedEditor), instance (instanceToDrive), layouts (std::move (browserLayouts)), input (syntheticInput)
{
}

TileDriver::~TileDriver() { stopTimer(); }

void TileDriver::start (std::function<void()> finished)
{
    onFinished = std::move (finished);
    plan();
    // A plan error finishes at once, so the callback runs inside start.
    if (error.isNotEmpty())
    {
        finish (error);
        return;
    }
    // The window was raised just before: its first repaint goes first.
    waitUntil = driverClock() + afterTabMs;
    startTimer (timerMs);
}

void TileDriver::plan()
{
    // A browser starts at its first view position with no wheel step, and each later position
    // takes one notch. A tile is taken at the first position that shows it whole: with
    // visibleHeight 300, a tile from 250 to 350 is not whole at 0 but is at 100.
    for (size_t b = 0; b < layouts.size(); ++b)
    {
        const auto& layout = layouts[b];
        steps.push_back ({ Step::Kind::tab, b });
        std::vector<bool> clicked (layout.tiles.size(), false);
        for (size_t k = 0; k < layout.viewPositions.size(); ++k)
        {
            const auto position = layout.viewPositions[k];
            if (k > 0)
                steps.push_back ({ Step::Kind::wheel, b, 0, position });
            const auto last = k + 1 == layout.viewPositions.size();
            for (size_t t = 0; t < layout.tiles.size(); ++t)
            {
                const auto& bounds = layout.tiles[t].bounds;
                const auto whole = bounds.getY() >= position && bounds.getBottom() <= position + layout.visibleHeight;
                // A tile taller than the view is clicked at the end, where its centre shows.
                const auto centreShown = bounds.getCentreY() >= position && bounds.getCentreY() < position + layout.visibleHeight;
                // A tile from 0 to 500 never shows whole in a 300-high view; if the last position
                // is 200, its centre 250 lies in [200, 500) and it is taken there. Tiles not
                // installed are marked taken but only counted.
                if (clicked[t] || ! (whole || (last && centreShown)))
                    continue;
                clicked[t] = true;
                if (layout.tiles[t].installed)
                    steps.push_back ({ Step::Kind::click, b, t, position });
                else
                    ++previewTiles;
            }
        }
        if (std::find (clicked.begin(), clicked.end(), false) != clicked.end())
        {
            // Planning stops at the first such browser, and start then finishes with this error
            // without playing the partial plan.
            error = "a tile of the " + layout.name + " browser never shows in its viewport";
            return;
        }
        steps.push_back ({ Step::Kind::browserDone, b });
    }
}

juce::Point<int> TileDriver::toScreen (juce::Point<int> editorPoint) const { return editor.getScreenPosition() + editorPoint; }

void TileDriver::timerCallback()
{
    const auto t = driverClock();
    if (checking)
    {
        const auto& step = steps[next];
        const auto& tile = layouts[step.browser].tiles[step.tile];
        const auto selected = selectedItem();
        // The click landed when the stored selection equals the tile's id; the next step then
        // waits 40 ms for the repaint.
        if (selected == juce::String (tile.id))
        {
            checking = false;
            // Stays true through retries and recoveries, so a first click that is scrolled anew
            // still gets the long deadline.
            firstClickOfBrowser = false;
            ++tilesClicked;
            ++next;
            waitUntil = t + afterSelectionMs;
            return;
        }
        if (t > checkDeadline)
        {
            // One count for the whole drive, not reset per tile or browser.
            if (recoveries < recoveriesAllowed)
            {
                ++recoveries;
                checking = false;
                // Leaving checking lets the normal path play the inserted wheel steps and then run
                // the click again with a fresh deadline.
                scrollAgainBeforeClick();
                waitUntil = t + afterWheelMs;
                return;
            }
            finish ("a click on the tile of item " + juce::String (tile.id) + " in the " + layouts[step.browser].name + " browser selected "
                    + (selected == selectedBeforeClick ? juce::String ("nothing") : "item " + selected) + " after "
                    + juce::String (clicksOfTile) + " clicks and " + juce::String (recoveries) + " scrolls anew");
            return;
        }
        // Until the deadline the same tile is clicked again every 750 ms; a landing between clicks
        // is caught on the next tick.
        if (t >= nextClickAt)
        {
            runStep (step);
            ++clicksOfTile;
            nextClickAt = t + clickAgainAfterMs;
        }
        return;
    }

    if (t < waitUntil)
        return;
    if (next >= steps.size())
    {
        finish ({});
        return;
    }

    const auto& step = steps[next];
    if (step.kind == Step::Kind::click)
        selectedBeforeClick = selectedItem();
    runStep (step);
    switch (step.kind)
    {
        case Step::Kind::tab:
            firstClickOfBrowser = true;
            waitUntil = t + afterTabMs;
            ++next;
            break;
        case Step::Kind::wheel:
        case Step::Kind::wheelUp:
            ++notches;
            waitUntil = t + afterWheelMs;
            ++next;
            break;
        case Step::Kind::click:
            // next stays on the click until it lands, so the checking branch finds this step on
            // every tick.
            checking = true;
            clicksOfTile = 1;
            checkDeadline = t + (firstClickOfBrowser ? firstClickLandsWithinMs : clickLandsWithinMs);
            nextClickAt = t + clickAgainAfterMs;
            break;
        case Step::Kind::browserDone:
            ++browsersScrolled;
            ++next;
            break;
    }
}

void TileDriver::runStep (const Step& step)
{
    const auto& layout = layouts[step.browser];
    switch (step.kind)
    {
        case Step::Kind::tab:
            input.click (toScreen (layout.tab.getCentre()));
            break;
        case Step::Kind::wheel:
            input.wheelDown (toScreen (layout.viewport.getCentre()));
            break;
        case Step::Kind::wheelUp:
            input.wheelUp (toScreen (layout.viewport.getCentre()));
            break;
        case Step::Kind::click:
        {
            const auto& tile = layout.tiles[step.tile];
            // Tile bounds are in the viewport's content coordinates: with the viewport at (20,
            // 100), a tile centre at (80, 450) and view position 300, the click goes to editor
            // point (100, 250).
            input.click (toScreen (layout.viewport.getPosition() + tile.bounds.getCentre() - juce::Point<int> (0, step.viewPosition)));
            break;
        }
        case Step::Kind::browserDone:
            break;
    }
}

juce::String TileDriver::selectedItem() const { return HostedPlugin::storedNonParameterValue (instance, "kSelectedEnvironment"); }

void TileDriver::scrollAgainBeforeClick()
{
    // A copy, because the insert below can move the steps and would leave a reference dangling.
    const auto click = steps[next];
    const auto& positions = layouts[click.browser].viewPositions;
    // A notch more than the browser has: the last one turns against its top.
    std::vector<Step> turns (positions.size(), { Step::Kind::wheelUp, click.browser });
    // With positions {0, 200, 400} and a click at 200: three notches up, then one down to 200; a
    // click at 0 gets none down.
    for (size_t k = 1; k < positions.size() && positions[k - 1] != click.viewPosition; ++k)
        turns.push_back ({ Step::Kind::wheel, click.browser, 0, positions[k] });
    // Inserted before the click, so next now points at the first turn and the click follows the
    // last one.
    steps.insert (steps.begin() + (std::ptrdiff_t) next, turns.begin(), turns.end());
}

void TileDriver::finish (const juce::String& failure)
{
    stopTimer();
    // The timer is stopped even on a repeated call, but the result and the callback come from the
    // first call only.
    if (done)
        return;
    done = true;
    error = failure;
    if (onFinished)
        onFinished();
}
