#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

/**
    Builds the compensation bundle's files for tests: "compensations.bin" with a knob for every
    field (header text, header words, record count, and per record the identifier, channel
    counts, byte lengths, samples and end markers), a truncation length, and the two JSON lists
    "compensations.json" (lower-case keys) and "CompensationsBundle.json".

    Thread contract: plain values and static functions; any thread.
*/
class CompensationsBinWriter
{
public:
    struct Block
    {
        juce::uint32 channels = 1;
        std::vector<float> samples;
        std::optional<juce::uint32> byteLength;   ///< default: 4 x samples
        juce::uint32 endMarker = 0;               ///< 0: the right one for the block's position
        juce::uint32 markerTail = 0xFFFF;
    };

    struct Record
    {
        juce::uint32 id = 0;
        juce::uint32 unusedAfterId = 0;
        Block first;
        juce::uint32 unusedBetweenBlocks = 0;
        Block second;
    };

    struct File
    {
        juce::String headerText { "compensations" };   ///< written as its first 13 bytes
        juce::uint32 headerWord0 = 0;
        std::optional<juce::uint32> recordCount;      ///< default: the number of records
        juce::uint32 headerWord2 = 0;
        std::vector<Record> records;
        std::optional<size_t> truncateTo;             ///< cut the bytes to this length
    };

    /** A well-formed record whose blocks are `length` samples of id + i / 1000 (44.1 kHz) and
        -(id + i / 1000) (48 kHz). */
    static Record makeRecord (juce::uint32 id, int length);

    static juce::MemoryBlock makeBytes (const File& file);
    static void write (const juce::File& target, const File& file);

    struct ListEntry
    {
        juce::int64 id = 0;
        juce::int64 version = 1;
        juce::String name;
        juce::String brand;
        juce::String binFileBaseName;
    };

    /** "compensations.json": an array of objects with keys "id", "version", "name", "brand",
        "binFileBaseName". */
    static void writeCompensationList (const juce::File& target, const std::vector<ListEntry>& entries);

    /** "CompensationsBundle.json": an object with "ID", "Name", "Version", "zipFileLink" and
        "compensations" holding objects with "BinFileBaseName", "Brand", "ID", "Name", "Version". */
    static void writeBundle (const juce::File& target, juce::int64 id, juce::int64 version, const juce::String& name,
                             const std::vector<ListEntry>& entries);
};
