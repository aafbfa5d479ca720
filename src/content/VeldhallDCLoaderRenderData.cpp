// The library's render data cache: the per-rate render data of playback systems as read from
// disk, and the binaural responses pre-rendered from them. Kept apart from the item loaders
// because it serves only the renderer's data loader.

#include "content/VeldhallDCLoader.h"

#include "content/ContentRecordOperations.h"
#include "dsp/RenderBufferSource.h"
#include "dsp/RenderDataBlock.h"
#include "platform/PlatformServices.h"
#include "platform/RegularFileInputStream.h"
#include "processor/foundation/LogList.h"

#include <optional>

namespace
{
// Returns a copy of the matching system rather than a reference, so the caller can keep using it
// after the spaces' lock is released. It returns nullopt when no system of the space has the ID.
std::optional<PlaybackSystemDescription> findPlaybackSystem (const SpaceContentDescription& space, juce::int64 playbackSystemId)
{
    // The space keeps its systems by position; the first of the ID wins.
    for (const auto& [position, system] : space.playbackSystems)
        if (system.ID == playbackSystemId)
            return system;
    return std::nullopt;
}

// Picks the slot a load writes into. Any rate other than 44100 selects the 48000 slot, whereas
// blockForReading returns no slot for such rates.
std::shared_ptr<const juce::MemoryBlock>* blockForLoading (RenderDataEntry& entry, double rate)
{
    return rate == 44100.0 ? &entry.renderData44100 : &entry.renderData48000;
}

// Gives nullptr for any rate other than 44100 or 48000, so a lookup at another rate yields an
// empty handle.
const std::shared_ptr<const juce::MemoryBlock>* blockForReading (const RenderDataEntry& entry, double rate)
{
    if (rate == 44100.0)
        return &entry.renderData44100;
    if (rate == 48000.0)
        return &entry.renderData48000;
    return nullptr;
}

/** Takes the render data of a space out of the cache, for the caller to free after it let go of
    the lock. */
template <typename Map>
typename Map::mapped_type takeSpace (Map& map, juce::int64 spaceId)
{
    // Stays empty when the space is absent, so dropping an unknown space is a no-op.
    typename Map::mapped_type taken;
    if (const auto space = map.find (spaceId); space != map.end())
    {
        // Swapping moves the space's whole inner map into the returned value before the node is
        // erased. The blocks are then released where the caller chooses, not inside erase.
        taken.swap (space->second);
        map.erase (space);
    }
    return taken;
}

adsp::RenderDataHandle handleOf (const std::shared_ptr<const juce::MemoryBlock>& block)
{
    if (! RenderDataEntry::holdsData (block))
        return {};
    // The handle is built from the shared block along with its pointer and size. An empty or null
    // block gives a default handle, which the callers test with isEmpty.
    return adsp::RenderDataHandle (block, block->getData(), block->getSize());
}

/** A copy of the profile's block for the rate, taken while the caller holds the profiles' lock:
    the profile maps keep plain blocks that a reload replaces. */
adsp::RenderDataHandle copyOfProfileBlock (const BinauralProfileEntry& profile, double rate)
{
    const juce::MemoryBlock* source = nullptr;
    if (rate == 44100.0)
        source = &profile.renderData44100;
    else if (rate == 48000.0)
        source = &profile.renderData48000;
    // An unknown rate and an empty block for a known rate both come back as an empty handle.
    if (source == nullptr || source->getSize() == 0)
        return {};
    // The copy is made while the profiles' lock is held. The handle then refers to its own block,
    // and a later reload that replaces the profile's plain block does not touch the data the
    // caller holds.
    return handleOf (std::make_shared<const juce::MemoryBlock> (*source));
}

juce::AudioBuffer<float> toBuffer (const adsp::SpatialAudioPrerender::Response& response)
{
    // Takes its length from channel 0 and copies exactly two channels. Channel 1 must therefore be
    // at least as long as channel 0.
    const auto length = int (response[0].size());
    juce::AudioBuffer<float> buffer (2, length);
    for (int channel = 0; channel < 2; ++channel)
        buffer.copyFrom (channel, 0, response[size_t (channel)].data(), length);
    return buffer;
}

/** The library seen by the pre-renderer, at the one rate of the run. */
class RateBoundSource : public adsp::RenderBufferSource
{
public:
    // Keeps only a reference to the library. It is created inside the pre-render lock scope and
    // does not outlive that run.
    RateBoundSource (VeldhallDCLoader& libraryToRead, double rateToUse) : library (libraryToRead), rate (rateToUse) {}

