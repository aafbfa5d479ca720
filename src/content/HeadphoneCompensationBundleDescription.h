#pragma once

#include "content/HeadphoneCompensationDescription.h"

#include <juce_core/juce_core.h>

#include <map>

/**
    The set of all headphone compensations, installed as one item; its compensations by `ID`.

    Thread contract: a plain value without shared state.
*/
struct HeadphoneCompensationBundleDescription
{
    juce::int64 ID = 0;
    juce::int64 Version = 0;
    juce::String Name;
    juce::String zipFileLink;
    std::map<juce::int64, HeadphoneCompensationDescription> compensations;
    /** The checksum the service gives for the archive at `zipFileLink`; kept in memory for the
        download only, no description file holds it. */
    juce::String zipFileMD5;
};
