#include "testhost/EditorWindowSession.h"

#include "testhost/EditorPngEnvironment.h"
#include "testhost/InstanceLifecycle.h"
#include "testhost/ScreenGrab.h"
#include "testhost/ScreenWatch.h"

#include <iostream>

namespace
{
double sessionClock() { return juce::Time::getMillisecondCounterHiRes(); }

void report (const juce::String& line) { std::cout << line << std::endl; }

/** The value after the option, or the fallback when the option is not given. */
juce::String valueAfter (const juce::StringArray& args, const juce::String& option, const juce::String& fallback = {})
{
    const auto at = args.indexOf (option);
    return at >= 0 && at + 1 < args.size() ? args[at + 1] : fallback;
}

/** Long enough for an editor made in-process to settle over a large library, on a busy machine. */
constexpr double layoutWithinMs = 120000.0;
/** Where the instances' windows go: a little apart, so each one's title and edge show. */
constexpr int windowOffsetX = 40, windowOffsetY = 30, windowsAcross = 5;
constexpr int maximumInstances = 16;
/** Blocks each playing instance plays after its editor last opened before the run ends, and how
    long past --seconds the run waits for them: on a loaded machine the last reopening can come
    at the very end of --seconds (the timer catching up), and the report then said nothing of
    the last window's audio. */
constexpr int blocksAfterTheLastOpening = 20;
constexpr double blocksWithinMs = 60000.0;
} // namespace

juce::String EditorWindowSession::usage()
{
    return "  editor-window <bundle> [--seconds 3] [--png out.png]\n"
           "                                     show the hosted editor in a real window (and grab it);\n"
           "                                     its size, its opening time and at the end the host's\n"
           "                                     peak resident memory\n"
           "          [--until-file PATH]        end the session as soon as the file exists (at the\n"
           "                                     latest after --seconds)\n"
           "          [--reopen N]               close and reopen it N times while a host thread plays\n"
           "                                     audio through the plug-in; the last window is grabbed\n"
           "                                     (a playing window stays until 20 blocks have played\n"
           "                                     since its last opening, a minute at most)\n"
           "          [--instances N]            N instances in this process, each with its editor in a\n"
           "                                     window of its own and audio playing through it; each\n"
           "                                     one's figures with the suffix .I (the first's also bare)\n"
           "          [--draw-every-tile]        then, as a user would, through synthetic X input to each\n"
           "                                     editor in turn: both browsers' tabs, the wheel to each\n"
           "                                     browser's end, every installed item's tile clicked once\n"
           "                                     (checked in the instance's state), so every tile and big\n"
           "                                     view is drawn; reports tiles_clicked, preview_tiles,\n"
           "                                     browsers_scrolled, wheel_notches, drive_recoveries (clicks\n"
           "                                     that landed only once their browser was scrolled anew)\n"
           "                                     and draw_every_tile_ms summed over the instances (exit 1\n"
           "                                     when it cannot); the window then stays --seconds more\n"
           "          [--time-to-content]        when the first window's pixels last changed, from before\n"
           "                                     its opening (editor_content_ms): its time to content\n"
           "          [--session USER] [--settings key=value]...\n"
           "                                     a freshly stored session and user settings first\n";
}

