#pragma once

#include "testhost/HostedEditorWindow.h"
#include "testhost/HostedPlugin.h"
#include "testhost/ScreenWatch.h"
#include "testhost/SyntheticInput.h"
#include "testhost/TileDriver.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

/**
    The `editor-window` command: one or more instances of the bundle, each with its editor in a
    real window (and, when asked, audio playing through it), kept open for a while, closed and
    reopened on the way, or driven from outside through every tile of both browsers; then the
    report and the end of the application.

    Driving needs the browsers' layout, which a hosted editor keeps out of the host's reach: a
    child process of this program (`editor-layout`) makes the editor in-process over the same
    library, session and settings and prints it, so that what it decodes never counts in this
    process's peak memory.

    Thread contract: message thread only; its own reader thread only reads the child's output.
*/
class EditorWindowSession final : private juce::Timer
{
public:
    /** Null with the message and exit code (2 for bad arguments) when it cannot start. `args`
        are the command line from "editor-window" on. */
    static std::unique_ptr<EditorWindowSession> start (const juce::StringArray& args, juce::String& error, int& exitCode);

    ~EditorWindowSession() override;

    static juce::String usage();

private:
    EditorWindowSession() = default;

    void timerCallback() override;
    void startLayoutChild();
    /** True once the layout has arrived and the drives have started, or the drive has failed. */
    bool pollLayout();
    void driveNext();
    void reportAndQuit();
    /** Whether every playing instance has played its blocks since its editor last opened. */
    bool playedSinceTheLastOpening() const;
    /** One look at the first window for the time to content. */
    void watchContent (double now);

    std::unique_ptr<HostedPlugin> plugin;
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> moreInstances;
    std::vector<std::unique_ptr<HostedEditorWindow>> windows;

    double started = 0.0;
    int milliseconds = 3000;
    int reopensLeft = 0, reopened = 0;
    double nextReopenAt = 0.0, reopenPeriod = 0.0;
    juce::File png;
    /** The session ends once this exists (an answer the plug-in keeps, say). */
    juce::File untilFile;

    // The time to content: when the first window's pixels last changed, from before its opening.
    bool timeToContent = false;
    double openStarted = 0.0, contentChangedAt = 0.0;
    ScreenWatch contentWatch;

    // Driving every tile.
    bool drawEveryTile = false;
    juce::ChildProcess layoutChild;
    std::thread layoutReader;
    std::atomic<bool> layoutRead { false };
    juce::String layoutOutput;
    double layoutDeadline = 0.0;
    std::vector<BrowserLayout> layouts;
    bool driving = false, drivesDone = false, driverFinished = false;
    size_t windowDriven = 0;
    std::unique_ptr<SyntheticInput> input;
    std::unique_ptr<TileDriver> driver;
    int tilesClicked = 0, previewTiles = 0, browsersScrolled = 0, notches = 0, recoveries = 0;
    double driveStarted = 0.0, driveMs = 0.0;
    juce::String failure;

    JUCE_DECLARE_NON_COPYABLE (EditorWindowSession)
};
