// Our VST3 test host: loads a built bundle as a DAW would and runs one command on it.
// It is a GUI application because JUCE installs its X11 error handlers only in one, and a
// hosted editor needs them.
#include "testhost/HostCommands.h"
#include "testhost/HostedPlugin.h"
#include "testhost/ScreenGrab.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

namespace
{
/** Shows a hosted editor in a real window for a while, then quits. */
class EditorWindow final : public juce::DocumentWindow, private juce::Timer
{
public:
    EditorWindow (std::unique_ptr<HostedPlugin> pluginToShow, int milliseconds, juce::File pngFile)
        : juce::DocumentWindow ("Aurelith test host", juce::Colours::black, 0),
          plugin (std::move (pluginToShow)), png (std::move (pngFile))
    {
        setUsingNativeTitleBar (true);
        if (auto* editor = plugin->getInstance().createEditorIfNeeded())
        {
            setContentNonOwned (editor, true);
            std::cout << "editor_width=" << editor->getWidth() << "\neditor_height=" << editor->getHeight() << std::endl;
        }
        setTopLeftPosition (0, 0);
        setVisible (true);
        startTimer (milliseconds);
    }

    ~EditorWindow() override
    {
        if (auto* editor = plugin->getInstance().getActiveEditor())
        {
            clearContentComponent();
            delete editor;
        }
    }

private:
    void timerCallback() override
    {
        stopTimer();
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
    juce::File png;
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
        const auto args = getCommandLineParameterArray();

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
            window = std::make_unique<EditorWindow> (std::move (plugin), (int) (seconds * 1000.0), png);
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
