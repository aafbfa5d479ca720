#pragma once

#include "platform/PlatformServices.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace testsupport
{
/** Every link the web-link launcher was handed while the object lives; no browser opens.

    Thread contract: make and destroy it on the test's thread; the launcher records on the
    thread that opens the link. */
struct RecordingLinkLauncher
{
    RecordingLinkLauncher()
    {
        PlatformServices::setWebLinkLauncherForTesting ([this] (const juce::String& link) {
            links.push_back (link);
            return true;
        });
    }
    ~RecordingLinkLauncher() { PlatformServices::setWebLinkLauncherForTesting ({}); }

    RecordingLinkLauncher (const RecordingLinkLauncher&) = delete;
    RecordingLinkLauncher& operator= (const RecordingLinkLauncher&) = delete;

    std::vector<juce::String> links;
};
} // namespace testsupport
