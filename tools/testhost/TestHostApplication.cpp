// Our VST3 test host: loads a built bundle as a DAW would and runs one command on it.
// It is a GUI application because JUCE installs its X11 error handlers only in one, and a
// hosted editor needs them.
#include "testhost/ChildReaping.h"
#include "testhost/HostCommands.h"
#include "testhost/HostedPlugin.h"
#include "testhost/InstanceLifecycle.h"
#include "testhost/ScreenGrab.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cmath>
#include <iostream>

namespace
{
/** A host's audio callback on a thread of its own: a 1 kHz sine at -12 dB through the plug-in,
    block after block at about the pace of a live host, until stopped. */
class HostAudioThread final : public juce::Thread
{
public:
    explicit HostAudioThread (juce::AudioPluginInstance& pluginToPlay) : juce::Thread ("host audio"), plugin (pluginToPlay) {}
    ~HostAudioThread() override { stopThread (-1); }

    static constexpr double rate = 48000.0;
    static constexpr int blockSize = 512;

    void run() override
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        double phase = 0.0;
        const auto step = juce::MathConstants<double>::twoPi * 1000.0 / rate;
        while (! threadShouldExit())
        {
            for (int i = 0; i < blockSize; ++i, phase += step)
                for (int ch = 0; ch < 2; ++ch)
                    buffer.setSample (ch, i, 0.25f * (float) std::sin (phase));
            plugin.processBlock (buffer, midi);

            float peak = 0.0f;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                {
                    const auto y = buffer.getSample (ch, i);
                    if (! std::isfinite (y))
                        nonFinite.fetch_add (1);
                    else
                        peak = juce::jmax (peak, std::abs (y));
                }
            lastPeak.store (peak);
            blocks.fetch_add (1);
            wait (10);
        }
    }

    std::atomic<int> blocks { 0 };
    std::atomic<int> nonFinite { 0 };
    std::atomic<float> lastPeak { 0.0f };

private:
    juce::AudioPluginInstance& plugin;
};

/** Shows a hosted editor in a real window for a while, then quits. With reopens, the editor is
    closed and made again that many times at even steps of the time while a host thread plays
    audio through the plug-in, as a user closing and opening the window during playback would. */
class EditorWindow final : public juce::DocumentWindow, private juce::Timer
{
public:
    EditorWindow (std::unique_ptr<HostedPlugin> pluginToShow, int milliseconds, juce::File pngFile, int reopensToDo)
        : juce::DocumentWindow ("Aurelith test host", juce::Colours::black, 0),
          plugin (std::move (pluginToShow)), png (std::move (pngFile)), reopensLeft (reopensToDo)
    {
        setUsingNativeTitleBar (true);
        if (reopensToDo > 0)
        {
            auto& p = plugin->getInstance();
            p.setPlayConfigDetails (2, 2, HostAudioThread::rate, HostAudioThread::blockSize);
            p.prepareToPlay (HostAudioThread::rate, HostAudioThread::blockSize);
            audio = std::make_unique<HostAudioThread> (p);
            audio->startThread();
        }
        openEditor();
        setTopLeftPosition (0, 0);
        setVisible (true);
        startTimer (milliseconds / (reopensToDo + 1));
    }

    ~EditorWindow() override
    {
        closeEditor();
        if (audio != nullptr)
        {
            audio->stopThread (-1);
            plugin->getInstance().releaseResources();
        }
    }

private:
    void openEditor()
    {
        const auto started = juce::Time::getMillisecondCounterHiRes();
        if (auto* editor = plugin->getInstance().createEditorIfNeeded())
        {
            const auto opened = juce::Time::getMillisecondCounterHiRes() - started;
            setContentNonOwned (editor, true);
            std::cout << "editor_width=" << editor->getWidth() << "\neditor_height=" << editor->getHeight()
                      << "\neditor_open_ms=" << juce::String (opened, 1) << std::endl;
        }
    }

    void closeEditor()
    {
        if (auto* editor = plugin->getInstance().getActiveEditor())
        {
            clearContentComponent();
            delete editor;
        }
    }

    void timerCallback() override
    {
        if (reopensLeft > 0)
        {
            --reopensLeft;
            closeEditor();
            openEditor();
            ++reopened;
            blocksAtLastOpen = audio->blocks.load();
            return;
        }

        stopTimer();
        std::cout << "peak_resident_mib=" << juce::String (InstanceLifecycle::peakResidentMiB(), 1) << std::endl;
        if (audio != nullptr)
        {
            std::cout << "reopened=" << reopened << "\nblocks_since_last_open=" << audio->blocks.load() - blocksAtLastOpen
                      << "\nnon_finite_samples=" << audio->nonFinite.load()
                      << "\nlast_block_peak_db=" << juce::Decibels::gainToDecibels (audio->lastPeak.load(), -200.0f) << std::endl;
        }
        if (png != juce::File())
        {
            const auto area = getContentComponent() != nullptr ? getContentComponent()->getScreenBounds() : getScreenBounds();
            const auto image = ScreenGrab::grab (area);
            png.deleteFile();
            juce::FileOutputStream stream (png);
            juce::PNGImageFormat format;
            const bool written = image.isValid() && stream.openedOk() && format.writeImageToStream (image, stream);
            std::cout << (written ? "png=" + png.getFullPathName() : juce::String ("error: no screen to grab")) << std::endl;
            if (! written)
                juce::JUCEApplicationBase::getInstance()->setApplicationReturnValue (1);
        }
        juce::JUCEApplicationBase::quit();
    }

    std::unique_ptr<HostedPlugin> plugin;
    std::unique_ptr<HostAudioThread> audio;
    juce::File png;
    int reopensLeft = 0, reopened = 0, blocksAtLastOpen = 0;
};
}

class TestHostApplication final : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "aurelith-testhost"; }
    const juce::String getApplicationVersion() override { return "1.0.1"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override
    {
        auto args = getCommandLineParameterArray();
        juce::String reapingError;
        if (! ChildReaping::applyOptions (args, reapingError))
        {
            std::cerr << "error: " << reapingError << std::endl;
            setApplicationReturnValue (2);
            quit();
            return;
        }

        if (args.size() >= 2 && args[0] == "editor-window")
        {
            juce::String error;
            auto plugin = HostedPlugin::load (juce::File::getCurrentWorkingDirectory().getChildFile (args[1]), 48000.0, 512, error);
            if (plugin == nullptr)
            {
                std::cerr << "error: " << error << std::endl;
                setApplicationReturnValue (1);
                quit();
                return;
            }
            const auto seconds = args.indexOf ("--seconds") >= 0 ? args[args.indexOf ("--seconds") + 1].getDoubleValue() : 3.0;
            const auto pngIndex = args.indexOf ("--png");
            const auto png = pngIndex >= 0 ? juce::File::getCurrentWorkingDirectory().getChildFile (args[pngIndex + 1]) : juce::File();
            const auto reopens = args.indexOf ("--reopen") >= 0 ? juce::jmax (0, args[args.indexOf ("--reopen") + 1].getIntValue()) : 0;
            window = std::make_unique<EditorWindow> (std::move (plugin), (int) (seconds * 1000.0), png, reopens);
            return;
        }

        setApplicationReturnValue (HostCommands::run (args));
        quit();
    }

    void shutdown() override { window.reset(); }
    void systemRequestedQuit() override { quit(); }

private:
    std::unique_ptr<juce::DocumentWindow> window;
};

START_JUCE_APPLICATION (TestHostApplication)
