/*
 * Converts compensation descriptions between JSON and records through field tables, and reads the
 * bundle's binary file of impulse responses. readCompensationsFile checks that both paths are
 * regular files and builds the bundle description from its JSON file. readRecords then walks the
 * binary file: a text header, a record count, then for each record an identifier and two
 * single-channel blocks. BundleFileReader reads those blocks, checking every length against the
 * bytes left. A record is kept only when the bundle lists its identifier and both responses pass
 * ContentRecordOperations' check; a structural fault or a stop request empties the map.
 */
#include "content/CompensationFiles.h"

#include "content/ContentRecordOperations.h"
#include "content/DescriptionConversions.h"
#include "content/DescriptionFields.h"
#include "platform/PlatformServices.h"
#include "platform/RegularFileInputStream.h"
#include "processor/foundation/ContentKeys.h"
#include "processor/foundation/JSONFileStore.h"
#include "processor/foundation/LogList.h"

#include <cstring>

namespace
{
/** The elements of "compensations.json", read only. */
using CompensationField = DescriptionField<HeadphoneCompensationDescription>;
// Each row pairs a JSON key with the member it fills, and readDescriptionFields walks the rows.
const CompensationField compensationListFields[] = {
    { &CompensationEntryKeys::kId, &HeadphoneCompensationDescription::ID },
    { &CompensationEntryKeys::kVersion, &HeadphoneCompensationDescription::Version },
    { &CompensationEntryKeys::kName, &HeadphoneCompensationDescription::Name },
    { &CompensationEntryKeys::kBrand, &HeadphoneCompensationDescription::Brand },
    { &CompensationEntryKeys::kBinFileBaseName, &HeadphoneCompensationDescription::BinFileBaseName },
};

/** The bundle's own fields; its "compensations" follow them. */
using BundleField = DescriptionField<HeadphoneCompensationBundleDescription>;
// The same rows serve compensationBundleToVar and compensationBundleFromVar, so writing and
// reading agree on the keys.
const BundleField bundleFields[] = {
    { &ItemDescriptionKeys::kID, &HeadphoneCompensationBundleDescription::ID },
    { &ItemDescriptionKeys::kName, &HeadphoneCompensationBundleDescription::Name },
    { &ItemDescriptionKeys::kVersion, &HeadphoneCompensationBundleDescription::Version },
    { &CompensationBundleKeys::kZipFileLink, &HeadphoneCompensationBundleDescription::zipFileLink },
};
}

void compensationListFromJson (const juce::var& list, std::map<juce::int64, HeadphoneCompensationDescription>& compensations)
{
    // getArray gives null for anything but an array, which ends the call with the map unchanged.
    const auto* elements = list.getArray();
    if (elements == nullptr)
        return;

    for (const auto& element : *elements)
    {
        HeadphoneCompensationDescription d;
        readDescriptionFields (element, compensationListFields, d);
        compensations.emplace (d.ID, std::move (d)); // the first of an identifier stays
    }
}

// Each compensation becomes one list element, in ascending ID order because std::map iterates by
// key.
juce::var compensationBundleToVar (const HeadphoneCompensationBundleDescription& bundle)
{
    juce::Array<juce::var> list;
    for (const auto& [id, compensation] : bundle.compensations)
        list.add (compensationDescriptionToVar (compensation));

    OrderedJsonObject object;
    writeDescriptionFields (bundle, bundleFields, object);
    return object.set (CompensationBundleKeys::kCompensations, list).build();
}

HeadphoneCompensationBundleDescription compensationBundleFromVar (const juce::var& value)
{
    HeadphoneCompensationBundleDescription bundle;
    readDescriptionFields (value, bundleFields, bundle);

    // A missing or non-array property leaves the bundle without compensations.
    if (const auto* elements = JsonFieldAccess::property (value, CompensationBundleKeys::kCompensations).getArray())
    {
        for (const auto& element : *elements)
        {
            auto compensation = compensationDescriptionFromVar (element);
            const auto id = compensation.ID;
            bundle.compensations.emplace (id, std::move (compensation)); // the first of an identifier stays
        }
    }
    return bundle;
}

