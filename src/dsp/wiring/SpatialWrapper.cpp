#include "dsp/wiring/SpatialWrapper.h"

#include "content/VeldhallDCLoader.h"
#include "dsp/SpatialAudioRender.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

SpatialWrapper::Slot::Slot() : engine (std::make_unique<adsp::SpatialAudioRender> (3, latencySamples, 2))
{
    for (auto& channel : delay)
        channel.assign (latencySamples, 0.0f);
}

SpatialWrapper::Slot::~Slot() = default;

void SpatialWrapper::Slot::clearDelay() noexcept
{
    for (auto& channel : delay)
        std::fill (channel.begin(), channel.end(), 0.0f);
    delayPosition = 0;
}

SpatialWrapper::SpatialWrapper() = default;

SpatialWrapper::~SpatialWrapper()
{
    warming.stopThread (-1);
    loader.stop();
}

SpatialWrapper::WarmingThread::WarmingThread (SpatialWrapper& owner) : juce::Thread ("SpatialWrapper warming"), wrapper (owner) {}

void SpatialWrapper::WarmingThread::run()
{
    // A prepared plug-in whose room plays, that nobody hears, or that has played no room yet
    // wakes some three times a second.
    for (int interval = warmIntervalMs; ! threadShouldExit();)
    {
        wait (interval);
        if (threadShouldExit())
            break;
        ++wrapper.warmingWakeUps;
        interval = wrapper.warmRestingSlot() ? warmIntervalMs : juce::jmin (2 * interval, idleWarmIntervalMs);
    }
}

void SpatialWrapper::rest() noexcept
{
    // Only a room that has played holds memory worth keeping warm: before the first exchange
    // (headphones heard from the start) or after a change of rate, the thread may back off.
    if (activePlayable && slots[(size_t) slotOf (control.load())].filled == FilledTarget::convolver)
        rested.store (true, std::memory_order_relaxed);
}

bool SpatialWrapper::warmRestingSlot()
{
    if (! rested.exchange (false, std::memory_order_relaxed))
        return false;
    // No load starts while this is held, and a running one writes the other slot: the audio
    // thread exchanges the slots only once the latest load is done. A selection holds the lock
    // while it waits for a running load to reach its next check; waiting for it here would make
    // a release, which waits for this pass, wait for the load too. The blocks rest on, so the
    // next look warms instead.
    const std::unique_lock<std::mutex> lock (requestMutex, std::try_to_lock);
    if (! lock.owns_lock())
        return true;
    // Live rendering plays the engines, which are not kept warm.
    if (requested.live)
        return false;
    slots[(size_t) slotOf (control.load())].convolver.prefetchMemory();
    ++warmingPasses;
    return true;
}

void SpatialWrapper::setContentLibrary (std::shared_ptr<VeldhallDCLoader> newLibrary)
{
    const std::lock_guard<std::mutex> lock (requestMutex);
    library = std::move (newLibrary);
}

void SpatialWrapper::setGainDecibels (float decibels) noexcept
{
    for (auto& slot : slots)
        slot.convolver.setGainDecibels (decibels);
}

void SpatialWrapper::setLiveRendering (bool live)
{
    const std::lock_guard<std::mutex> lock (requestMutex);
    liveFlag = live;
    if (requested.live == live)
        return;
    requested.live = live;
    published = false;
    if (prepared)
        publishRequest();
}

void SpatialWrapper::loadRenderData (juce::int64 spaceId, juce::int64 profileId, juce::int64 playbackSystemId)
{
    const std::lock_guard<std::mutex> lock (requestMutex);
    const Request request { spaceId, profileId, playbackSystemId, requested.live };
    if (request == requested && published)
        return;
    requested = request;
    published = false;
    // A host that makes and destroys the plug-in to scan it never prepares it: nothing is read
    // or pre-rendered for it. The first prepare loads the latest request.
    if (prepared)
        publishRequest();
}

void SpatialWrapper::publishRequest()
{
    // The slot to load is the inactive one at the moment the generation goes out: the audio
    // thread exchanges the slots only by the same compare-and-swap, so either it exchanged
    // first (and this picks the other slot) or it cannot exchange until this load is done.
    auto word = control.load();
    juce::uint64 next = 0;
    do
        next = ((generationOf (word) + 1) << 1) | juce::uint64 (slotOf (word));
    while (! control.compare_exchange_weak (word, next));

    latestGeneration = generationOf (next);
    latestTarget = 1 - slotOf (next);
    published = true;
    startLoad();
}

