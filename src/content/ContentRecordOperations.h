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
    file's own sample rate is not looked at. Only a regular file is opened (judged on the opened
    descriptor, so a pipe never blocks the caller); a file whose header claims more samples than
    its bytes can hold is refused before anything is allocated; a response that
    whyResponseIsUnusable refuses is not kept. A file that exists but is refused is reported
    through the log list. */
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
/** The largest sample magnitude of a response that is used: +60 dB. No measured response
        comes near it, and below it no full-scale input through the longest response overflows
        a float. */
inline constexpr float kMaximumResponsePeak = 1000.0f;

/** Why a response cannot be used ("non-finite samples", "a peak above +60 dB"); empty when
        it can. A response with Inf or NaN samples turns every output sample into NaN. */
juce::String whyResponseIsUnusable (const juce::AudioBuffer<float>& response);

/** Reads a render data file into the block: its 12-byte header, then no more than the body
        length the header declares (so a file is never read beyond the largest block the format
        allows, 12 + 2^32 - 1 bytes, and bytes after the block are left alone). A file shorter
        than its header claims, or one whose reading stops early, is kept as far as it was read;
        its checksum then fails. False only when the memory for the block cannot be had; the
        block then holds nothing. */
bool readRenderDataBlock (juce::InputStream& stream, juce::MemoryBlock& block);

/** The largest render data file that can hold a block: its header and the largest body length
        the header can declare. */
inline constexpr juce::int64 kLargestRenderDataFile = 12 + (juce::int64) 0xffffffffu;

/** Whether the opened render data file is no larger than any block can be; a larger one is
        reported through the log list ("Render data file larger than its format allows, not
        read: " and its path) and is not to be read. */
bool isWithinRenderDataFormat (const juce::File& file, juce::InputStream& stream);

/** Loads "<base>_44100.wav" and "<base>_48000.wav" of `folder` into the two buffers. When
        either file is missing nothing is read and both buffers stay as they were; otherwise
        both loads are attempted and the result is true only when both succeeded. */
bool loadImpulseResponsePair (const juce::String& folder, const juce::String& baseName,
                              juce::AudioBuffer<float>& response44100, juce::AudioBuffer<float>& response48000);
}
