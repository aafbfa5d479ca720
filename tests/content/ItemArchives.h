#pragma once

#include "ArchiveBuilder.h"

#include "content/ContentDescriptionVariant.h"
#include "contentfixtures/ContentFixtureWriter.h"

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

/** Complete items as the content service's archives carry them, written by the fixture writer:
    spaces and headphones with their own description, pictures at one scale (the installation
    makes the other), render data and impulse responses of both rates; profiles and single
    compensations with their data files (the installation writes their description from the
    service's record, so a description in the folder is left as the fixture wrote it); the
    bundle as "compensations.bin" with its "compensations.json". Thread contract: plain helpers;
    any thread. */
namespace itemarchives
{
inline constexpr const char* profileBase = "DEC";
inline constexpr const char* compensationBase = "COMP";

/** Writes the item of the kind with the ID into a fresh folder below `scratch` and returns it. */
inline juce::File writeCompleteItem (const juce::File& scratch, int kind, juce::int64 id, const juce::String& name = "Hall A")
{
    const auto kindFolder = scratch.getChildFile ("kind-" + juce::String (kind) + "-" + juce::String (id));
    kindFolder.deleteRecursively();
    kindFolder.createDirectory();
    juce::File folder;
    switch (kind)
    {
        case eDCSpace:
        {
            ContentFixtureWriter::Space space;
            space.id = id;
            space.name = name;
            folder = ContentFixtureWriter::writeSpace (kindFolder, space);
            break;
        }
        case eDCHeadphones:
        {
            ContentFixtureWriter::Headphones headphones;
            headphones.id = id;
            headphones.name = name;
            folder = ContentFixtureWriter::writeHeadphones (kindFolder, headphones);
            break;
        }
        case eDCBinauralProfile:
        {
            ContentFixtureWriter::BinauralProfile profile;
            profile.id = id;
            profile.name = name;
            profile.binFileBaseName = profileBase;
            folder = ContentFixtureWriter::writeBinauralProfile (kindFolder, profile);
            break;
        }
        case eDCCompensation:
        {
            ContentFixtureWriter::Compensation compensation;
            compensation.id = id;
            compensation.name = name;
            compensation.binFileBaseName = compensationBase;
            folder = ContentFixtureWriter::writeCompensation (kindFolder, compensation);
            break;
        }
        default:
            jassertfalse;
            return {};
    }
    for (const auto& scaled : folder.findChildFiles (juce::File::findFiles, true, "*@2x*"))
        scaled.deleteFile();
    return folder;
}

/** Every file below the folder as an entry below `top` in an archive. */
inline std::vector<ArchiveEntry> entriesOf (const juce::File& folder, const juce::String& top)
{
    std::vector<ArchiveEntry> entries;
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, true))
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        entries.push_back ({ top + "/" + file.getRelativePathFrom (folder).replaceCharacter ('\\', '/'),
                             std::string (static_cast<const char*> (bytes.getData()), bytes.getSize()) });
    }
    return entries;
}

/** The bytes of an archive holding the item's folder under `top`. */
inline std::string archiveBytesOf (const juce::File& folder, const juce::String& top, const juce::File& scratchArchive)
{
    writeArchive (scratchArchive, entriesOf (folder, top));
    juce::MemoryBlock bytes;
    scratchArchive.loadFileAsData (bytes);
    scratchArchive.deleteFile();
    return std::string (static_cast<const char*> (bytes.getData()), bytes.getSize());
}
}
