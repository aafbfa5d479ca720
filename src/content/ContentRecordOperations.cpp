/*
 * Shared helpers for content items. It loads impulse-response files into buffers with size and
 * sample checks, reads render data blocks bounded by their header, and builds folder and file
 * names. loadImpulseResponsePair calls loadAudioFileIntoBuffer for each rate, and that function
 * refuses a response through whyResponseIsUnusable. isWithinRenderDataFormat and
 * readRenderDataBlock both bound a render data file by its 12-byte header plus a 32-bit body
 * length.
 */
#include "content/ContentRecordOperations.h"

#include "platform/RegularFileInputStream.h"
#include "processor/foundation/ContentKeys.h"
#include "processor/foundation/LogList.h"
#include "ui/toolkit/ImageNames.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstring>
#include <limits>

juce::String getSpaceCategoryName (int code)
{
    return categoryNameForCode (code);
}

bool loadAudioFileIntoBuffer (const juce::File& file, juce::AudioBuffer<float>& buffer)
{
    // Cleared first, so every later false return leaves the buffer empty.
    buffer.setSize (0, 0);

    auto stream = RegularFileInputStream::open (file);
    if (stream == nullptr)
    {
        // A missing file also yields a null stream. Only an existing non-folder is logged, so a
        // missing file fails quietly.
        if (file.exists() && ! file.isDirectory())
            addLogMessage ("Not a regular file, not read: " + file.getFullPathName());
        return false;
    }
    // Taken before the stream is moved into the reader, which owns it from then on.
    const auto fileSize = stream->getTotalLength();

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (std::move (stream)));
    if (reader == nullptr)
        return false;

    // The header's length is untrusted: a data chunk that claims billions of frames must not
    // turn into a huge allocation, so the samples it claims have to fit in the file. (This holds
    // for the uncompressed formats registered here; a compressed format would need its own bound.)
    const auto channels = (juce::int64) reader->numChannels;
    const auto length = reader->lengthInSamples;
    // At least one byte, so bit depths below 8 still count. For example, 2 channels, 1000000
    // frames at 24 bits need 6000000 bytes; a smaller file is refused.
    const auto bytesPerSample = juce::jmax ((juce::int64) 1, (juce::int64) reader->bitsPerSample / 8);
    // Buffer sizes are int, so a length above INT_MAX is refused before the casts below.
    if (channels <= 0 || length < 0 || length > std::numeric_limits<int>::max()
        || length * channels * bytesPerSample > fileSize)
        return false;

    buffer.setSize ((int) channels, (int) length);
    if (! reader->read (&buffer, 0, (int) length, 0, true, true))
    {
        buffer.setSize (0, 0);
        return false;
    }

    if (const auto reason = ContentRecordOperations::whyResponseIsUnusable (buffer); reason.isNotEmpty())
    {
        addLogMessage ("Refused the impulse response " + file.getFullPathName() + ": " + reason);
        buffer.setSize (0, 0);
        return false;
    }
    return true;
}

// Returns at the first non-finite sample. Otherwise the largest absolute value decides: a peak of
// 1500 is refused. An empty buffer has peak 0 and passes.
juce::String ContentRecordOperations::whyResponseIsUnusable (const juce::AudioBuffer<float>& response)
{
    float peak = 0.0f;
    for (int channel = 0; channel < response.getNumChannels(); ++channel)
    {
        const auto* samples = response.getReadPointer (channel);
        for (int i = 0; i < response.getNumSamples(); ++i)
        {
            if (! std::isfinite (samples[i]))
                return "non-finite samples";
            peak = juce::jmax (peak, std::abs (samples[i]));
        }
    }
    if (peak > kMaximumResponsePeak)
        return "a peak above +60 dB";
    return {};
}

bool ContentRecordOperations::isWithinRenderDataFormat (const juce::File& file, juce::InputStream& stream)
{
    // A stream of unknown length (-1) passes this check.
    if (stream.getTotalLength() <= kLargestRenderDataFile)
        return true;
    addLogMessage ("Render data file larger than its format allows, not read: " + file.getFullPathName());
    return false;
}

bool ContentRecordOperations::readRenderDataBlock (juce::InputStream& stream, juce::MemoryBlock& block)
{
    block.reset();
    constexpr int headerSize = 12;
    char header[headerSize] {};
    const auto headerRead = stream.read (header, headerSize);
    if (headerRead < 0)
        return false;
    if (headerRead < headerSize)
    {
        block.append (header, (size_t) headerRead);
        return true;
    }

    // Bytes 4 to 7 of the header, read little-endian and unsigned, give the body length.
    const auto declared = headerSize + (juce::int64) juce::ByteOrder::littleEndianInt (header + 4);
    const auto available = stream.getTotalLength();
    // Suppose the header declares 1000 but 400 body bytes remain. Then declared is 1012, the cap
    // is 412, and only 412 bytes are allocated. A stream of unknown length takes the declared
    // size.
    const auto size = available >= 0 ? juce::jmin (declared, available - stream.getPosition() + headerSize) : declared;

    block.setSize ((size_t) size);
    if (block.getData() == nullptr)
    {
        block.reset();
        return false;
    }
    std::memcpy (block.getData(), header, headerSize);

    auto* body = static_cast<char*> (block.getData()) + headerSize;
    auto remaining = size - headerSize;
    while (remaining > 0)
    {
        // Reads in chunks of at most 1 GiB, because read takes an int count.
        const auto count = stream.read (body, (int) juce::jmin (remaining, (juce::int64) (1 << 30)));
        if (count <= 0)
            break;
        body += count;
        remaining -= count;
    }
    // Shrinks the block to what was actually read, so the body ends at the point where reading
    // stopped.
    if (remaining > 0)
        block.setSize ((size_t) (size - remaining));
    return true;
}

namespace ContentRecordOperations
{
// For example, "/lib/42_Hall//" is stripped to "/lib/42_Hall", which gives "42_Hall". The length
// check keeps a lone "/" from being stripped to nothing.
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
    // A relative folder or an empty name gives an empty File, which namesExistingFile then
    // rejects.
    if (name.isEmpty() || ! juce::File::isAbsolutePath (folder))
        return {};
    return juce::File (folder).getChildFile (name);
}

bool namesExistingFile (const juce::String& folder, const juce::String& name)
{
    const auto file = fileInFolder (folder, name);
    return file != juce::File() && file.existsAsFile();
}

// Separators are replaced after underscoring, so a part such as "A/B" leaves no "/" in the result.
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
    // Both files are checked before either load, so a missing one leaves both buffers untouched.
    if (! file44100.existsAsFile() || ! file48000.existsAsFile())
        return false;

    // Each result is stored separately, so the second load runs even when the first fails, and
    // that buffer is cleared or filled.
    const bool loaded44100 = loadAudioFileIntoBuffer (file44100, response44100);
    const bool loaded48000 = loadAudioFileIntoBuffer (file48000, response48000);
    return loaded44100 && loaded48000;
}
}
