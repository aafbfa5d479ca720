#pragma once

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <string>
#include <vector>

/** Zip archives for the installation tests, built with the framework's writer. Thread
    contract: plain helpers; any thread. */
struct ArchiveEntry
{
    juce::String path;
    std::string bytes;
    /** When set, the entry is this file on disk (a symbolic link gives a link entry). */
    juce::File diskFile = {};
};

inline void writeArchive (const juce::File& archive, const std::vector<ArchiveEntry>& entries)
{
    juce::ZipFile::Builder builder;
    for (const auto& entry : entries)
    {
        if (entry.diskFile != juce::File())
            builder.addFile (entry.diskFile, 0, entry.path);
        else
            builder.addEntry (new juce::MemoryInputStream (entry.bytes.data(), entry.bytes.size(), true), 0, entry.path, juce::Time::getCurrentTime());
    }
    archive.getParentDirectory().createDirectory();
    archive.deleteFile();
    juce::FileOutputStream out (archive);
    builder.writeToStream (out, nullptr);
}

/** Makes the central directory claim one byte more for the entry than its data holds, as an
    archive whose unpacked file would come out short. */
inline void overstateEntrySize (const juce::File& archive, const juce::String& path)
{
    juce::MemoryBlock bytes;
    archive.loadFileAsData (bytes);
    auto* data = static_cast<juce::uint8*> (bytes.getData());
    const std::string name = path.toStdString();
    for (size_t i = 0; i + 46 + name.size() <= bytes.getSize(); ++i)
    {
        if (juce::ByteOrder::littleEndianInt (data + i) != 0x02014b50u)
            continue;
        const auto nameLength = juce::ByteOrder::littleEndianShort (data + i + 28);
        if (nameLength == name.size() && std::string (reinterpret_cast<const char*> (data + i + 46), nameLength) == name)
        {
            const auto size = juce::ByteOrder::littleEndianInt (data + i + 24) + 1;
            for (int b = 0; b < 4; ++b)
                data[i + 24 + static_cast<size_t> (b)] = static_cast<juce::uint8> ((size >> (8 * b)) & 0xff);
        }
    }
    archive.replaceWithData (bytes.getData(), bytes.getSize());
}

/** A JPEG of the given size in one colour. */
inline std::string jpegBytes (int width, int height, juce::Colour colour = juce::Colours::orange)
{
    juce::Image image (juce::Image::RGB, width, height, true);
    image.clear (image.getBounds(), colour);
    juce::MemoryOutputStream out;
    juce::JPEGImageFormat().writeImageToStream (image, out);
    return std::string (static_cast<const char*> (out.getData()), out.getDataSize());
}

inline std::string jsonText (const juce::var& value)
{
    return juce::JSON::toString (value).toStdString();
}
