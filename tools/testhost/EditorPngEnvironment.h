#pragma once

#include <juce_core/juce_core.h>

/**
    What `editor-png` sets up before it makes the processor, so that a picture depends only on
    its arguments: a fresh documents folder of its own (removed again by the destructor) that
    holds a copy of a content library, a stored session and settings, and the content service
    and its reachability test pointed at a closed loopback port, so that nothing leaves the
    machine and a stored session stays as it is (offline, nobody asks to refresh it).

    The folders and the service go through the environment variables the platform layer reads
    (AURELITH_DOCUMENTS_DIR, AURELITH_FACTORY_CONTENT_DIR, AURELITH_SERVICE_URL,
    AURELITH_REACHABILITY_TARGET), so prepare() must run before anything reads them.

    Thread contract: message thread, before the processor exists and after it is gone.
*/
class EditorPngEnvironment
{
public:
    EditorPngEnvironment();
    ~EditorPngEnvironment();

    /** Points the process at the fresh documents folder. With a library, its content
        (Spaces, Headphones, BinauralProfiles, Compensations, News, Favourites) becomes the
        user's library and the factory content an empty folder, so the library is all that
        shows. The copy takes the library as it lies: a symbolic link is copied as a link, never
        followed, and a FIFO, device or socket is left out with a line on standard error, never
        opened. False with a message when the library is no folder or cannot be copied. */
    bool prepare (const juce::File& library, juce::String& error);

    /** Tokens.json of a freshly logged-in user of that name, in the documents folder the
        environment names (the lifecycle command writes one without the rest of this set-up). */
    static bool writeSession (const juce::String& userName, juce::String& error);

    /** Settings given as "key=value" with the keys of Settings.json; "true"/"false" for the
        switches, numbers for the ids. False with a message for an unknown key. */
    bool writeSettings (const juce::StringArray& settings, juce::String& error);

    juce::File getDocumentsFolder() const { return root.getChildFile ("Documents"); }

private:
    juce::File root;

    JUCE_DECLARE_NON_COPYABLE (EditorPngEnvironment)
};