std::unique_ptr<EditorWindowSession> EditorWindowSession::start (const juce::StringArray& args, juce::String& error, int& exitCode)
{
    exitCode = 2;
    std::unique_ptr<EditorWindowSession> session (new EditorWindowSession());
    auto& s = *session;
    s.milliseconds = (int) (valueAfter (args, "--seconds", "3").getDoubleValue() * 1000.0);
    s.reopensLeft = args.contains ("--reopen") ? juce::jmax (0, valueAfter (args, "--reopen").getIntValue()) : 0;
    const auto instances = valueAfter (args, "--instances", "1").getIntValue();
    s.drawEveryTile = args.contains ("--draw-every-tile");
    s.timeToContent = args.contains ("--time-to-content");
    if (args.contains ("--png"))
        s.png = juce::File::getCurrentWorkingDirectory().getChildFile (valueAfter (args, "--png"));
    if (args.contains ("--until-file"))
        s.untilFile = juce::File::getCurrentWorkingDirectory().getChildFile (valueAfter (args, "--until-file"));
    if (instances < 1 || instances > maximumInstances || s.milliseconds < 0)
    {
        error = "bad --instances (1 to " + juce::String (maximumInstances) + ") or --seconds";
        return nullptr;
    }
    if (s.drawEveryTile && s.reopensLeft > 0)
    {
        error = "--draw-every-tile and --reopen do not go together";
        return nullptr;
    }

    // The user's session and settings before any instance reads them.
    juce::StringArray settings;
    for (int i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "--settings")
            settings.add (args[i + 1]);
    if (args.contains ("--session") && ! EditorPngEnvironment::writeSession (valueAfter (args, "--session"), error))
    {
        exitCode = 1;
        return nullptr;
    }
    if (! EditorPngEnvironment().writeSettings (settings, error))
        return nullptr;

    exitCode = 1;
    s.plugin = HostedPlugin::load (juce::File::getCurrentWorkingDirectory().getChildFile (args[1]), HostAudioThread::rate,
                                   HostAudioThread::blockSize, error);
    if (s.plugin == nullptr)
        return nullptr;
    for (int i = 1; i < instances; ++i)
    {
        auto instance = s.plugin->createInstance (HostAudioThread::rate, HostAudioThread::blockSize, error);
        if (instance == nullptr)
            return nullptr;
        s.moreInstances.push_back (std::move (instance));
    }

    if (s.drawEveryTile)
    {
        s.input = std::make_unique<SyntheticInput>();
        if (! s.input->isAvailable())
        {
            error = "no display with the X test extension to drive the editor through";
            return nullptr;
        }
        // Beside the editors' own opening: the child's editor loads the library meanwhile.
        s.startLayoutChild();
    }

    // As a DAW plays each track: several instances play, and so does one reopened while it plays.
    const auto play = s.reopensLeft > 0 || args.contains ("--instances");
    // The watch's connection and memory before the clock starts: they are the watcher's, not the editor's.
    if (s.timeToContent)
        s.contentWatch.prepare();
    s.openStarted = sessionClock();
    for (int i = 0; i < instances; ++i)
    {
        auto& instance = i == 0 ? s.plugin->getInstance() : *s.moreInstances[(size_t) i - 1];
        auto window = std::make_unique<HostedEditorWindow> (instance, play);
        window->openEditor();
        window->setTopLeftPosition ((i % windowsAcross) * windowOffsetX, (i % windowsAcross) * windowOffsetY);
        window->setVisible (true);
        s.windows.push_back (std::move (window));
    }

    s.started = sessionClock();
    s.reopenPeriod = s.milliseconds / (double) (s.reopensLeft + 1);
    s.nextReopenAt = s.started + s.reopenPeriod;
    s.layoutDeadline = s.started + layoutWithinMs;
    s.startTimer (10);
    exitCode = 0;
    return session;
}

EditorWindowSession::~EditorWindowSession()
{
    stopTimer();
    driver.reset();
    if (layoutChild.isRunning())
        layoutChild.kill();
    if (layoutReader.joinable())
        layoutReader.join();
    // The editors and the audio go before the instances, the instances before the module.
    windows.clear();
    moreInstances.clear();
    plugin.reset();
}