    bool getRenderBuffers (int64_t profileId, int64_t spaceId, int64_t playbackSystemId,
                           adsp::RenderDataHandle& renderData, adsp::RenderDataHandle& profileData) override
    {
        // Routes the pre-renderer's requests back into the library, with the run's rate fixed
        // instead of the current sample rate.
        return library.getRenderBuffers (profileId, spaceId, playbackSystemId, renderData, profileData, rate);
    }

private:
    VeldhallDCLoader& library;
    const double rate;
};
} // namespace

// ---- Render data files ---------------------------------------------------------------------------

std::unique_ptr<juce::InputStream> VeldhallDCLoader::openRenderDataFile (const juce::File& file)
{
    // Judged again on the opened descriptor: the file may have been swapped since the check.
    return RegularFileInputStream::open (file);
}

bool VeldhallDCLoader::loadRenderDataFiles (juce::int64 spaceId, juce::int64 playbackSystemId)
{
    // Loads at the library's current sample rate.
    return loadRenderDataFiles (spaceId, playbackSystemId, getSampleRate());
}

bool VeldhallDCLoader::loadRenderDataFiles (juce::int64 spaceId, juce::int64 playbackSystemId, double rate)
{
    {
        // A quick check under the render data lock returns early when the block is already cached,
        // before the spaces are consulted.
        const juce::ScopedLock lock (renderDataLock);
        if (const auto space = renderData.find (spaceId); space != renderData.end())
            if (const auto entry = space->second.find (playbackSystemId); entry != space->second.end())
                if (RenderDataEntry::holdsData (*blockForLoading (entry->second, rate)))
                    return true;
    }

    // A copy of the system, taken under the spaces' lock: a reload may replace the record
    // meanwhile, and no two map locks are held at once.
    std::optional<PlaybackSystemDescription> system;
    {
        const juce::ScopedLock lock (spacesLock);
        if (const auto space = spaces.find (spaceId); space != spaces.end())
            system = findPlaybackSystem (space->second, playbackSystemId);
    }
    // An unknown space or system fails here, before any render data entry is created.
    if (! system)
        return false;

    const juce::ScopedLock lock (renderDataLock);
    // The lock was released while the system was copied, so another thread may have loaded the
    // block meanwhile. Checking again under this lock avoids a second read. operator[] creates the
    // entry even if the load below fails.
    auto& entry = renderData[spaceId][playbackSystemId];
    auto& block = *blockForLoading (entry, rate);
    if (RenderDataEntry::holdsData (block))
        return true;

    // The file name is derived from the system's base name and the rate. For example, rate 44100.0
    // passes 44100u, and every other rate passes 48000u.
    const auto fileName = adsp::RenderDataBlock::fileNameForRate (system->BinFileBaseName.toStdString(),
                                                                  rate == 44100.0 ? 44100u : 48000u);
    // A relative folder is refused rather than resolved against the working directory.
    if (! juce::File::isAbsolutePath (system->folder))
        return false;
    const auto file = juce::File (system->folder).getChildFile (juce::String (fileName));
    // Devices and pipes would be read until memory runs out or block the loader for good.
    if (! PlatformServices::isRegularFile (file))
    {
        // Only a path that exists and is neither a directory nor a regular file is logged. A
        // missing file or a directory fails without a log entry.
        if (file.exists() && ! file.isDirectory())
            addLogMessage ("Not a regular file, not read: " + file.getFullPathName());
        return false;
    }

    const auto stream = openRenderDataFile (file);
    // The size or format check on the opened stream happens before any bytes are read into memory.
    if (stream == nullptr || ! ContentRecordOperations::isWithinRenderDataFormat (file, *stream))
        return false;

    auto bytes = std::make_shared<juce::MemoryBlock>();
    // A block is accepted only if it reads fully, is non-empty and carries a valid checksum.
    const bool passes = ContentRecordOperations::readRenderDataBlock (*stream, *bytes) && bytes->getSize() > 0
        && adsp::RenderDataBlock::verifyChecksum (adsp::RenderDataBlock (bytes->getData(), bytes->getSize()));
    // On failure the slot is reset to null, so a later call tries the file again instead of
    // keeping a bad block.
    block = passes ? std::shared_ptr<const juce::MemoryBlock> (std::move (bytes)) : nullptr;
    return passes;
}

// ---- Lookups of blocks ---------------------------------------------------------------------------

adsp::RenderDataHandle VeldhallDCLoader::getRenderDataBlock (juce::int64 spaceId, juce::int64 playbackSystemId, double rate)
{
    // The handle is built under the lock, so it holds the shared block even if a drop or reload
    // empties the cache right after.
    const juce::ScopedLock lock (renderDataLock);
    if (const auto space = renderData.find (spaceId); space != renderData.end())
        if (const auto entry = space->second.find (playbackSystemId); entry != space->second.end())
            if (const auto* block = blockForReading (entry->second, rate))
                return handleOf (*block);
    return {};
}