namespace
{
constexpr char headerText[] = "compensations";
// Length of headerText without its terminating zero; the file's header holds no terminator.
constexpr int headerTextLength = 13;
// Records start at byte 64. The 13 text bytes and three 4-byte words end at byte 25, and the 39
// bytes after them are skipped.
constexpr juce::int64 firstRecordOffset = 64;
// Closes a record's first block; the second uses secondEndMarker, and each is followed by
// markerTail.
constexpr juce::uint32 firstEndMarker = 0x7777;
constexpr juce::uint32 secondEndMarker = 0x9999;
constexpr juce::uint32 markerTail = 0xFFFF;

/** Reads the binary file with every length checked against the bytes left, so a broken or
        hostile file can neither run past its end nor make us allocate what it does not hold. */
class BundleFileReader
{
public:
    explicit BundleFileReader (juce::InputStream& in) : stream (in) {}

    // Bytes from the current position to the stream's end; every read and skip is measured against
    // it.
    juce::int64 bytesLeft() const { return stream.getTotalLength() - stream.getPosition(); }

    bool readU32 (juce::uint32& value)
    {
        char bytes[4];
        if (bytesLeft() < 4 || stream.read (bytes, 4) != 4)
            return false;
        // The words are read as little-endian on any host.
        value = juce::ByteOrder::littleEndianInt (bytes);
        return true;
    }

    bool skip (juce::int64 count)
    {
        // Refuses to move past the end instead of letting setPosition clamp.
        if (bytesLeft() < count)
            return false;
        return stream.setPosition (stream.getPosition() + count);
    }

