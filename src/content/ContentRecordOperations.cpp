#include "content/ContentRecordOperations.h"

#include "processor/ContentKeys.h"
#include "ui/toolkit/ImageNames.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <limits>

juce::String getSpaceCategoryName (int code)
{
    return categoryNameForCode (code);
}

bool loadAudioFileIntoBuffer (const juce::File& file, juce::AudioBuffer<float>& buffer)
{
    buffer.setSize (0, 0);

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return false;

    // The header's length is untrusted: a data chunk that claims billions of frames must not
    // turn into a huge allocation, so the samples it claims have to fit in the file. (This holds
    // for the uncompressed formats registered here; a compressed format would need its own bound.)
    const auto channels = (juce::int64) reader->numChannels;
    const auto length = reader->lengthInSamples;
    const auto bytesPerSample = juce::jmax ((juce::int64) 1, (juce::int64) reader->bitsPerSample / 8);
    if (channels <= 0 || length < 0 || length > std::numeric_limits<int>::max()
        || length * channels * bytesPerSample > file.getSize())
        return false;

    buffer.setSize ((int) channels, (int) length);
    if (! reader->read (&buffer, 0, (int) length, 0, true, true))
    {
        buffer.setSize (0, 0);
        return false;
    }
    return true;
}

namespace ContentRecordOperations
{
juce::String folderNameOf (const juce::String& folder)
{
    const auto separator = juce::File::getSeparatorString();
    auto path = folder;
    while (path.length() > 1 && path.endsWith (separator))
        path = path.dropLastCharacters (1);
    return path.contains (separator) ? path.fromLastOccurrenceOf (separator, false, false) : path;
}

juce::String prefixImageName (const juce::String& folderName, const juce::String& imageName)
{
    auto key = folderName + "_" + imageName;
    toUnderscoredName (key);
    return key;
}

juce::File fileInFolder (const juce::String& folder, const juce::String& name)
{
    if (name.isEmpty() || ! juce::File::isAbsolutePath (folder))
        return {};
    return juce::File (folder).getChildFile (name);
}

bool namesExistingFile (const juce::String& folder, const juce::String& name)
{
    const auto file = fileInFolder (folder, name);
    return file != juce::File() && file.existsAsFile();
}

juce::String itemFolderName (juce::int64 id, std::initializer_list<juce::String> parts)
{
    auto name = juce::String (id);
    for (const auto& part : parts)
        name << "_" << part;
    toUnderscoredName (name);
    // The parts are names from the content service: a separator would turn the folder into
    // nested folders that the library never finds, and Windows refuses the others.
    return name.replaceCharacters ("/\\:*?\"<>|", "_________");
}
}

namespace ContentRecordOperations
{
bool loadImpulseResponsePair (const juce::String& folder, const juce::String& baseName,
                              juce::AudioBuffer<float>& response44100, juce::AudioBuffer<float>& response48000)
{
    if (! juce::File::isAbsolutePath (folder))
        return false;
    const juce::File directory (folder);
    const auto file44100 = directory.getChildFile (baseName + kImpulseSuffix44100);
    const auto file48000 = directory.getChildFile (baseName + kImpulseSuffix48000);
    if (! file44100.existsAsFile() || ! file48000.existsAsFile())
        return false;

    const bool loaded44100 = loadAudioFileIntoBuffer (file44100, response44100);
    const bool loaded48000 = loadAudioFileIntoBuffer (file48000, response48000);
    return loaded44100 && loaded48000;
}
}
