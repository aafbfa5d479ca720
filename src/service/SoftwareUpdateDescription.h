#pragma once

#include "processor/foundation/VersionNumber.h"

#include <juce_core/juce_core.h>

/**
    The service's answer to the update check: the latest released version and where the user
    can fetch it.

    Thread contract: a plain value without shared state.
*/
struct SoftwareUpdateDescription
{
    VersionNumber version;
    juce::String link;

    /** Major, minor and patch joined by "." ("1.0.1"); the build part is not shown. */
    juce::String getVersionString() const;
};
