#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

class VeldhallDCLoader;
namespace adsp
{
class FlatCostConvolver;
}

/**
    A stereo convolution stage whose impulse response can be changed while audio runs without a
    click: it fades to the unprocessed signal over floor(rate x 0.1) samples, loads the new
    response at the bottom of the fade, waits out the engine's latency (the new engine has heard
    nothing before) and fades back in over floor(rate x 0.1) samples. The convolution is a
    flat-cost convolver with the stage's fixed latency, channel 0 of the response on both
    channels, the response trimmed of its leading and trailing samples below -80 dB (an empty
    response is a unit impulse).

    A response is never looked up, copied or transformed on the audio thread. The message
    thread copies it for the prepared rate when it is asked for (`requestImpulseResponse`),
    builds its convolver and posts it in a single-slot mailbox; the audio thread takes the
    newest one at the bottom of a fade and swaps it in, so the new response plays from the
    first sample of the fade-in. The convolver it replaced goes back through a second
    single-slot mailbox and is freed by the message thread at its next request or `prepare`.

    While the host renders offline (`setRenderingOffline`, set per block), a switch does not
    fade: the newest response plays from the block on, so an export sounds as a settled
    realtime playback does, whenever the selection was made.

    Thread contract: `prepare` and `requestImpulseResponse` on the message thread (or whichever
    thread prepares the processor), never while another thread is inside `prepare`; `process`,
    `reset`, `getLatency`, `setRenderingOffline` and `loadImpulseResponse` on the audio thread,
    where they allocate nothing, take no lock and do no I/O. `prepare` and `process` never run
    at once. The identifier getters may be read from any thread. `setContentLibrary` on the
    message thread, never the audio thread.
*/
class ConvolutionDSPBase
{
public:
    explicit ConvolutionDSPBase (int engineLatency);
    virtual ~ConvolutionDSPBase();

    /** Stores the process setup, clears the engine's history and sizes the dry copy. At a new
        sample rate the pending response is copied again for that rate, so the next block
        switches to it. */
    virtual void prepare (const juce::dsp::ProcessSpec& setup);
    virtual void process (const juce::dsp::ProcessContextReplacing<float>& context);
    /** The engine's latency in samples: the stage's fixed latency, whatever the response. */
    virtual int getLatency() const;
    /** Resets the engine's history; a running switch goes on. */
    virtual void reset();
    /** At the bottom of a switch: swaps in the convolver that arrived with `identifier`. */
    virtual void loadImpulseResponse (juce::int64 identifier);

    /** Per block, before `process`: whether the host renders offline. */
    void setRenderingOffline (bool offline) noexcept { renderingOffline = offline; }

    /** The response wanted (0: none, a pass-through). */
    juce::int64 getPendingIdentifier() const noexcept { return pendingIdentifier.load(); }
    /** The response in the engine; -1 before the first switch has reached its bottom. */
    juce::int64 getCurrentIdentifier() const noexcept { return currentIdentifier.load(); }
    /** True while a switch runs (the fade out, the fade in, or a response waiting to start one).
        Audio thread, or while no other thread processes. */
    bool isSwitching() const noexcept { return switchStarted || rampIn || incoming.load() != nullptr; }

    /** Fade length of each half of a switch at `sampleRate`. */
    static int fadeSamples (double sampleRate) noexcept { return int (std::floor (sampleRate * 0.1)); }

    ConvolutionDSPBase (const ConvolutionDSPBase&) = delete;
    ConvolutionDSPBase& operator= (const ConvolutionDSPBase&) = delete;

protected:
    /** Copies the response of `identifier` for `sampleRate` into `response` (left empty for 0,
        for a rate other than 44.1 or 48 kHz or for an entry without one) and says whether the
        entry exists (always for 0). Message thread; may lock and allocate. The base reads its
        own table. */
    virtual bool copyImpulseResponse (juce::int64 identifier, double sampleRate, juce::AudioBuffer<float>& response);

    /** Message thread: when `identifier` differs from the pending one and its entry exists,
        copies its response for the prepared rate and posts it; the next block starts the
        switch. False, changing nothing, for an unknown identifier. */
    bool requestImpulseResponse (juce::int64 identifier);

