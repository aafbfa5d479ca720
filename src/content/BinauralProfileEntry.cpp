#include "content/BinauralProfileEntry.h"

#include "platform/PlatformServices.h"
#include "processor/ContentKeys.h"

#include "dsp/RenderDataBlock.h"

namespace
{
bool passesRenderDataCheck (const juce::MemoryBlock& block)
{
    return block.getSize() > 0
        && adsp::RenderDataBlock::verifyChecksum (adsp::RenderDataBlock (block.getData(), block.getSize()));
}

bool readWholeFile (juce::FileInputStream& stream, juce::MemoryBlock& block)
{
    block.reset();
    stream.readIntoMemoryBlock (block);
    return ! stream.getStatus().failed();
}
}

bool BinauralProfileEntry::loadRenderDataPair()
{
    if (! juce::File::isAbsolutePath (description.folder))
        return false;
    const juce::File folder (description.folder);
    const auto file44100 = folder.getChildFile (description.BinFileBaseName + kRenderDataSuffix44100);
    const auto file48000 = folder.getChildFile (description.BinFileBaseName + kRenderDataSuffix48000);
    if (! PlatformServices::isRegularFile (file44100) || ! PlatformServices::isRegularFile (file48000))
        return false;

    juce::FileInputStream stream44100 (file44100);
    juce::FileInputStream stream48000 (file48000);
    if (! stream44100.openedOk() || ! stream48000.openedOk())
        return false;

    const bool read44100 = readWholeFile (stream44100, renderData44100);
    const bool read48000 = readWholeFile (stream48000, renderData48000);
    const bool pass44100 = passesRenderDataCheck (renderData44100);
    const bool pass48000 = passesRenderDataCheck (renderData48000);
    return read44100 && read48000 && pass44100 && pass48000;
}