    /** One block: channel count (must be 1), byte length L, then L / 4 samples, then the
            two end marker words. */
    bool readBlock (juce::AudioBuffer<float>& samples, juce::uint32 endMarker)
    {
        juce::uint32 channels = 0, length = 0;
        // Only single-channel blocks are accepted.
        if (! readU32 (channels) || channels != 1 || ! readU32 (length))
            return false;

        // 4096 bytes give 1024 samples. The byte count is checked against the bytes left before
        // setSize, so a large length allocates nothing.
        const auto numSamples = (juce::int64) (length / 4);
        if (numSamples * 4 > bytesLeft())
            return false;

        samples.setSize (1, (int) numSamples);
        auto* destination = samples.getWritePointer (0);
        const auto numBytes = (int) (numSamples * 4);
        if (numBytes > 0 && stream.read (destination, numBytes) != numBytes)
            return false;
#if JUCE_BIG_ENDIAN
        // Samples are stored little-endian, so big-endian hosts swap each one in place.
        for (int i = 0; i < (int) numSamples; ++i)
        {
            auto bits = juce::ByteOrder::swap (*reinterpret_cast<juce::uint32*> (destination + i));
            std::memcpy (destination + i, &bits, 4);
        }
#endif

        juce::uint32 marker = 0, tail = 0;
        // Both words must match, which catches a block whose length pointed somewhere else.
        return readU32 (marker) && readU32 (tail) && marker == endMarker && tail == markerTail;
    }

private:
    juce::InputStream& stream;
};

/** A pipe or a device under either name counts as missing: opening a pipe blocks. */
bool isExistingFilePath (const juce::String& path)
{
    // An empty or relative path is refused before the file system is asked.
    return path.isNotEmpty() && juce::File::isAbsolutePath (path) && PlatformServices::isRegularFile (juce::File (path));
}

/** False with `why` saying what is wrong with the file, or with `why` empty when `shouldStop`
    ended the reading: a thread that must end is no fault of the file's. */
bool readRecords (juce::InputStream& stream, const juce::String& path, const HeadphoneCompensationBundleDescription& bundle,
                  CompensationEntryMap& entries, const std::function<bool()>& shouldStop, juce::String& why)
{
    char header[headerTextLength];
    // The 13 bytes are compared without a terminator.
    if (stream.read (header, headerTextLength) != headerTextLength
        || std::memcmp (header, headerText, headerTextLength) != 0)
    {
        why = "it does not begin with \"" + juce::String (headerText) + "\"";
        return false;
    }

    BundleFileReader reader (stream);
    juce::uint32 unused = 0, recordCount = 0;
    // After the text come an unused word, the record count and another unused word; the rest up to
    // firstRecordOffset is skipped.
    if (! reader.readU32 (unused) || ! reader.readU32 (recordCount) || ! reader.readU32 (unused)
        || ! reader.skip (firstRecordOffset - stream.getPosition()))
    {
        why = "it ends inside its header";
        return false;
    }

    // recordCount only bounds the loop: each record's reads fail at the file's end, so a huge
    // count cannot read past it.
    for (juce::uint32 record = 0; record < recordCount; ++record)
    {
        if (shouldStop && shouldStop())
            return false;

        juce::uint32 id = 0;
        juce::AudioBuffer<float> response44100, response48000;
        if (! reader.readU32 (id) || ! reader.readU32 (unused)
            || ! reader.readBlock (response44100, firstEndMarker)
            || ! reader.readU32 (unused)
            || ! reader.readBlock (response48000, secondEndMarker))
        {
            why = "its record " + juce::String (record + 1) + " of the " + juce::String (recordCount)
                + " its header counts is malformed or runs past the file's end";
            return false;
        }

        // A record of an unlisted identifier is still read fully, so the next record starts in the
        // right place.
        const auto known = bundle.compensations.find ((juce::int64) id);
        if (known == bundle.compensations.end())
            continue;

        // The 44100 response is judged first, and its reason wins when both are unusable.
        auto reason = ContentRecordOperations::whyResponseIsUnusable (response44100);
        if (reason.isEmpty())
            reason = ContentRecordOperations::whyResponseIsUnusable (response48000);
        if (reason.isNotEmpty())
        {
            addLogMessage ("Refused the compensation " + juce::String (id) + " of " + path + ": " + reason);
            continue;
        }

        CompensationEntry entry;
        entry.description = known->second;
        entry.impulseResponse44100 = std::move (response44100);
        entry.impulseResponse48000 = std::move (response48000);
        // Erasing before emplace makes a later record of an identifier replace an earlier one,
        // since emplace alone keeps the first.
        entries.erase (known->first);
        entries.emplace (known->first, std::move (entry));
    }
    return true;
}
}

bool readCompensationsFile (const juce::String& binaryFilePath, const juce::String& bundleFilePath, CompensationEntryMap& entries,
                            const std::function<bool()>& shouldStop)
{
    // Returning before the clear leaves the caller's entries as they were.
    if (! isExistingFilePath (binaryFilePath) || ! isExistingFilePath (bundleFilePath))
        return false;

    entries.clear();

    // The read's result is not looked at: a bundle that cannot be read lists nothing.
    juce::var bundleJson;
    readJSONFile (juce::File (bundleFilePath), bundleJson);
    const auto bundle = compensationBundleFromVar (bundleJson);
    // A bundle listing nothing gives false with the map already emptied.
    if (bundle.compensations.empty())
        return false;

    // Judged again on the opened descriptor: the file may have been swapped since the check.
    const auto stream = RegularFileInputStream::open (juce::File (binaryFilePath));
    if (stream == nullptr)
    {
        addLogMessage ("Refused the compensations file " + binaryFilePath + ": it cannot be opened as a regular file");
        return false;
    }

    juce::String why;
    if (! readRecords (*stream, binaryFilePath, bundle, entries, shouldStop, why))
    {
        // An empty reason means shouldStop ended the read, which is not logged.
        if (why.isNotEmpty())
            addLogMessage ("Refused the compensations file " + binaryFilePath + ": " + why);
        // The records kept before the fault are dropped, so a caller never sees part of a file.
        entries.clear();
        return false;
    }
    return true;
}
