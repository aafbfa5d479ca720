#pragma once

#include "dsp/wiring/PrerenderedSpaceConvolver.h"
#include "dsp/wiring/SpatialAudioRenderDataLoader.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace adsp
{
class SpatialAudioRender;
}
class VeldhallDCLoader;

/**
    The room renderer: plays the chosen space, binaural profile and playback system through one
    of two slots, each with a live render engine (used while head tracking is on) and a
    pre-rendered space convolver (used while it is off). A new choice is loaded into the slot
    that is not playing while the other keeps playing; then the playing slot fades out over
    floor(rate x 0.1) samples, the wrapper waits in silence until the load is done, the slots
    are exchanged, the ramp listener is told, and the new slot fades in over as many samples.
    Until the first load is done, and after a change of rate until the reload is done, the
    output is silent.

    A request is (space, profile, playback system, live flag); a request equal to the latest one
    starts nothing. Each request takes the next generation, published with the slot it targets
    in one atomic word that the audio thread changes only by compare-and-swap: the slots are
    exchanged only when the loader has finished exactly the latest generation, so a stale load
    never replaces a newer request and the loader never writes the slot being played.

    While the host renders offline (`setRenderingOffline`, set per block), a block that finds a
    switch pending waits for the latest load, up to `offlineLoadWaitMs` (once per request), and
    then plays the new slot at once, without the fades: an export sounds the same on every run,
    and as a settled realtime playback does, however long the load takes. A load still not done
    after the wait switches as in realtime, when it is done.

    Every slot lags its input by exactly `latencySamples`: what a slot plays is delayed by the
    rest of that budget after the latency of its data (their frame), and data with a longer
    frame fail their load. A slot whose load failed passes its input through at -6 dB.

    While another render mode plays instead of the room (the audio thread calls `rest` each such
    block), the playing slot's memory would go cold, and the first blocks after the return would
    wait for it where a reset of a playing room does not. So a thread of the wrapper's own, every
    `warmIntervalMs` while a room rests (and ever more seldom, up to `idleWarmIntervalMs`, while
    none does), hints the processor to bring that slot's pre-rendered
    convolver into its caches (`PrerenderedSpaceConvolver::prefetchMemory`): prefetch hints
    only, which race with nothing the audio thread does. A room rests only when it has played:
    the playing slot holds a finished pre-rendered load of the current rate, and live rendering
    is not requested (the live engines are not kept warm). The thread holds the request lock
    during a pass, so no load starts and the slot it warms is not one a load writes; it only
    tries that lock, and leaves the pass to its next look while a selection holds it (waiting
    for a load), so it never waits for a load itself.

    Thread contract: `process`, `rest`, `setRenderingOffline` and `takeRendererSwitched` run on
    the audio thread; they allocate nothing, take no lock, log nothing and do no I/O (an offline
    block's wait for a load sleeps in steps of a millisecond, offline only). `loadRenderData`, `setLiveRendering` and
    `setContentLibrary` run on the threads that change the selection (never the audio thread;
    they wait for a running load to reach its next check, and for a pass of the warming thread,
    about a quarter of a millisecond per second of the room's response). `prepare` and `reset`
    run while `process` does not (the processor's prepare and reset). The warming thread runs
    only while the wrapper is prepared: `prepare` starts it, `release` (the processor's release,
    while `process` does not run, never on the audio thread; a selection may run meanwhile) and
    the destructor stop it, each waiting for a pass in progress but never for a load or a
    selection; before the first `prepare` it does not run.
    `setRampListener` and `setGainDecibels` are set before processing starts. `isLiveRendering`
    and `getCurrentSpace` may be read from any thread.
*/
class SpatialWrapper
{
public:
    class SpatialWrapperRampListener
    {
    public:
        virtual ~SpatialWrapperRampListener() = default;
        /** Called on the audio thread right after the slots have been exchanged. */
        virtual void rendererSwitched() = 0;
    };

    /** The internal latency of the wrapper in every state, in samples at the internal rate. */
    static constexpr uint32_t latencySamples = 192;
    /** A slot without data: -6 dB, like a pre-rendered convolver without responses. */
    static constexpr float emptySlotGain = 0.501187234f;
    /** The longest an offline block waits for a load. */
    static constexpr int offlineLoadWaitMs = 10000;
    /** How often the memory of a resting room is brought back into the caches. */
    static constexpr int warmIntervalMs = 40;
    /** How seldom the warming thread looks for a resting room at most while none rests (the
        room plays, nothing is heard, or no room has played yet): its wait doubles from
        warmIntervalMs up to this. A room
        that has just begun to rest was playing a moment ago, so its memory is still warm then,
        and from the first look that finds it resting it is warmed every warmIntervalMs again. */
    static constexpr int idleWarmIntervalMs = 320;

    SpatialWrapper();
    ~SpatialWrapper();

    void setContentLibrary (std::shared_ptr<VeldhallDCLoader> library);
    void setRampListener (SpatialWrapperRampListener* listener) noexcept { rampListener = listener; }
    /** Gain of the pre-rendered convolvers' pass-through; 0 at -100 dB and below. */
    void setGainDecibels (float decibels) noexcept;

    /** Live rendering (head tracking) plays the engines, otherwise the pre-rendered convolvers.
        A change requests the latest choice again in the new mode. */
    void setLiveRendering (bool live);
    bool isLiveRendering() const noexcept { return liveFlag.load(); }

    /** Requests a space, binaural profile and playback system. Before the first `prepare` it is
        only recorded; that `prepare` loads it. */
    void loadRenderData (juce::int64 spaceId, juce::int64 profileId, juce::int64 playbackSystemId);

