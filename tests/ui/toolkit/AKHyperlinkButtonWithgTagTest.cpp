#include "ui/toolkit/AKHyperlinkButtonWithgTag.h"
#include "platform/PlatformServices.h"
#include "ui/toolkit/AKControlsListener.h"

#include "WidgetFixtures.h"
#include "support/ScopedEnvironmentVariable.h"
#include "support/TemporaryFolder.h"

#include <algorithm>

using namespace widgetfixtures;

namespace
{
/** Replaces the link launcher with a recorder while it lives. */
struct RecordingLauncher
{
    RecordingLauncher()
    {
        PlatformServices::setWebLinkLauncherForTesting ([this] (const juce::String& link) {
            links.add (link);
            return true;
        });
    }
    ~RecordingLauncher() { PlatformServices::setWebLinkLauncherForTesting ({}); }

    juce::StringArray links;
};

/** Runs the test in an empty folder whose search path finds nothing but `touch`, so a shell
    that ran a link's "$(touch ...)" would leave a file here and could start no browser. */
struct ShellTrap
{
    ShellTrap()
        : previousFolder (juce::File::getCurrentWorkingDirectory()),
          path ("PATH", folder.child ("bin").getFullPathName().toStdString())
    {
        folder.child ("bin").createDirectory();
        juce::File ("/usr/bin/touch").createSymbolicLink (folder.child ("bin").getChildFile ("touch"), true);
        folder.get().setAsCurrentWorkingDirectory();
    }
    ~ShellTrap() { previousFolder.setAsCurrentWorkingDirectory(); }

    bool sprung() const { return folder.child ("y").exists(); }

    const testsupport::TemporaryFolder folder;
    const juce::File previousFolder;
    const testsupport::ScopedEnvironmentVariable path;
};

struct RecordingListener : AKControlsListener
{
    void controlChanged (AKControlBase* control, int eventCode) override { calls.push_back ({ control->tag, eventCode }); }
    std::vector<std::pair<int, int>> calls;
};
}

TEST (AKHyperlinkButtonWithgTag, AClickHandsTheLinkOnlyToThePlatformLauncher)
{
    struct Row
    {
        const char* url;
        bool reachesTheLauncher;
    };
    const std::vector<Row> rows {
        { "https://x/$(touch${IFS}y)", true },
        { "http://example.invalid/page", true },
        { "file:///etc/passwd", false },
        { "javascript:alert(1)", false },
        { "", false },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.url);
        ShellTrap trap;
        RecordingLauncher launcher;
        RecordingListener listener;
        AKHyperlinkButtonWithgTag link (11, "File a bug", juce::URL (row.url));
        link.setBounds (0, 0, 80, 20);
        link.setVisible (true);
        link.addListener (&listener);

        click (link, { 10.0f, 10.0f });
        pumpMessages (200);

        EXPECT_EQ (launcher.links, row.reachesTheLauncher ? juce::StringArray (row.url) : juce::StringArray());
        // The editor still hears of the click under the link's tag (its state changes come too).
        EXPECT_EQ (std::count (listener.calls.begin(), listener.calls.end(), std::make_pair (11, (int) AKControlsListener::buttonClickedEvent)), 1);
        EXPECT_FALSE (trap.sprung()) << "the framework's shell path was taken";
        link.removeListener (&listener);
    }
}