void SpatialWrapper::startLoad()
{
    auto& slot = slots[(size_t) latestTarget];
    slot.space = requested.space;
    // An earlier load may still write this slot: it must be gone before the slot is touched.
    loader.stop();
    slot.engine->reset();
    loader.requestLoad (requested.space, requested.profile, requested.playbackSystem, slot.engine.get(), &slot.convolver,
                        ! requested.live, library, latestGeneration);
}

void SpatialWrapper::prepare (double newSampleRate, int maximumBlockSize)
{
    const std::lock_guard<std::mutex> lock (requestMutex);
    if (! warming.isThreadRunning())
    {
        // Blocks that rested before a release are no reason to warm after it.
        rested.store (false, std::memory_order_relaxed);
        warming.startThread();
    }
    if (prepared && newSampleRate == sampleRate && maximumBlockSize == maximumBlock)
        return;

    // Nothing may load while the library's rate or a slot changes.
    loader.stop();
    const bool newRate = ! prepared || newSampleRate != sampleRate;
    if (library != nullptr && library->getSampleRate() != newSampleRate)
        library->setSampleRate (newSampleRate);

    sampleRate = newSampleRate;
    maximumBlock = std::max (1, maximumBlockSize);
    blockLimit = maximumBlock;
    scratch.setSize (2, maximumBlock);
    scratch.clear();
    for (auto& slot : slots)
        slot.convolver.prepare ({ sampleRate, (juce::uint32) maximumBlock, 2 });

    if (newRate)
    {
        fader.reset ((int) std::floor (sampleRate * 0.1));
        fader.setCurrentAndTargetValue (1.0);
        // Data of the old rate never play at the new one: silent until the reload is done,
        // then a fade-in as after the first load.
        phase = Phase::playing;
        activePlayable = false;
        playingGeneration = generationOf (control.load());
        prepared = true;
        publishRequest();
        return;
    }

    // Same rate, another block size: a load the stop above cut short is requested again.
    if (published && loader.getFinishedLoad().generation != latestGeneration)
        startLoad();
}

void SpatialWrapper::release()
{
    // Not under the request lock: the pass it waits for takes that lock. The pass never waits
    // for the lock, so this returns within one pass, whatever a load or a selection does.
    warming.stopThread (-1);
}

void SpatialWrapper::reset() noexcept
{
    // Only what the slot plays holds a tail that would play on (the engine's own reset keeps its
    // convolvers' windows); the other is cleared by the load that fills it next.
    const auto word = control.load();
    auto& slot = slots[(size_t) slotOf (word)];
    if (slot.filled == FilledTarget::engine)
        slot.engine->clearHistory();
    else if (slot.filled == FilledTarget::convolver)
        slot.convolver.reset();
    slot.clearDelay();

    // With a newer space requested, the old one would otherwise fade out on fresh input: what
    // follows a reset is silence until the exchange.
    if (generationOf (word) != playingGeneration && (phase == Phase::playing || phase == Phase::fadingOut))
        phase = Phase::holding;
}

void SpatialWrapper::process (const float* const* input, float* const* output, int channels, int samples) noexcept
{
    if (samples <= 0)
        return;
    if (blockLimit <= 0 || (channels != 1 && channels != 2))
    {
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::clear (output[c], samples);
        return;
    }

    // Hosts may exceed the prepared block size; the scratch block is never grown here.
    for (int offset = 0; offset < samples; offset += blockLimit)
    {
        const int length = std::min (blockLimit, samples - offset);
        const float* in[2] = { input[0] + offset, input[1] + offset };
        float* out[2] = { output[0] + offset, output[1] + offset };
        processPiece (in, out, channels, length);
    }
}

