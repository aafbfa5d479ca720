/*
 * Serializes the compensation fixture to bytes and writes it to disk, along with the two JSON
 * listings. makeBytes writes a 64-byte header and then each record: its id, a spare word, two
 * sample blocks and a spare word between them. Any field the caller leaves at its default is
 * derived here: the record count, the block byte lengths and the end markers. write wraps
 * makeBytes and replaces the target file, and the two JSON writers build var trees and share
 * writeText.
 */
#include "contentfixtures/CompensationsBinWriter.h"

#include <stdexcept>

namespace
{
    // JUCE's stream writes the four bytes little-endian; the cast keeps the bit pattern of values
    // above the int range.
    void putU32 (juce::MemoryOutputStream& out, juce::uint32 value)
    {
        out.writeInt ((int) value);   // little-endian
    }

    // A block is channels, byte length, the samples as 4-byte floats, end marker and marker tail.
    // With 16 samples and no overrides it takes 4 + 4 + 64 + 4 + 4 = 80 bytes, and the length word
    // reads 64.
    void putBlock (juce::MemoryOutputStream& out, const CompensationsBinWriter::Block& block, juce::uint32 defaultMarker)
    {
        putU32 (out, block.channels);
        putU32 (out, block.byteLength.value_or (juce::uint32 (block.samples.size() * 4)));
        for (const float sample : block.samples)
            out.writeFloat (sample);
        // An endMarker of 0 selects the position's default, so 0 itself cannot be written as a
        // marker through this field.
        putU32 (out, block.endMarker != 0 ? block.endMarker : defaultMarker);
        putU32 (out, block.markerTail);
    }

    void writeText (const juce::File& target, const juce::var& value)
    {
        target.getParentDirectory().createDirectory();
        if (! target.replaceWithText (juce::JSON::toString (value)))
            throw std::runtime_error ("content fixture: cannot write " + target.getFullPathName().toStdString());
    }
}

// Sample i of the first block is id + i / 1000 and the second block holds the negation: id 301, i
// 5 gives about 301.005 and -301.005. A length of 0 or less leaves both blocks empty.
CompensationsBinWriter::Record CompensationsBinWriter::makeRecord (juce::uint32 id, int length)
{
    Record record;
    record.id = id;
    for (int i = 0; i < length; ++i)
    {
        record.first.samples.push_back (float (id) + float (i) / 1000.0f);
        record.second.samples.push_back (-(float (id) + float (i) / 1000.0f));
    }
    return record;
}

juce::MemoryBlock CompensationsBinWriter::makeBytes (const File& file)
{
    juce::MemoryBlock bytes;
    {
        // The stream lives only in this scope, so it is finished before the block's size is read
        // for truncation.
        juce::MemoryOutputStream out (bytes, false);
        char header[13] = {};
        const auto text = file.headerText.toStdString();
        // Header text longer than 13 bytes is cut, and shorter text is padded with zero bytes.
        for (size_t i = 0; i < 13; ++i)
            header[i] = i < text.size() ? text[i] : 0;
        out.write (header, 13);
        putU32 (out, file.headerWord0);
        putU32 (out, file.recordCount.value_or (juce::uint32 (file.records.size())));
        putU32 (out, file.headerWord2);
        // Pads the 25 header bytes written so far (13 + 3 x 4) with zeros up to offset 64, where
        // the records begin.
        while (out.getPosition() < 64)
            out.writeByte (0);

        // With 16-sample blocks each record is 4 + 4 + 80 + 4 + 80 = 172 bytes.
        for (const auto& record : file.records)
        {
            putU32 (out, record.id);
            putU32 (out, record.unusedAfterId);
            putBlock (out, record.first, 0x7777);
            putU32 (out, record.unusedBetweenBlocks);
            putBlock (out, record.second, 0x9999);
        }
    }
    // Truncation only shortens; a truncateTo at or beyond the written size leaves the bytes whole.
    if (file.truncateTo.has_value() && *file.truncateTo < bytes.getSize())
        bytes.setSize (*file.truncateTo);
    return bytes;
}

void CompensationsBinWriter::write (const juce::File& target, const File& file)
{
    target.getParentDirectory().createDirectory();
    const auto bytes = makeBytes (file);
    if (! target.replaceWithData (bytes.getData(), bytes.getSize()))
        throw std::runtime_error ("content fixture: cannot write " + target.getFullPathName().toStdString());
}

// Keys here are lower-case, unlike the bundle's capitalised keys in writeBundle.
void CompensationsBinWriter::writeCompensationList (const juce::File& target, const std::vector<ListEntry>& entries)
{
    juce::Array<juce::var> list;
    for (const auto& e : entries)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("id", e.id);
        o->setProperty ("version", e.version);
        o->setProperty ("name", e.name);
        o->setProperty ("brand", e.brand);
        o->setProperty ("binFileBaseName", e.binFileBaseName);
        list.add (juce::var (o));
    }
    writeText (target, list);
}

void CompensationsBinWriter::writeBundle (const juce::File& target, juce::int64 id, juce::int64 version, const juce::String& name,
                                          const std::vector<ListEntry>& entries)
{
    juce::Array<juce::var> list;
    for (const auto& e : entries)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("BinFileBaseName", e.binFileBaseName);
        o->setProperty ("Brand", e.brand);
        o->setProperty ("ID", e.id);
        o->setProperty ("Name", e.name);
        o->setProperty ("Version", e.version);
        list.add (juce::var (o));
    }
    auto* bundle = new juce::DynamicObject();
    bundle->setProperty ("ID", id);
    bundle->setProperty ("Name", name);
    bundle->setProperty ("Version", version);
    bundle->setProperty ("compensations", list);
    bundle->setProperty ("zipFileLink", "");
    writeText (target, juce::var (bundle));
}
