#pragma once

#include <juce_core/juce_core.h>

#include <unistd.h>

/** A fresh folder below the system's temporary folder, deleted with everything in it.
    Its name is unique across processes, since ctest runs test cases side by side. */
class TestFolder
{
public:
    TestFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("aurelith-processor-test-" + juce::String ((juce::int64)::getpid()) + "-"
                                     + juce::String::toHexString (juce::Random().nextInt64())))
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
