#pragma once

#include "ui/toolkit/PictureCache.h"
#include "ui/toolkit/SvgPictureReader.h"

#include <juce_core/juce_core.h>
#include <juce_cryptography/juce_cryptography.h>

/** Where the picture reader's cache keeps its answer for a picture, named as SvgPictureReader
    names it: by the SHA-256 of the picture's bytes and the generation of the reader's and the
    framework's versions. A test that plants an entry under a name the host does not use finds it
    untouched afterwards. Thread contract: stateless; any thread. */
namespace testsupport
{
inline juce::String pictureCacheGeneration()
{
    return "-r" + juce::String (SvgPictureReader::readerVersion) + "-j" + juce::String (JUCE_MAJOR_VERSION) + "." + juce::String (JUCE_MINOR_VERSION)
           + "." + juce::String (JUCE_BUILDNUMBER);
}

inline juce::File pictureCacheEntry (const juce::File& folder, const juce::MemoryBlock& picture, PictureCache::Kind kind)
{
    return PictureCache (folder, pictureCacheGeneration()).entryFile (juce::SHA256 (picture).toHexString(), kind);
}
} // namespace testsupport