adsp::RenderDataHandle VeldhallDCLoader::getBinauralProfileData (juce::int64 profileId, double rate) const
{
    const juce::ScopedLock lock (profilesLock);
    // Both ID 0 and the default profile's own ID resolve to the default profile. An empty default
    // name is taken to mean no default is loaded, and yields an empty handle.
    if (profileId == 0 || profileId == defaultBinauralProfile.description.ID)
        return defaultBinauralProfile.description.Name.isEmpty() ? adsp::RenderDataHandle()
                                                                 : copyOfProfileBlock (defaultBinauralProfile, rate);
    if (const auto profile = binauralProfiles.find (profileId); profile != binauralProfiles.end())
        return copyOfProfileBlock (profile->second, rate);
    return {};
}

adsp::RenderDataHandle VeldhallDCLoader::getDefaultBinauralProfileData (double rate) const
{
    return getBinauralProfileData (0, rate);
}

bool VeldhallDCLoader::getRenderBuffers (juce::int64 profileId, juce::int64 spaceId, juce::int64 playbackSystemId,
                                         adsp::RenderDataHandle& data, adsp::RenderDataHandle& profile)
{
    return getRenderBuffers (profileId, spaceId, playbackSystemId, data, profile, getSampleRate());
}

bool VeldhallDCLoader::getRenderBuffers (juce::int64 profileId, juce::int64 spaceId, juce::int64 playbackSystemId,
                                         adsp::RenderDataHandle& data, adsp::RenderDataHandle& profile, double rate)
{
    // Both outputs are always assigned, even when the result is false. A caller may therefore
    // receive one usable handle alongside a false return.
    profile = getBinauralProfileData (profileId, rate);
    data = getRenderDataBlock (spaceId, playbackSystemId, rate);
    // The result is true only when both the space's render data and the profile's data exist at
    // this rate.
    return ! data.isEmpty() && ! profile.isEmpty();
}

// ---- Pre-rendered responses ----------------------------------------------------------------------

bool VeldhallDCLoader::prepareRenderData (juce::int64 profileId, juce::int64 spaceId, juce::int64 playbackSystemId,
                                          const adsp::SpatialAudioPrerender::ExitCheck& exitRequested)
{
    return prepareRenderData (profileId, spaceId, playbackSystemId, exitRequested, getSampleRate());
}

bool VeldhallDCLoader::prepareRenderData (juce::int64 profileId, juce::int64 spaceId, juce::int64 playbackSystemId,
                                          const adsp::SpatialAudioPrerender::ExitCheck& exitRequested, double rate)
{
    // Only the two supported rates are pre-rendered. Any other rate fails before the pre-renderer
    // is locked.
    if (rate != 44100.0 && rate != 48000.0)
        return false;

    adsp::SpatialAudioPrerender::Response left, right;
    {
        // The mutex allows one pre-render run at a time. The source's callbacks take the render
        // data and profiles locks inside it, but not the prerendered lock.
        const std::lock_guard<std::mutex> lock (prerenderMutex);
        RateBoundSource source (*this, rate);
        if (! prerenderer->prerender (source, left, right, profileId, spaceId, playbackSystemId, exitRequested))
            return false;
    }

    // The space is copied so the stored entry records which space its responses came from. Later
    // drops match entries on that recorded space's ID.
    std::optional<SpaceContentDescription> space;
    {
        const juce::ScopedLock lock (spacesLock);
        if (const auto found = spaces.find (spaceId); found != spaces.end())
            space = found->second;
    }
    if (! space)
        return false;

    // The previous entry is only read under the lock. The new entry is built outside it, so
    // readers are not blocked by the buffer copies.
    std::shared_ptr<const PrerenderedSpaceResponses> previous;
    {
        const juce::ScopedLock lock (prerenderedLock);
        if (const auto profile = prerenderedResponses.find (profileId); profile != prerenderedResponses.end())
            if (const auto entry = profile->second.find (playbackSystemId); entry != profile->second.end())
                previous = entry->second;
    }

    // Readers may hold the previous entry: a new one replaces it. Its other rate stays only
    // when it was rendered from the same space.
    auto entry = previous != nullptr && previous->space.ID == spaceId ? std::make_shared<PrerenderedSpaceResponses> (*previous)
                                                                      : std::make_shared<PrerenderedSpaceResponses>();
    // For example, if the previous entry was rendered from space 7 at 44100 and this run renders
    // space 7 at 48000, the copy keeps the 44100 buffers and adds the 48000 ones. If this run
    // renders space 9 instead, the entry starts fresh and holds only the 48000 buffers.
    entry->space = std::move (*space);
    if (rate == 44100.0)
    {
        entry->responseA44100 = toBuffer (left);
        entry->responseB44100 = toBuffer (right);
    }
    else
    {
        entry->responseA48000 = toBuffer (left);
        entry->responseB48000 = toBuffer (right);
    }

    const juce::ScopedLock lock (prerenderedLock);
    // The entry is keyed by profile and system only, not by space. A render of another space for
    // the same system therefore replaces it.
    prerenderedResponses[profileId][playbackSystemId] = std::move (entry);
    return true;
}

