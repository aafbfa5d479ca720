/*
 * Loads a binaural profile's two render data files from its item folder into memory and checks
 * them. The folder path must be absolute, and both files must exist as non-folders, open as
 * regular files and fit the render data format before either is read. Each block read must then be
 * non-empty and pass its checksum.
 */
#include "content/BinauralProfileEntry.h"

#include "content/ContentRecordOperations.h"
#include "platform/PlatformServices.h"
#include "platform/RegularFileInputStream.h"
#include "processor/foundation/ContentKeys.h"
#include "processor/foundation/LogList.h"

#include "dsp/RenderDataBlock.h"

namespace
{
// An empty block fails before it is handed to RenderDataBlock.
bool passesRenderDataCheck (const juce::MemoryBlock& block)
{
    return block.getSize() > 0
        && adsp::RenderDataBlock::verifyChecksum (adsp::RenderDataBlock (block.getData(), block.getSize()));
}

/** A regular file only, judged on the opened descriptor: a device such as /dev/zero never
    ends, and a pipe blocks whoever opens it. */
std::unique_ptr<RegularFileInputStream> openRegular (const juce::File& file)
{
    auto stream = RegularFileInputStream::open (file);
    // Logs only when something is at the path yet would not open as a regular file; a missing file
    // or a folder goes unlogged.
    if (stream == nullptr && file.exists() && ! file.isDirectory())
        addLogMessage ("Not a regular file, not read: " + file.getFullPathName());
    return stream;
}
}

bool BinauralProfileEntry::loadRenderDataPair()
{
    // A relative folder path gives false before any file is looked at.
    if (! juce::File::isAbsolutePath (description.folder))
        return false;
    const juce::File folder (description.folder);
    const auto file44100 = folder.getChildFile (description.BinFileBaseName + kRenderDataSuffix44100);
    const auto file48000 = folder.getChildFile (description.BinFileBaseName + kRenderDataSuffix48000);
    if (! file44100.exists() || file44100.isDirectory() || ! file48000.exists() || file48000.isDirectory())
        return false;

    const auto stream44100 = openRegular (file44100);
    const auto stream48000 = openRegular (file48000);
    if (stream44100 == nullptr || stream48000 == nullptr
        || ! ContentRecordOperations::isWithinRenderDataFormat (file44100, *stream44100)
        || ! ContentRecordOperations::isWithinRenderDataFormat (file48000, *stream48000))
        return false;

    // Both files are read and checked even when the first fails, so each block holds what was
    // read.
    const bool read44100 = ContentRecordOperations::readRenderDataBlock (*stream44100, renderData44100);
    const bool read48000 = ContentRecordOperations::readRenderDataBlock (*stream48000, renderData48000);
    const bool pass44100 = passesRenderDataCheck (renderData44100);
    const bool pass48000 = passesRenderDataCheck (renderData48000);
    return read44100 && read48000 && pass44100 && pass48000;
}
