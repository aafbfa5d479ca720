#pragma once

#include <juce_core/juce_core.h>

namespace testsupport
{
/** A fresh folder below the system's temporary folder, deleted with everything in it when the
    object goes. Its name is unique across processes, since ctest runs test cases side by side.

    Thread contract: made and destroyed on one thread; the folder may be used from any.
    exitProcess from any thread. */
class TemporaryFolder
{
public:
    TemporaryFolder();
    ~TemporaryFolder();

    const juce::File& get() const noexcept { return folder; }

    /** Ends this process at once with `status` (std::_Exit), after removing every temporary
        folder it made that is still there: for the child of a death test, which runs the test
        body again with folders of its own and whose end calls no destructor. Folders a forked
        child inherited from its parent stay the parent's. */
    [[noreturn]] static void exitProcess (int status);
    juce::File child (const juce::String& relativePath) const { return folder.getChildFile (relativePath); }

private:
    const juce::File folder;

    JUCE_DECLARE_NON_COPYABLE (TemporaryFolder)
};
} // namespace testsupport