void EditorWindowSession::startLayoutChild()
{
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    if (! layoutChild.start (juce::StringArray { self, "editor-layout" }, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
    {
        layoutOutput = "error: cannot start " + self + " editor-layout";
        layoutRead = true;
        return;
    }
    // Read to its end on a thread of its own, so that the child never waits on a full pipe and the
    // message loop never waits on the child.
    layoutReader = std::thread ([this] {
        layoutOutput = layoutChild.readAllProcessOutput();
        layoutRead = true;
    });
}

bool EditorWindowSession::pollLayout()
{
    if (! layoutRead)
    {
        if (sessionClock() < layoutDeadline)
            return false;
        layoutChild.kill();
        layoutReader.join();
        failure = "the editor's layout did not arrive within " + juce::String ((int) (layoutWithinMs / 1000.0)) + " s";
        return true;
    }
    if (layoutReader.joinable())
        layoutReader.join();

    juce::String error;
    layouts = BrowserLayout::parse (layoutOutput, error);
    if (layouts.empty())
    {
        // The child's own error line says why, when it gave one.
        juce::StringArray lines;
        lines.addLines (layoutOutput);
        juce::String childError;
        for (const auto& line : lines)
            if (line.startsWith ("error: "))
                childError = line.substring (7);
        failure = "cannot find the editor's layout: " + (childError.isNotEmpty() ? childError : error);
        return true;
    }
    driving = true;
    driveStarted = sessionClock();
    driveNext();
    return true;
}

void EditorWindowSession::driveNext()
{
    if (driver != nullptr)
    {
        tilesClicked += driver->getTilesClicked();
        previewTiles += driver->getPreviewTilesPassed();
        browsersScrolled += driver->getBrowsersScrolled();
        notches += driver->getNotches();
        recoveries += driver->getRecoveries();
        if (driver->failed())
            failure = driver->getError();
        driver.reset();
    }
    if (failure.isNotEmpty() || windowDriven >= windows.size())
    {
        driving = false;
        drivesDone = true;
        driveMs = sessionClock() - driveStarted;
        // The last click's selection still fades over and loads: --seconds count from here, so
        // what the instances play at the end is heard after it has settled.
        started = sessionClock();
        return;
    }

    auto& window = *windows[windowDriven++];
    auto* editor = window.getHostedEditor();
    if (editor == nullptr)
    {
        failure = "an instance has no editor to drive";
        driveNext();
        return;
    }
    // In front, so that the pointer's events reach this editor and not another window above it.
    window.toFront (true);
    input->raise (window.getWindowHandle());
    driver = std::make_unique<TileDriver> (*editor, window.getInstance(), layouts, *input);
    driver->start ([this] { driverFinished = true; });
}

void EditorWindowSession::timerCallback()
{
    const auto t = sessionClock();
    if (drawEveryTile && ! drivesDone)
    {
        if (! driving && failure.isEmpty())
        {
            if (pollLayout() && failure.isNotEmpty())
                drivesDone = true;
        }
        else if (driverFinished)
        {
            // The driver is done with its callback by now: it may go.
            driverFinished = false;
            driveNext();
        }
        return;
    }

    if (reopensLeft > 0)
    {
        if (t >= nextReopenAt)
        {
            --reopensLeft;
            ++reopened;
            nextReopenAt += reopenPeriod;
            for (auto& window : windows)
            {
                window->closeEditor();
                window->openEditor();
            }
        }
        return;
    }

    if (timeToContent)
        watchContent (t);
    const bool untilFileCame = untilFile != juce::File() && untilFile.exists();
    if (untilFileCame || (t - started >= milliseconds && (playedSinceTheLastOpening() || t - started >= milliseconds + blocksWithinMs)))
        reportAndQuit();
}

bool EditorWindowSession::playedSinceTheLastOpening() const
{
    for (const auto& window : windows)
        if (const auto* audio = window->getAudio(); audio != nullptr && audio->blocks.load() - window->getBlocksAtLastOpen() < blocksAfterTheLastOpening)
            return false;
    return true;
}

void EditorWindowSession::watchContent (double now)
{
    if (windows.empty())
        return;
    const auto* content = windows.front()->getContentComponent();
    if (contentWatch.changed (content != nullptr ? content->getScreenBounds() : windows.front()->getScreenBounds()))
        contentChangedAt = now;
}

void EditorWindowSession::reportAndQuit()
{
    stopTimer();
    auto* app = juce::JUCEApplicationBase::getInstance();
    report ("peak_resident_mib=" + juce::String (InstanceLifecycle::peakResidentMiB(), 1));
    report ("instances=" + juce::String ((int) windows.size()));
    int editorsOpen = 0;
    for (size_t i = 0; i < windows.size(); ++i)
    {
        auto& window = *windows[i];
        editorsOpen += window.getHostedEditor() != nullptr && window.getInstance().getActiveEditor() != nullptr && window.isOnDesktop() ? 1 : 0;
        auto* audio = window.getAudio();
        if (audio == nullptr)
            continue;
        // The first instance's figures also bare, as a single instance always gave them.
        for (const auto& suffix : i == 0 ? juce::StringArray { "", ".1" } : juce::StringArray { "." + juce::String ((int) i + 1) })
        {
            if (suffix.isEmpty())
                report ("reopened=" + juce::String (reopened));
            report ("blocks_since_last_open" + suffix + "=" + juce::String (audio->blocks.load() - window.getBlocksAtLastOpen()));
            report ("non_finite_samples" + suffix + "=" + juce::String (audio->nonFinite.load()));
            report ("last_block_peak_db" + suffix + "=" + juce::String (juce::Decibels::gainToDecibels (audio->lastPeak.load(), -200.0f)));
        }
    }
    report ("editors_open=" + juce::String (editorsOpen));
    if (timeToContent && contentWatch.hasLooked())
        report ("editor_content_ms=" + juce::String (contentChangedAt - openStarted, 1));

    if (drawEveryTile)
    {
        report ("tiles_clicked=" + juce::String (tilesClicked));
        report ("preview_tiles=" + juce::String (previewTiles));
        report ("browsers_scrolled=" + juce::String (browsersScrolled));
        report ("wheel_notches=" + juce::String (notches));
        report ("drive_recoveries=" + juce::String (recoveries));
        report ("draw_every_tile_ms=" + juce::String (juce::roundToInt (driveMs)));
        if (failure.isNotEmpty())
        {
            std::cerr << "error: " << failure << std::endl;
            app->setApplicationReturnValue (1);
        }
    }

    if (png != juce::File() && ! windows.empty())
    {
        // The window made last: in front unless another was driven after it, and none was.
        auto& window = *windows.back();
        const auto area = window.getContentComponent() != nullptr ? window.getContentComponent()->getScreenBounds() : window.getScreenBounds();
        const auto image = ScreenGrab::grab (area);
        png.deleteFile();
        juce::FileOutputStream stream (png);
        juce::PNGImageFormat format;
        const bool written = image.isValid() && stream.openedOk() && format.writeImageToStream (image, stream);
        report (written ? "png=" + png.getFullPathName() : juce::String ("error: no screen to grab"));
        if (! written)
            app->setApplicationReturnValue (1);
    }
    juce::JUCEApplicationBase::quit();
}
