#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/**
    The render data of one playback system as the library keeps it: the whole content of its
    "_48000.bin" and "_44100.bin" files. A block is shared, never changed once made: a reload
    or a removal replaces or drops the entry's share, while a load that still reads the old
    bytes keeps them alive through its own. Null or empty means not loaded.

    Thread contract: guarded by the library's render-data lock; the blocks themselves are
    immutable and may be read on any thread that holds a share.
*/
struct RenderDataEntry
{
    std::shared_ptr<const juce::MemoryBlock> renderData48000;
    std::shared_ptr<const juce::MemoryBlock> renderData44100;

    static bool holdsData (const std::shared_ptr<const juce::MemoryBlock>& block) noexcept
    {
        return block != nullptr && block->getSize() > 0;
    }
};
