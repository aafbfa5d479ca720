#pragma once

#include "content/ZipArchiveReader.h"

#include <juce_core/juce_core.h>

/**
    Unpacks a downloaded zip archive whose directory ZipArchiveReader accepted, holding every
    entry to what the directory declares while it writes:
    - each file is created new (never over an existing file, never through a link) at a path
      built from the entry's checked components, its folders made one by one and each found
      to be a real folder;
    - an entry stops the moment it produces more bytes than its declared size, so neither a
      lying entry nor a stream built to inflate without end can fill the disk beyond the
      declared sizes, which the reader has capped per entry and in all;
    - an entry that ends short of its declared size, or whose CRC-32 differs from the
      directory's, fails;
    - an archive that declares more than the volume has free is refused before anything is
      written.
    On any failure the unpack folder is removed at once, with everything written so far.

    Thread contract: stateless; any thread except the audio and message threads (it writes
    files that may be large).
*/
namespace ArchiveUnpacker
{
/** Unpacks the archive into `folder`, made for it (anything already at that path is removed
        first). Ok, or failed with the reason. */
juce::Result unpack (const juce::File& archive, const juce::File& folder, const ZipArchiveReader::Limits& limits);
}
