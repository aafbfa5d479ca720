#include "dsp/wiring/SpatialAudioRenderDataLoader.h"

#include "content/VeldhallDCLoader.h"
#include "dsp/SpatialAudioRender.h"
#include "dsp/wiring/PrerenderedSpaceConvolver.h"

#include <limits>

SpatialAudioRenderDataLoader::LoaderThread::LoaderThread (SpatialAudioRenderDataLoader& owner)
    : juce::Thread ("SpatialAudioRenderDataLoader::LoaderThread"), loader (owner)
{
}

SpatialAudioRenderDataLoader::LoaderThread::~LoaderThread()
{
    stopThread (-1);
}

bool SpatialAudioRenderDataLoader::LoaderThread::isSameRequest (juce::int64 space, juce::int64 profile, juce::int64 playbackSystem,
                                                                adsp::SpatialAudioRender* engine, PrerenderedSpaceConvolver* convolver,
                                                                bool prerenderedMode, juce::uint64 requestGeneration) const noexcept
{
    // The targets, the mode and the generation count too: the same choice for the other slot or
    // mode is another load, and a caller waiting for a newer generation must get it reported.
    return space == spaceId && profile == profileId && playbackSystem == playbackSystemId && engine == targetEngine
        && convolver == targetConvolver && prerenderedMode == prerendered && requestGeneration == generation;
}

void SpatialAudioRenderDataLoader::LoaderThread::run()
{
    const auto lib = library.lock();
    if (lib == nullptr || targetEngine == nullptr)
    {
        loader.finish (false, FilledTarget::nothing, 0.0);
        return;
    }

    // One rate for the whole run: the file, the lookups, the pre-rendering and what is cached
    // must all belong to the same one.
    const double rate = lib->getSampleRate();
    const bool useConvolver = prerendered && targetConvolver != nullptr;
    const uint32_t limit = loader.latencyLimit;

    // The frame of the playback system's data, which pre-rendered responses start with as a
    // delay: its owner pads every slot to one latency. Reads the file only when not held.
    const auto dataFrame = [&]() -> uint32_t {
        if (! lib->loadRenderDataFiles (spaceId, playbackSystemId, rate))
            return 0;
        const auto handle = lib->getRenderDataBlock (spaceId, playbackSystemId, rate);
        adsp::RenderDataBlock::Counts counts;
        return ! handle.isEmpty() && handle.block().readCounts (counts) ? counts.frameSize : 0;
    };

    // With a latency budget, the convolver delays by what the data's frame leaves of it: the
    // owner then pads nothing, and the convolver works with the longer lead.
    const bool padded = limit != std::numeric_limits<uint32_t>::max();
    const auto loadCachedResponses = [&] (uint32_t frame) -> bool {
        bool hasResponses = false;
        const auto entry = lib->isRenderDataAvailable (profileId, playbackSystemId, hasResponses, rate);
        // Playback-system IDs may repeat across spaces: the entry must be of this space.
        if (entry == nullptr || ! hasResponses || entry->space.ID != spaceId || frame == 0 || frame > limit)
            return false;
        targetConvolver->loadResponses (entry.get(), rate, padded ? limit - frame : 0);
        return true;
    };
    const auto convolverLatency = [&] (uint32_t frame) {
        return targetConvolver->hasResponses() ? frame + targetConvolver->getLatency() : 0;
    };

    if (useConvolver)
    {
        bool hasResponses = false;
        const auto entry = lib->isRenderDataAvailable (profileId, playbackSystemId, hasResponses, rate);
        if (entry != nullptr && hasResponses && entry->space.ID == spaceId)
        {
            const auto frame = dataFrame();
            if (loadCachedResponses (frame))
            {
                loader.finish (true, FilledTarget::convolver, rate, convolverLatency (frame));
                return;
            }
        }
    }
    if (threadShouldExit())
        return;

    if (! lib->loadRenderDataFiles (spaceId, playbackSystemId, rate))
    {
        loader.finish (false, FilledTarget::nothing, rate);
        return;
    }
    const auto frame = dataFrame();
    if (frame > limit)
    {
        loader.finish (false, FilledTarget::nothing, rate);
        return;
    }

    if (useConvolver && lib->prepareRenderData (
            profileId, spaceId, playbackSystemId, [this] { return threadShouldExit(); }, rate)
        && loadCachedResponses (frame))
    {
        loader.finish (true, FilledTarget::convolver, rate, convolverLatency (frame));
        return;
    }
    if (threadShouldExit())
        return;

    if (spaceId >= 0 && profileId >= 0 && playbackSystemId >= 1)
    {
        adsp::RenderDataHandle renderData, profileData;
        const bool haveBlocks = lib->getRenderBuffers (profileId, spaceId, playbackSystemId, renderData, profileData, rate);
        if (threadShouldExit())
            return;
        bool loaded = false;
        if (haveBlocks)
            loaded = targetEngine->loadRenderData (renderData.block(), profileData.block()) && targetEngine->latency() <= limit;
        else
            targetEngine->unload();
        if (threadShouldExit())
            return;
        loader.finish (loaded, loaded ? FilledTarget::engine : FilledTarget::nothing, rate, loaded ? targetEngine->latency() : 0);
        return;
    }

    loader.finish (false, FilledTarget::nothing, rate);
}

