#pragma once

#include <juce_core/juce_core.h>

#include <map>

/**
    One finished download as the processor collects it. Thread contract: a plain value.
*/
struct DownloadResult
{
    juce::int64 itemId = 0;
    /** The item's eDCType value. */
    int kind = 0;
    /** Status 200 and the installation succeeded. */
    bool success = false;
    /** A compensation bundle newer than the stored one was installed: reload the compensations. */
    bool bundleInstalled = false;
    /** The HTTP status; 0 when no answer came. */
    int httpStatus = 0;
    /** The item's folder in the content library (the compensations folder for a bundle); empty
        when nothing was installed or the installation stopped before choosing it. */
    juce::String installedFolder;
    /** Why the download was refused before its status was judged (a body over its ceiling),
        or why its archive was refused (its entries, its folder, its description); empty
        otherwise. */
    juce::String failure;
};

using DownloadResultMap = std::map<juce::int64, DownloadResult>;
