#pragma once

#include <juce_core/juce_core.h>

/** A fresh folder below the system's temporary folder, deleted with everything in it. */
class TestFolder
{
public:
    TestFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getNonexistentChildFile ("aurelith-processor-test", "", false))
    {
        folder.createDirectory();
    }

    ~TestFolder() { folder.deleteRecursively(); }

    juce::File operator/ (const char* relativePath) const { return folder.getChildFile (relativePath); }
    const juce::File& get() const { return folder; }

private:
    juce::File folder;
    JUCE_DECLARE_NON_COPYABLE (TestFolder)
};