std::shared_ptr<const PrerenderedSpaceResponses> VeldhallDCLoader::isRenderDataAvailable (juce::int64 profileId, juce::int64 playbackSystemId,
                                                                                          bool& hasResponses) const
{
    return isRenderDataAvailable (profileId, playbackSystemId, hasResponses, getSampleRate());
}

std::shared_ptr<const PrerenderedSpaceResponses> VeldhallDCLoader::isRenderDataAvailable (juce::int64 profileId, juce::int64 playbackSystemId,
                                                                                          bool& hasResponses, double rate) const
{
    // The flag is cleared first, so it stays false for a missing entry or an unsupported rate.
    hasResponses = false;
    std::shared_ptr<const PrerenderedSpaceResponses> entry;
    {
        const juce::ScopedLock lock (prerenderedLock);
        if (const auto profile = prerenderedResponses.find (profileId); profile != prerenderedResponses.end())
            if (const auto found = profile->second.find (playbackSystemId); found != profile->second.end())
                entry = found->second;
    }
    if (entry == nullptr)
        return nullptr;

    // Only the A response is checked. An entry can be returned with hasResponses false when only
    // the other rate was rendered.
    if (rate == 44100.0)
        hasResponses = entry->responseA44100.getNumSamples() > 0;
    else if (rate == 48000.0)
        hasResponses = entry->responseA48000.getNumSamples() > 0;
    return entry;
}

// ---- Invalidation --------------------------------------------------------------------------------

void VeldhallDCLoader::dropRenderDataOfSpace (juce::int64 spaceId)
{
    RenderDataMap::mapped_type dropped; // freed after the lock is released
    // Declared after dropped, the lock is destroyed first. The taken blocks are therefore released
    // outside the lock.
    const juce::ScopedLock lock (renderDataLock);
    dropped = takeSpace (renderData, spaceId);
}

void VeldhallDCLoader::dropCachesOfReloadedSpace (juce::int64 spaceId)
{
    // Not through dropRenderDataOfSpace, which reports a space that left the library.
    RenderDataMap::mapped_type droppedData;
    {
        const juce::ScopedLock lock (renderDataLock);
        // Render data and pre-rendered responses are dropped under separate locks, one after the
        // other, never both held at once.
        droppedData = takeSpace (renderData, spaceId);
    }

    // Declared before the lock, this map is destroyed after the lock is released. Removed entries
    // are freed there, while readers that still hold them keep their own references.
    PrerenderedMap dropped;
    const juce::ScopedLock lock (prerenderedLock);
    for (auto& [profileId, systems] : prerenderedResponses)
        for (auto entry = systems.begin(); entry != systems.end();)
        {
            // Entries are matched on the space they were rendered from, across all profiles and
            // systems. Profile maps left empty by this stay in place.
            if (entry->second != nullptr && entry->second->space.ID == spaceId)
            {
                // Copies the shared pointer into the local map before erasing, so the last release
                // happens after the lock.
                dropped[profileId].insert (*entry);
                entry = systems.erase (entry);
            }
            else
                ++entry;
        }
}

void VeldhallDCLoader::dropPrerenderedOfReloadedProfile (juce::int64 profileId, bool isDefault)
{
    PrerenderedMap dropped;
    const juce::ScopedLock lock (prerenderedLock);
    for (const auto id : { profileId, juce::int64 (0) })
    {
        // The default's entries, stored under ID 0, are dropped only when the reloaded profile is
        // the default. If profileId is itself 0, the second pass finds nothing left to drop.
        if (id == 0 && ! isDefault)
            continue;
        if (const auto found = prerenderedResponses.find (id); found != prerenderedResponses.end())
        {
            // Swapping out the inner map moves its entries into the local map, which is freed
            // after the lock is released.
            dropped[id].swap (found->second);
            prerenderedResponses.erase (found);
        }
    }
}

void VeldhallDCLoader::clearRenderCaches()
{
    RenderDataMap droppedData;
    PrerenderedMap droppedResponses;
    {
        const juce::ScopedLock lock (renderDataLock);
        // Swapping with empty local maps empties both caches in constant time under their locks.
        // The old contents are freed when the locals go out of scope, after both locks are
        // released.
        renderData.swap (droppedData);
    }
    const juce::ScopedLock lock (prerenderedLock);
    prerenderedResponses.swap (droppedResponses);
}