SpatialAudioRenderDataLoader::SpatialAudioRenderDataLoader (std::atomic<bool>* loadedOnceFlag, uint32_t maximumLatency)
    : thread (*this), loadedOnce (loadedOnceFlag), latencyLimit (maximumLatency)
{
}

SpatialAudioRenderDataLoader::~SpatialAudioRenderDataLoader()
{
    stop();
    thread.library.reset();
}

void SpatialAudioRenderDataLoader::requestLoad (juce::int64 spaceId, juce::int64 profileId, juce::int64 playbackSystemId,
                                                adsp::SpatialAudioRender* engine, PrerenderedSpaceConvolver* convolver,
                                                bool prerendered, const std::shared_ptr<VeldhallDCLoader>& library,
                                                juce::uint64 generation)
{
    if (thread.isThreadRunning()
        && thread.isSameRequest (spaceId, profileId, playbackSystemId, engine, convolver, prerendered, generation))
        return;
    stop();

    done.exchange (false);
    success.exchange (false);
    filled.exchange (FilledTarget::nothing);

    // The thread is not running here, so its request may be written; starting it publishes
    // the writes to it.
    thread.spaceId = spaceId;
    thread.profileId = profileId;
    thread.playbackSystemId = playbackSystemId;
    thread.targetEngine = engine;
    thread.targetConvolver = convolver;
    thread.prerendered = prerendered;
    thread.library = library;
    thread.generation = generation;

    thread.startThread (juce::Thread::Priority::highest);
}

void SpatialAudioRenderDataLoader::stop()
{
    // Each step of a load is one file read or one block, so waiting without a limit is short;
    // a thread killed mid-step would leave the slot half written.
    if (thread.isThreadRunning())
        thread.stopThread (-1);
}

juce::uint64 SpatialAudioRenderDataLoader::pack (juce::uint64 generation, FilledTarget target, uint32_t latency) noexcept
{
    // One word, so a reader never sees the generation of one load with the target of another.
    return (generation << 20) | (juce::uint64 (juce::jmin (latency, 0x3ffffu)) << 2) | juce::uint64 (target);
}

SpatialAudioRenderDataLoader::FinishedLoad SpatialAudioRenderDataLoader::getFinishedLoad() const noexcept
{
    const auto word = finished.load();
    return { word >> 20, FilledTarget (word & 3u), uint32_t ((word >> 2) & 0x3ffffu) };
}

void SpatialAudioRenderDataLoader::finish (bool succeeded, FilledTarget target, double rate, uint32_t latency)
{
    if (finishHook)
    {
        finishHook();
        if (thread.threadShouldExit())
            return;
    }
    if (! succeeded)
    {
        // Whatever the slot held before is an older room: it must not play as this choice.
        if (thread.targetEngine != nullptr)
            thread.targetEngine->unload();
        if (thread.targetConvolver != nullptr)
            thread.targetConvolver->loadResponses (nullptr, rate);
        target = FilledTarget::nothing;
        latency = 0;
    }
    // Released after the targets were written: whoever sees the generation sees the data.
    finished.exchange (pack (thread.generation, target, latency));
    filled.exchange (target);
    success.exchange (succeeded);
    // Before done: whoever sees this load done sees it counted.
    if (loadedOnce != nullptr)
        loadedOnce->exchange (true);
    done.exchange (true);
}
