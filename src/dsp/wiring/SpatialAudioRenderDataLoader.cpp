#include "dsp/wiring/SpatialAudioRenderDataLoader.h"

#include "content/VeldhallDCLoader.h"
#include "dsp/SpatialAudioRender.h"
#include "dsp/wiring/PrerenderedSpaceConvolver.h"

SpatialAudioRenderDataLoader::LoaderThread::LoaderThread (SpatialAudioRenderDataLoader& owner)
    : juce::Thread ("SpatialAudioRenderDataLoader::LoaderThread"), loader (owner)
{
}

SpatialAudioRenderDataLoader::LoaderThread::~LoaderThread()
{
    stopThread (-1);
}

bool SpatialAudioRenderDataLoader::LoaderThread::isSameRequest (juce::int64 space, juce::int64 profile, juce::int64 playbackSystem,
                                                                adsp::SpatialAudioRender* engine,
                                                                PrerenderedSpaceConvolver* convolver, bool prerenderedMode) const noexcept
{
    // The targets and the mode count too: the same choice for the other slot or mode is
    // another load.
    return space == spaceId && profile == profileId && playbackSystem == playbackSystemId && engine == targetEngine
        && convolver == targetConvolver && prerenderedMode == prerendered;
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

    const auto loadCachedResponses = [&]() -> bool {
        bool hasResponses = false;
        const auto entry = lib->isRenderDataAvailable (profileId, playbackSystemId, hasResponses, rate);
        // Playback-system IDs may repeat across spaces: the entry must be of this space.
        if (entry == nullptr || ! hasResponses || entry->space.ID != spaceId)
            return false;
        targetConvolver->loadResponses (entry.get(), rate);
        return true;
    };

    if (useConvolver && loadCachedResponses())
    {
        loader.finish (true, FilledTarget::convolver, rate);
        return;
    }
    if (threadShouldExit())
        return;

    if (! lib->loadRenderDataFiles (spaceId, playbackSystemId, rate))
    {
        loader.finish (false, FilledTarget::nothing, rate);
        return;
    }

    if (useConvolver && lib->prepareRenderData (
            profileId, spaceId, playbackSystemId, [this] { return threadShouldExit(); }, rate)
        && loadCachedResponses())
    {
        loader.finish (true, FilledTarget::convolver, rate);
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
            loaded = targetEngine->loadRenderData (renderData.block(), profileData.block());
        else
            targetEngine->unload();
        if (threadShouldExit())
            return;
        loader.finish (loaded, loaded ? FilledTarget::engine : FilledTarget::nothing, rate);
        return;
    }

    loader.finish (false, FilledTarget::nothing, rate);
}

SpatialAudioRenderDataLoader::SpatialAudioRenderDataLoader (std::atomic<bool>* loadedOnceFlag)
    : thread (*this), loadedOnce (loadedOnceFlag)
{
}

SpatialAudioRenderDataLoader::~SpatialAudioRenderDataLoader()
{
    stop();
    thread.library.reset();
}

void SpatialAudioRenderDataLoader::requestLoad (juce::int64 spaceId, juce::int64 profileId, juce::int64 playbackSystemId,
                                                adsp::SpatialAudioRender* engine, PrerenderedSpaceConvolver* convolver,
                                                bool prerendered, const std::shared_ptr<VeldhallDCLoader>& library)
{
    if (thread.isThreadRunning() && thread.isSameRequest (spaceId, profileId, playbackSystemId, engine, convolver, prerendered))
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

    thread.startThread (juce::Thread::Priority::highest);
}

void SpatialAudioRenderDataLoader::stop()
{
    // Each step of a load is one file read or one block, so waiting without a limit is short;
    // a thread killed mid-step would leave the slot half written.
    if (thread.isThreadRunning())
        thread.stopThread (-1);
}

void SpatialAudioRenderDataLoader::finish (bool succeeded, FilledTarget target, double rate)
{
    if (! succeeded)
    {
        // Whatever the slot held before is an older room: it must not play as this choice.
        if (thread.targetEngine != nullptr)
            thread.targetEngine->unload();
        if (thread.targetConvolver != nullptr)
            thread.targetConvolver->loadResponses (nullptr, rate);
        target = FilledTarget::nothing;
    }
    filled.exchange (target);
    success.exchange (succeeded);
    done.exchange (true);
    if (loadedOnce != nullptr)
        loadedOnce->exchange (true);
}