void SpatialWrapper::settleOffline() noexcept
{
    // Offline a block may take as long as it needs; sleeping is how it lets the loader finish
    // without taking a lock here. A newer request met while waiting is waited for instead.
    for (int waited = 0;; ++waited)
    {
        const auto latest = generationOf (control.load());
        if (latest == playingGeneration || latest == abandonedGeneration || loader.getFinishedLoad().generation == latest)
            break;
        if (waited >= offlineLoadWaitMs)
        {
            abandonedGeneration = latest;
            break;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    if (generationOf (control.load()) != playingGeneration)
        tryExchange (false);
    if (phase == Phase::fadingIn)
    {
        fader.setCurrentAndTargetValue (1.0);
        phase = Phase::playing;
    }
}

void SpatialWrapper::processPiece (const float* const* input, float* const* output, int channels, int samples) noexcept
{
    if (renderingOffline)
        settleOffline();

    const auto word = control.load();
    auto& active = slots[(size_t) slotOf (word)];

    if (phase == Phase::playing && generationOf (word) != playingGeneration)
    {
        if (activePlayable)
        {
            fader.setCurrentAndTargetValue (1.0);
            fader.setTargetValue (0.0);
            phase = Phase::fadingOut;
        }
        else
        {
            phase = Phase::holding;
        }
    }

    if (phase == Phase::playing)
    {
        if (activePlayable)
            renderSlot (active, input, output, channels, samples);
        else
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::clear (output[c], samples);
        return;
    }

    float* const work[2] = { scratch.getWritePointer (0), scratch.getWritePointer (1) };
    if (activePlayable && phase != Phase::holding)
        renderSlot (active, input, work, channels, samples);
    else
        scratch.clear (0, samples);

    for (int i = 0; i < samples; ++i)
    {
        const auto gain = phase == Phase::holding ? 0.0f : (float) fader.getNextValue();
        output[0][i] = gain * work[0][i];
        output[1][i] = gain * work[1][i];
    }

    if (phase == Phase::fadingOut && ! fader.isSmoothing())
        phase = Phase::holding;

    if (phase == Phase::holding)
        tryExchange();
    else if (phase == Phase::fadingIn && ! fader.isSmoothing())
        phase = Phase::playing;
}

void SpatialWrapper::tryExchange (bool fade) noexcept
{
    auto word = control.load();
    const auto latest = generationOf (word);
    const auto finished = loader.getFinishedLoad();
    // Only the latest request is ever switched to; an older load still running or just done
    // is never heard.
    if (finished.generation != latest)
        return;

    const int next = 1 - slotOf (word);
    if (! control.compare_exchange_strong (word, (latest << 1) | juce::uint64 (next)))
        return; // a newer request came in: keep holding for it

    auto& slot = slots[(size_t) next];
    slot.filled = finished.filled;
    slot.delayLength = latencySamples - std::min (finished.latency, latencySamples);
    slot.clearDelay();

    playingGeneration = latest;
    activePlayable = true;
    currentSpace = slot.space.load();
    if (rampListener != nullptr)
        rampListener->rendererSwitched();
    rendererSwitchedFlag = true;

    if (! fade)
    {
        fader.setCurrentAndTargetValue (1.0);
        phase = Phase::playing;
        return;
    }
    fader.setCurrentAndTargetValue (0.0);
    fader.setTargetValue (1.0);
    phase = Phase::fadingIn;
}

void SpatialWrapper::renderSlot (Slot& slot, const float* const* input, float* const* output, int channels, int samples) noexcept
{
    const auto n = (uint32_t) samples;
    switch (slot.filled)
    {
        case FilledTarget::convolver:
            slot.convolver.process (input, output, (uint32_t) channels, n);
            break;
        case FilledTarget::engine:
            if (channels == 1)
            {
                // A mono source plays from the centre, as through the pre-rendered convolver:
                // both of the engine's inputs carry it, and it writes both ears. (Fed one
                // channel, the engine would write one ear.)
                const float* const centre[2] = { input[0], input[0] };
                slot.engine->process (centre, output, 2, n);
            }
            else
            {
                slot.engine->process (input, output, (uint32_t) channels, n);
            }
            break;
        case FilledTarget::nothing:
        default:
            for (int c = 0; c < channels; ++c)
                juce::FloatVectorOperations::multiply (output[c], input[c], emptySlotGain, samples);
            // One channel passes to both outputs, as through a convolver without responses.
            if (channels == 1)
                juce::FloatVectorOperations::copy (output[1], output[0], samples);
            break;
    }

    // The slot's own latency is padded to the wrapper's, so every slot lines up.
    const auto length = slot.delayLength;
    if (length == 0)
        return;
    auto position = slot.delayPosition;
    for (int c = 0; c < 2; ++c)
    {
        auto* line = slot.delay[(size_t) c].data();
        position = slot.delayPosition;
        for (int i = 0; i < samples; ++i)
        {
            const float delayed = line[position];
            line[position] = output[c][i];
            output[c][i] = delayed;
            if (++position == length)
                position = 0;
        }
    }
    slot.delayPosition = position;
}
