#pragma once

#include <juce_core/juce_core.h>

/** A fresh folder below the system's temporary folder, deleted with everything in it when the
    object goes. Thread contract: one test at a time. */
class TemporaryFolder
{
public:
    TemporaryFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("aurelith-content-" + juce::Uuid().toString()))
    {
        folder.createDirectory();
    }
    ~TemporaryFolder() { folder.deleteRecursively(); }

    juce::File child (const juce::String& relativePath) const { return folder.getChildFile (relativePath); }

    const juce::File folder;
};
