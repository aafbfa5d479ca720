#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>

namespace adsp
{
class SpatialAudioRender;
}
class PrerenderedSpaceConvolver;
class VeldhallDCLoader;

/**
    Loads the render data of a choice of space, playback system and binaural profile into a
    renderer slot that is not playing, on a thread of its own: reading files, checking them and
    filling the large filter arrays must not happen on the audio thread. In pre-rendered mode it
    fills the slot's pre-rendered convolver from the library's cache, pre-rendering first when
    the cache lacks the pair; otherwise, or when pre-rendering fails, it loads the slot's render
    engine. The owner polls `isDone` and then switches to the slot.

    A finished load reports what it filled (`getFilledTarget`), and, in one atomic word, the
    generation its caller gave it with the latency of what it filled (`getFinishedLoad`). A load
    that fails, or whose data have a longer frame than the owner's latency budget, leaves the
    target engine unloaded and the target convolver without responses, so the slot passes its
    input through rather than playing an older room. A load that is stopped reports nothing.

    Thread contract: `requestLoad`, `stop` and the destructor run on the threads that change the
    selection or prepare the renderer (one at a time, never the audio thread) and wait, without a
    time limit, for a running load to reach its next check (one file read or one pre-rendered
    block). The loader writes only the targets of its request, which the caller keeps away from
    the audio thread until `isDone`. `isDone`, `wasSuccessful` and `getFilledTarget` are atomic
    reads for any thread, the audio thread included.
*/
class SpatialAudioRenderDataLoader
{
public:
    enum class FilledTarget
    {
        nothing,
        engine,
        convolver,
    };

    class LoaderThread : public juce::Thread
    {
    public:
        explicit LoaderThread (SpatialAudioRenderDataLoader& owner);
        ~LoaderThread() override;

        void run() override;

    private:
        friend class SpatialAudioRenderDataLoader;

        bool isSameRequest (juce::int64 space, juce::int64 profile, juce::int64 playbackSystem, adsp::SpatialAudioRender* engine,
                            PrerenderedSpaceConvolver* convolver, bool prerendered, juce::uint64 generation) const noexcept;

        SpatialAudioRenderDataLoader& loader;
        juce::int64 spaceId = 0, profileId = 0, playbackSystemId = 0;
        adsp::SpatialAudioRender* targetEngine = nullptr;
        PrerenderedSpaceConvolver* targetConvolver = nullptr;
        // Locked for a whole run: the library's owner may let go of it meanwhile.
        std::weak_ptr<VeldhallDCLoader> library;
        bool prerendered = false;
        juce::uint64 generation = 0;

        JUCE_DECLARE_NON_COPYABLE (LoaderThread)
    };

    /** What the last finished load reported, read from one atomic word. */
    struct FinishedLoad
    {
        juce::uint64 generation = 0; ///< as given to requestLoad; 0 before any load finished
        FilledTarget filled = FilledTarget::nothing;
        uint32_t latency = 0; ///< samples the filled target lags its input; 0 for nothing
    };

    /** Called on the loader thread when a load is about to report; a test holds loads there.
        When the thread has been asked to exit meanwhile, the load reports nothing. */
    using FinishHook = std::function<void()>;

    /** `loadedOnceFlag` (not owned, may be null) is set by every finished load, before it reports
        `isDone`. Data whose frame (the engine's latency) exceeds `maximumLatency` fail the load; a
        pre-rendered convolver is loaded to lag exactly `maximumLatency` when one is given. */
    explicit SpatialAudioRenderDataLoader (std::atomic<bool>* loadedOnceFlag = nullptr,
                                           uint32_t maximumLatency = std::numeric_limits<uint32_t>::max());
    ~SpatialAudioRenderDataLoader();

    /** Starts loading into `engine` (or, with `prerendered`, into `convolver`) from `library`;
        the finished load reports `generation`. The same request while it runs is ignored;
        another one stops the running load first. */
    void requestLoad (juce::int64 spaceId, juce::int64 profileId, juce::int64 playbackSystemId, adsp::SpatialAudioRender* engine,
                      PrerenderedSpaceConvolver* convolver, bool prerendered, const std::shared_ptr<VeldhallDCLoader>& library,
                      juce::uint64 generation = 0);

    /** Only while no load runs (before the first request, or after `stop`). */
    void setFinishHook (FinishHook hook) { finishHook = std::move (hook); }

    /** Stops a running load and waits for it; the flags stay as they are. */
    void stop();

    bool isDone() const noexcept { return done.load(); }
    bool wasSuccessful() const noexcept { return success.load(); }
    FilledTarget getFilledTarget() const noexcept { return filled.load(); }
    FinishedLoad getFinishedLoad() const noexcept;

private:
    /** Ends a load: on failure empties the targets; then publishes what was filled. */
    void finish (bool succeeded, FilledTarget target, double rate, uint32_t latency = 0);
    static juce::uint64 pack (juce::uint64 generation, FilledTarget target, uint32_t latency) noexcept;

    LoaderThread thread;
    std::atomic<bool> done { false };
    std::atomic<bool> success { false };
    std::atomic<FilledTarget> filled { FilledTarget::nothing };
    std::atomic<juce::uint64> finished { 0 };
    std::atomic<bool>* loadedOnce = nullptr;
    const uint32_t latencyLimit;
    FinishHook finishHook;

    JUCE_DECLARE_NON_COPYABLE (SpatialAudioRenderDataLoader)
};