    /** Sets the internal rate (also the library's) and the largest block. A new rate reloads the
        latest request and keeps the output silent until that load is done. */
    void prepare (double sampleRate, int maximumBlockSize);

    /** `channels` (1 or 2, the host's) are passed to the playing slot; `input` and `output`
        always have two channels and both outputs are written, one input channel as a source
        in the centre on every path. In place allowed. */
    void process (const float* const* input, float* const* output, int channels, int samples) noexcept;

    /** Stops the warming thread until the next `prepare`: a plug-in the host does not play
        wakes nothing. The data and the latest request stay. */
    void release();

    /** Per block in which the room does not play (another render mode does) and its return
        would be heard: keeps the playing slot's memory warm for the return, off the audio
        thread, when a room has played in it. */
    void rest() noexcept;

    /** Per block, before `process`: whether the host renders offline. */
    void setRenderingOffline (bool offline) noexcept { renderingOffline = offline; }

    /** Clears the history (reverb tail, padding delay) of the playing slot; its data stay. */
    void reset() noexcept;

    /** True once after each exchange of the slots (and once when made). */
    bool takeRendererSwitched() noexcept { return rendererSwitchedFlag.exchange (false); }
    /** The space of the playing slot; -3 before the first exchange. */
    juce::int64 getCurrentSpace() const noexcept { return currentSpace.load(); }

    /** For tests: how often the playing slot's memory was warmed while the room rested. */
    juce::uint64 getWarmingPasses() const noexcept { return warmingPasses.load(); }

    /** For tests: how often the warming thread woke, resting room or not. */
    juce::uint64 getWarmingWakeUps() const noexcept { return warmingWakeUps.load(); }

    /** For tests: whether the warming thread runs. */
    bool isWarmingThreadRunning() const noexcept { return warming.isThreadRunning(); }

    /** For tests: the loader, to hold its loads before they report. */
    SpatialAudioRenderDataLoader& getLoader() noexcept { return loader; }

private:
    using FilledTarget = SpatialAudioRenderDataLoader::FilledTarget;

    enum class Phase
    {
        playing,
        fadingOut,
        holding,
        fadingIn,
    };

    struct Request
    {
        juce::int64 space = 0, profile = 0, playbackSystem = 0;
        bool live = false;

        bool operator== (const Request& o) const noexcept
        {
            return space == o.space && profile == o.profile && playbackSystem == o.playbackSystem && live == o.live;
        }
    };

    struct Slot
    {
        Slot();
        ~Slot();

        std::unique_ptr<adsp::SpatialAudioRender> engine;
        PrerenderedSpaceConvolver convolver;
        std::atomic<juce::int64> space { -3 }; ///< of the load that targets or filled this slot
        // Audio thread only (and prepare/reset while it does not run):
        FilledTarget filled = FilledTarget::nothing;
        std::array<std::vector<float>, 2> delay;
        uint32_t delayLength = latencySamples;
        uint32_t delayPosition = 0;

        void clearDelay() noexcept;
    };

    // Message side, under requestMutex.
    void publishRequest();
    void startLoad();

    // Audio side.
    void processPiece (const float* const* input, float* const* output, int channels, int samples) noexcept;
    void renderSlot (Slot& slot, const float* const* input, float* const* output, int channels, int samples) noexcept;
    void tryExchange (bool fade = true) noexcept;
    /** Offline: waits for the latest load and ends any switch at once. */
    void settleOffline() noexcept;

    class WarmingThread : public juce::Thread
    {
    public:
        explicit WarmingThread (SpatialWrapper& owner);
        void run() override;

    private:
        SpatialWrapper& wrapper;

        JUCE_DECLARE_NON_COPYABLE (WarmingThread)
    };

    /** On the warming thread: when blocks rested since the last call, warms the playing slot;
        whether they rested. */
    bool warmRestingSlot();

    static constexpr juce::uint64 generationOf (juce::uint64 word) noexcept { return word >> 1; }
    static constexpr int slotOf (juce::uint64 word) noexcept { return int (word & 1u); }

    std::array<Slot, 2> slots;
    SpatialWrapperRampListener* rampListener = nullptr;

    // Active slot (bit 0) and latest request generation (the rest).
    std::atomic<juce::uint64> control { 0 };
    std::atomic<bool> rendererSwitchedFlag { true };
    std::atomic<juce::int64> currentSpace { -3 };
    std::atomic<bool> loadedOnce { false };
    std::atomic<bool> liveFlag { false };

    std::mutex requestMutex;
    std::shared_ptr<VeldhallDCLoader> library;
    Request requested;
    bool published = false; ///< the latest generation carries `requested`
    bool prepared = false;
    double sampleRate = 0.0;
    int maximumBlock = 0;
    juce::uint64 latestGeneration = 0;
    int latestTarget = 1;

    // Audio side.
    Phase phase = Phase::playing;
    bool activePlayable = false; ///< the active slot holds a finished load of the current rate
    juce::uint64 playingGeneration = 0;
    juce::SmoothedValue<double, juce::ValueSmoothingTypes::Linear> fader;
    juce::AudioBuffer<float> scratch;
    int blockLimit = 0;
    bool renderingOffline = false;
    juce::uint64 abandonedGeneration = 0; ///< waited for in vain once: not again

    // Set by the audio thread, taken by the warming thread.
    std::atomic<bool> rested { false };
    std::atomic<juce::uint64> warmingPasses { 0 };
    std::atomic<juce::uint64> warmingWakeUps { 0 };
    WarmingThread warming { *this };

    // Last: destroyed first, so no load runs while the slots go.
    SpatialAudioRenderDataLoader loader { &loadedOnce, latencySamples };

    JUCE_DECLARE_NON_COPYABLE (SpatialWrapper)
};