    /** The content library the headphone stages copy their responses from. Not owned: it must
        outlive the stage (or be set back to null first). */
    void setContentLibrary (VeldhallDCLoader* library) noexcept { contentLibrary.store (library); }

    /** Message thread: `requestImpulseResponse` when a library is set; otherwise nothing
        changes. */
    void requestFromLibrary (juce::int64 identifier)
    {
        if (contentLibrary.load() != nullptr)
            requestImpulseResponse (identifier);
    }

    /** `copyImpulseResponse` for a stage whose responses are library entries with
        `impulseResponse44100` and `impulseResponse48000`: `lockMap (library)` returns the guard
        of the entry's map, held while the entry `findEntry (library, identifier)` is copied.
        False without a library or an entry (0 is always known). */
    template <typename LockMap, typename FindEntry>
    bool copyLibraryResponse (juce::int64 identifier, double sampleRate, juce::AudioBuffer<float>& response,
                              LockMap&& lockMap, FindEntry&& findEntry)
    {
        response.setSize (0, 0);
        if (identifier == 0)
            return true;
        auto* library = contentLibrary.load();
        if (library == nullptr)
            return false;

        const auto view = lockMap (*library); // the entry stays while it is copied
        const auto* entry = findEntry (*library, identifier);
        if (entry == nullptr)
            return false;
        if (sampleRate == 44100.0)
            response.makeCopyOf (entry->impulseResponse44100);
        else if (sampleRate == 48000.0)
            response.makeCopyOf (entry->impulseResponse48000);
        return true;
    }

    /** What the stages differ in: the dry level in the fade, the dry delay line (the simulation),
        the output gain after the engine (the compensation). */
    struct Stage
    {
        float dryLevel = 1.0f;
        juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::None>* dryDelay = nullptr;
        juce::dsp::Gain<float>* outputGain = nullptr;
    };
    void processStage (juce::dsp::AudioBlock<float> block, const Stage& stage) noexcept;

    double getPreparedRate() const noexcept { return preparedRate.load(); }

    /** 48 kHz response, then 44.1 kHz response. */
    std::map<juce::int64, std::pair<juce::AudioBuffer<float>, juce::AudioBuffer<float>>> impulseResponses;

private:
    struct ResponseHolder
    {
        ResponseHolder (juce::int64 id, std::unique_ptr<adsp::FlatCostConvolver> built);
        ~ResponseHolder();

        juce::int64 identifier = 0;
        std::unique_ptr<adsp::FlatCostConvolver> convolver;
    };

    void runBlock (juce::dsp::AudioBlock<float> block, const Stage& stage) noexcept;
    void convolve (juce::dsp::AudioBlock<float> block) noexcept;
    /** The bottom of a switch: the newest response goes in, whatever was asked for meanwhile. */
    void takeNewestResponse() noexcept;
    void endSwitch (const Stage& stage) noexcept;
    void publish (juce::int64 identifier, const juce::AudioBuffer<float>& response);
    void freeEmptiedHolders();
    void returnHolder (ResponseHolder* holder) noexcept;

    std::atomic<VeldhallDCLoader*> contentLibrary { nullptr };
    const int engineLatency;
    std::unique_ptr<adsp::FlatCostConvolver> engine;
    bool rampIn = false;
    bool switchStarted = false;
    int fadeInDelay = 0; ///< samples of the fade-in still held at 0 while the new engine fills
    bool renderingOffline = false;
    juce::SmoothedValue<double, juce::ValueSmoothingTypes::Linear> fader;
    std::atomic<juce::int64> currentIdentifier { -1 };
    std::atomic<juce::int64> pendingIdentifier { 0 };
    juce::AudioBuffer<float> dryCopy;
    juce::dsp::ProcessSpec setup { 0.0, 0, 0 };
    std::atomic<double> preparedRate { 0.0 };

    std::mutex requestLock; ///< message side only: one request or prepare at a time
    std::atomic<ResponseHolder*> incoming { nullptr };
    std::atomic<ResponseHolder*> emptied { nullptr };
    ResponseHolder* arrived = nullptr; ///< audio thread: the holder taken at the bottom of a fade
    std::array<ResponseHolder*, 2> kept {}; ///< audio thread: emptied holders not yet handed back
};
