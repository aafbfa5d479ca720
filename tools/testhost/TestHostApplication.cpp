// Our VST3 test host: loads a built bundle as a DAW would and runs one command on it.
// It is a GUI application because JUCE installs its X11 error handlers only in one, and a
// hosted editor needs them.
#include "testhost/ChildReaping.h"
#include "testhost/EditorWindowSession.h"
#include "testhost/HostCommands.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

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
            int exitCode = 1;
            session = EditorWindowSession::start (args, error, exitCode);
            if (session == nullptr)
            {
                std::cerr << "error: " << error << std::endl;
                setApplicationReturnValue (exitCode);
                quit();
            }
            return;
        }

        setApplicationReturnValue (HostCommands::run (args));
        quit();
    }

    void shutdown() override { session.reset(); }
    void systemRequestedQuit() override { quit(); }

private:
    std::unique_ptr<EditorWindowSession> session;
};

START_JUCE_APPLICATION (TestHostApplication)
