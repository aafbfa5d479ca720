#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

/**
    Operations that the content records and library entries share: folder names, picture keys,
    file checks, impulse-response loading and category names.

    Thread contract: no shared state; any thread except the audio thread (they allocate and do
    file I/O).
*/

/** The display name of a space category code: 1, 2, 4 and 8 name a category, anything else
    "None". */
juce::String getSpaceCategoryName (int code);

/** Reads one impulse-response audio file (any basic format) into the buffer, sized to the
    file's channels and length. The buffer is cleared first and stays empty on failure; the
    file's own sample rate is not looked at. A file whose header claims more samples than its
    bytes can hold is refused before anything is allocated. */
bool loadAudioFileIntoBuffer (const juce::File& file, juce::AudioBuffer<float>& buffer);

namespace ContentRecordOperations
{
/** The item folder's name: the last component of the path (trailing separators ignored),
        or the whole text when it has no separator. */
juce::String folderNameOf (const juce::String& folder);

/** The key of a picture of an item: "<folder name>_<image name>" with every "." and " "
        made "_". */
juce::String prefixImageName (const juce::String& folderName, const juce::String& imageName);

/** The file `name` inside `folder`; an empty file when the folder is not an absolute path
        or the name is empty. */
juce::File fileInFolder (const juce::String& folder, const juce::String& name);

/** Whether the name is not empty and names an existing file (not a folder) in `folder`. */
bool namesExistingFile (const juce::String& folder, const juce::String& name);

/** The underscored "<ID>_<part>_<part>..." folder name of an item: every "." and " ", and
        every character that separates or cannot stand in a file name ("/", "\", ":", "*", "?",
        '"', "<", ">", "|"), made "_", so the name is one path component on every system. */
juce::String itemFolderName (juce::int64 id, std::initializer_list<juce::String> parts);
}

namespace ContentRecordOperations
{
/** Loads "<base>_44100.wav" and "<base>_48000.wav" of `folder` into the two buffers. When
        either file is missing nothing is read and both buffers stay as they were; otherwise
        both loads are attempted and the result is true only when both succeeded. */
bool loadImpulseResponsePair (const juce::String& folder, const juce::String& baseName,
                              juce::AudioBuffer<float>& response44100, juce::AudioBuffer<float>& response48000);
}
