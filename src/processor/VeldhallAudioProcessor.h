#pragma once

#include "processor/AKPluginProcessorBase.h"
#include "processor/BypassDurationCounter.h"
#include "processor/CallbackTimer.h"
#include "processor/DirectRenderer.h"
#include "processor/EditorFlags.h"
#include "processor/PeakLevelMeter.h"
#include "processor/foundation/ContentStatusListener.h"

#include "content/ContentDescriptionVariant.h"
#include "dsp/wiring/AKInvOversampling.h"
#include "dsp/wiring/HeadphoneCompensationDSP.h"
#include "dsp/wiring/HeadphoneSimulationDSP.h"
#include "dsp/wiring/SpatialWrapper.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

class ContentStatusHandler;
class EventTracker;
class PersistanceSettingsHandler;
struct ServiceConfiguration;
class VeldhallDCLoader;
class VeldhallDCParserDownloader;

/**
    The plug-in's processor: meters, Volume, the dry/wet mixer, the fixed gains and, at host
    rates above 48 kHz, the sample-rate converter around the render step, which runs at an
    internal rate of 44.1 or 48 kHz. It owns the content library and the render step's stages:
    the room renderer (space mode), the headphone emulation (headphone mode) and the headphone
    compensation that follows every mode. The selection (non-parameter values) chooses what they
    play; a change of render mode fades out over a tenth of a second, switches at silence and,
    once the new renderer's latency has passed, fades in over as long. The output gain of a
    mode changes with it, at the silence. The first block after preparing or a reset of the
    chain plays the requested mode at once: nothing was heard yet to fade from.

    Thread contract:
    - processBlock and processBlockBypassed run on the host's real-time thread and neither
      allocate, lock, log nor do I/O. Every value that other threads change for them (plug-in
      on/off, Volume, output gain, a reset request) is an atomic, read once per block.
    - prepareToPlay runs while no block is processed, on whatever thread the host chooses (never
      the audio thread); it allocates every buffer for the announced maximum block size and
      starts the room renderer's warming thread. releaseResources (likewise) stops that thread,
      waiting for a pass in progress, so a stopped plug-in wakes nothing. The announced latency is
      set at once when it runs on the message thread, otherwise on the message thread soon
      after (setLatencySamples never runs on the audio thread).
    - Whether a block is passed through for an offline render is decided at the start of each
      block, from the host's offline mark of that block and AutoBypassRender (atomic reads). Such
      a block leaves as the input delayed by the announced latency while the chain keeps running
      on a copy, so neither switch replays old audio. The host's bypass goes the same way, but
      crossfades between the two over 10 ms each way, on the audio thread.
    - requestProcessingReset may be called from any thread; the next block performs it.
    - requestedRenderMode is an atomic the selection writes; only the audio callback changes the
      current mode. rendererSwitched runs on the audio thread inside the room renderer's process.
    - While another mode plays and is heard (Plugin State on, neither the host's bypass nor the
      offline auto-bypass), each block tells the room renderer that it rests (an atomic store);
      the renderer's own warming thread then keeps the room's memory in the caches, so coming
      back costs no more than a reset does (SpatialWrapper).
    - Every render stage reports one latency, the room renderer's: the announced latency never
      changes with the mode or a change of space.
    - The selection setters, construction and destruction run on the message thread; a restored
      state applies its selection on the host's state thread. The selection lock keeps the two
      apart (never taken on the audio thread).
    - parameterChanged runs on whichever thread changed a parameter (hosts automate on the
      audio thread). The Volume/SafeHeadroom coupling writes parameters only on the message
      thread, where the framework's notification may lock: elsewhere it sets the gain target
      at once and leaves the parameter write to a message-thread timer (tens of milliseconds).
    - The seven ContentStatusListener slots run on the status handler's threads (start-up
      pass, log-in, update check) under its listener lock: they touch the content library
      (locked), the settings (locked), the tracker and the atomic editor flags, never a GUI
      object, and never wait for the message thread. The destructor clears the listener
      first, so no slot begins after it has started.
    - checkAsyncDownloadsResults, selectDefaultSpaceIfIdle and the editor's operations
      (syncContent, isSyncRunning, logIn, logOut, requestContentDownload, cancelContentDownload,
      checkForUpdates, getSession, markNewsAsRead, openFirstNewsLink, openBinauralProfilePage)
      run on the message thread and none of them waits for the network. The editor reaches
      the service only through them, so no service header enters the editor's objects.
    - Everything else runs on the message thread or the host's state thread.
*/
class VeldhallAudioProcessor : public AKPluginProcessorBase,
                               public ContentStatusListener,
                               public SpatialWrapper::SpatialWrapperRampListener,
                               private juce::AsyncUpdater
{
public:
    VeldhallAudioProcessor();
    ~VeldhallAudioProcessor() override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    /** Defined by the editor library, which sits above this one: the processor never needs a
        library built on it, and programs without a user interface link none. */
    juce::AudioProcessorEditor* createEditor() override;

    void createNonParameterDataManager() override;
    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void applyNonParameterData (bool fromState) override;
    /** Settles Volume and its gain after a restore, which set both trees without the coupling. */
    void parametersRestored() override;
    void onTimer() override;

    /** The Volume (decibels) that SafeHeadroom off brings back. */
    float getUserVolumeDecibels() const noexcept { return userVolumeDecibels.load(); }
    /** The gain target of the Volume stage, in decibels. */
    float getVolumeGainDecibels() const noexcept { return volumeDecibels.load(); }

    /** Render modes: the values of eDCType for spaces and headphones, 0 for the direct mode. */
    enum RenderMode
    {
        directMode = 0,
        spaceMode = eDCSpace,
        headphonesMode = eDCHeadphones,
    };

    // ---- Selection (message thread) ---------------------------------------------------------
    void applyCurrentSelection (bool fromState);
    void setSelectedSpace (juce::int64 id);
    void setSelectedHeadphones (juce::int64 id);
    void setSelectedPlaybackSystem (juce::int64 id);
    void setHeadphoneCompensation (juce::int64 id);
    void setBinauralProfile (juce::int64 id);
    void setHeadtrackerOn (bool on);
    void setSpacesFilter (int value);
    void setSpacesOrder (int value);
    void setSpacesOrderDirection (bool value);
    void setHeadphonesFilter (int value);
    void setHeadphonesOrder (int value);
    void setHeadphonesOrderDirection (bool value);
    void deleteAllContent();
    void validateStoredSelections();
    void selectInitialSpace();
    /** Tells the host the plug-in's state changed, so it marks the project as modified. */
    void notifyHostOfStateChange();

    /** The playback system a space currently plays (0: none chosen yet). */
    juce::int64 getCurrentPlaybackSystem (juce::int64 spaceId) const;

    // ---- Online service and downloads ------------------------------------------------------
    /** Item id to display name (or failure text) and success, as the editor shows them. */
    using DownloadOutcomeMap = std::map<juce::int64, std::pair<juce::String, bool>>;

    void loginDataChanged (TokensDescription tokens) override;
    void spacesPreviewsReceived (const juce::StringArray& folders, const juce::Array<juce::int64>& offeredIds) override;
    void headphonesPreviewsReceived (const juce::StringArray& folders, const juce::Array<juce::int64>& offeredIds) override;
    void newsUpdated() override;
    void startUpRoutineStarted() override;
    void startUpRoutineFinished() override;
    void softwareUpdateAvailable (SoftwareUpdateDescription update) override;
    /** Raises the editor flag of that request's silence. */
    void serviceNotReached (SilentRequest request) override;

    /** Collects the finished downloads: loads the new items and hands the outcomes on. */
    void checkAsyncDownloadsResults();
    /** Selects a freshly installed default space when no space plays. */
    void selectDefaultSpaceIfIdle (juce::int64 id, eDCType kind);
    /** Starts a start-up pass (nothing when one runs). */
    void syncContent();
    bool isSyncRunning() const;
    /** Starts a log-in attempt on the handler's login thread; the outcome arrives through
        loginDataChanged, so this returns false at once. */
    bool logIn (const juce::String& userName, const juce::String& password);
    void markNewsAsRead();
    void openFirstNewsLink();
    void openBinauralProfilePage();
    /** The item's link and download start on the handler's download worker; a start that
        fails goes into editorFlags' failed starts. Returns at once. */
    void requestContentDownload (juce::int64 itemId, eDCType kind, ContentDescriptionVariant item);
    /** Drops a request that waits for its link, then cancels the item's running download. */
    void cancelContentDownload (juce::int64 itemId);
    /** The log-out sequence on the handler's login thread; its end raises content changed.
        Returns at once. */
    void logOut();
    /** Starts the update check (nothing while one runs); the offer arrives through slot 6. */
    void checkForUpdates();
    /** A copy of the session record. */
    TokensDescription getSession() const;
    /** Whether the last connectivity test of the service facade succeeded. */
    bool isServiceReachable() const;

    /** The editor flags the slots raise. */
    void setStartUpStatus (bool busy, bool offline);
    void notifyLoginChanged();
    void notifyUpdateAvailable();

    /** The open editor's addDownloadResults (the editor installs it while it is open; tests set
        it to see the outcomes). Called on the message thread. */
    std::function<void (const DownloadOutcomeMap&)> onDownloadResults;

    std::shared_ptr<VeldhallDCParserDownloader> getDownloader() const { return downloader; }
    std::shared_ptr<ContentStatusHandler> getStatusHandler() const { return statusHandler; }
    std::shared_ptr<EventTracker> getEventTracker() const { return eventTracker; }
    /** The process's settings object, which this processor shares. */
    std::shared_ptr<PersistanceSettingsHandler> getSettings() const { return settingsHandler; }

    /** For tests: processors made from now on reach the service this configuration names
        (a stand-in) in place of the process's; null goes back to the process's. */
    static void useServiceConfigurationForTesting (const ServiceConfiguration* configuration);

    // ---- Renderer wiring ------------------------------------------------------------------------
    /** Audio thread, inside the room renderer's process: only records the exchange; the block's
        compensation is reset once the renderer has returned. */
    void rendererSwitched() override;
    /** Asks the next block to reset the converter, the renderers, the compensation and the work
        buffers (not Volume, the mixer or the bypass delay). The renderers run on the audio
        thread, so they are reset there. */
    void resetProcessing() noexcept { renderResetRequested.store (true); }

    /** The selection requests the space and headphone modes; nothing in the product requests
        the direct mode, which tests and tools reach through this. */
    void requestRenderMode (int mode) noexcept { requestedRenderMode.store (mode); }
    int getCurrentRenderMode() const noexcept { return currentRenderModeForReaders.load(); }
    int getRequestedRenderMode() const noexcept { return requestedRenderMode.load(); }

    std::shared_ptr<VeldhallDCLoader> getContentLibrary() const { return contentLibrary; }
    SpatialWrapper& getSpatialWrapper() noexcept { return spatialWrapper; }
    const HeadphoneCompensationDSP& getHeadphoneCompensation() const noexcept { return headphoneCompensation; }
    const HeadphoneSimulationDSP& getHeadphoneSimulation() const noexcept { return headphoneSimulation; }

    /** For tests: sees each select-content usage event before it would go to the tracker. */
    std::function<void (const ContentDescriptionVariant&)> onSelectContentEvent;

    /** Zeroes the work buffers. */
    void clearWorkBuffers();
    /** The whole delay between input and output at the prepared rate, in host samples. */
    int computeLatencySamples() const;
    /** Asks the audio thread to clear every delay, filter and buffer of the chain. */
    void requestProcessingReset() noexcept { resetRequested.store (true); }
    /** Gain after the render step; the selection sets it. */
    void setOutputGainDecibels (float decibels) noexcept { outputGainDecibels.store (decibels); }

    int getInternalSampleRate() const noexcept { return internalSampleRate; }
    bool isPassThrough() const noexcept { return passThrough; }
    bool isResampling() const noexcept { return resampling; }
    /** Whether the last block (or, before any block, the preparation) passed the input through
        for an offline render. */
    bool isAutoBypassActive() const noexcept { return autoBypassActive.load(); }
    const AKInvOversampling<float>* getRateConverter() const noexcept { return rateConverter.get(); }

    PeakLevelMeter inputMeter, outputMeter;
    BypassDurationCounter bypassDurationCounter;
    EditorFlags editorFlags;

private:
    void prepareRates (double hostRate, int maximumBlockSize);
    void announceLatency (int latency);
    void handleAsyncUpdate() override;
    void resetChain();
    void resetRenderStage() noexcept;
    void processChunk (juce::dsp::AudioBlock<float> hostBlock, bool stereoInput);
    /** The render step of the direct mode, in place on the internal-rate block. */
    void renderDirect (juce::dsp::AudioBlock<float> block);
    /** Pushes the input through the bypass delay; with writeDelayedInput the block becomes the
        input delayed by the announced latency. */
    void runBypassDelay (juce::dsp::AudioBlock<float> block, bool writeDelayedInput);
    /** The host renders offline and AutoBypassRender is on. */
    bool shouldBypassForRender() const noexcept;
    /** Both of the host's callbacks: the settings of the block, then the processed signal, the
        bypassed one or the crossfade between them. */
    void processHostBlock (juce::AudioBuffer<float>& buffer, bool hostBypassed);
    /** The processed signal in place. */
    void processActive (juce::AudioBuffer<float>& buffer);
    /** The host's bypass and the offline auto-bypass: the chain runs on a copy of the input and
        the buffer becomes the input delayed by the announced latency. */
    void processBypassed (juce::AudioBuffer<float>& buffer);
    /** While the host's bypass fades: the processed signal and the delayed input, mixed. */
    void processCrossfading (juce::AudioBuffer<float>& buffer);
    /** Per block: while the host renders offline, the render stages wait for their loads and
        switch without fades, so that every export of a session sounds the same. */
    void setRenderingOffline (bool offline) noexcept;
    /** Takes this block's Plugin State, Volume and mixer settings; returns whether Plugin State
        is off. */
    bool applySharedSettings();
    bool isPluginStateOff();
    /** The render step: the current mode's renderer, the mode fade, the compensation and the
        mode's output gain. */
    void renderStep (juce::dsp::AudioBlock<float> block, int hostChannels) noexcept;
    void renderBlock (int mode, juce::dsp::AudioBlock<float> block, int hostChannels) noexcept;
    /** The first block after preparing or a reset: `mode` becomes current without a fade, and
        its output gain without a ramp. */
    void startInMode (int mode, float outputGainDecibelsOfMode) noexcept;
    /** Clears the history of the renderer of a mode about to become current. */
    void resetRendererOf (int mode) noexcept;
    void makeContentFolders();
    void makeStatusHandler();
    void sendSelectContentEvent (const ContentDescriptionVariant& item);
    juce::int64 nonParameterInt (unsigned int index);

    enum VolumeWrite
    {
        noVolumeWrite = 0,
        pinVolume, // Volume moved while SafeHeadroom is on: back to -12 dB
        pinVolumeWithGesture, // SafeHeadroom switched on
        restoreUserVolume, // SafeHeadroom switched off
    };
    bool isSafeHeadroomOn();
    /** Performs the write at once on the message thread, otherwise leaves it to the timer. */
    void requestVolumeWrite (VolumeWrite write);
    void performVolumeWrite (VolumeWrite write);
    void setVolumeParameter (float decibels, bool withGesture);

    // Declared in this order so that the handler (whose destructor joins its threads) goes
    // before the library and the download manager it uses.
    std::shared_ptr<VeldhallDCParserDownloader> downloader;
    std::shared_ptr<VeldhallDCLoader> contentLibrary;
    std::shared_ptr<ContentStatusHandler> statusHandler;
    // Shared by every instance of the process, so no instance writes stale values over another's.
    std::shared_ptr<PersistanceSettingsHandler> settingsHandler;

    bool passThrough = false;
    int internalSampleRate = 0;
    std::shared_ptr<AKInvOversampling<float>> rateConverter;
    size_t rateConverterBlockSize = 0;
    bool resampling = false;
    int reportedLatency = 0;
    std::atomic<int> latencyToAnnounce { 0 };
    juce::AudioBuffer<float> dryBuffer; // the chain's two channels when the host's block has fewer
    juce::AudioBuffer<float> bypassChainBuffer; // the input the chain runs on while the host bypasses
    int chunkSize = 0; // the chain's largest chunk of host samples; 0 until prepared
    std::atomic<bool> autoBypassActive { false };
    std::atomic<float>* autoBypassRender = nullptr; // the private parameter's value

    HeadphoneCompensationDSP headphoneCompensation;
    HeadphoneSimulationDSP headphoneSimulation;
    juce::SmoothedValue<double, juce::ValueSmoothingTypes::Linear> modeFade;
    int currentRenderMode = spaceMode; // audio thread
    std::atomic<int> currentRenderModeForReaders { spaceMode };
    std::atomic<int> requestedRenderMode { directMode };
    bool modeFadeIn = false;
    bool modeFadeStarted = false;
    int modeFadeInDelay = 0; // internal samples of silence left before the fade-in moves
    bool renderStepRan = false; // audio thread: a block has gone through since preparing or a reset
    bool wrapperSwitched = false; // audio thread: set inside the wrapper's process
    bool warmsRestingRoom = false; // audio thread: this block is heard (Plugin State on, no bypass)
    std::atomic<bool> compensationResetRequested { false };
    // The headphone emulation lags 64 samples; this delays it to the room renderer's latency.
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::None> headphonesDelay { 256 };

    juce::dsp::Gain<float> volumeGain;
    SpatialWrapper spatialWrapper;
    std::unique_ptr<juce::dsp::DryWetMixer<float>> dryWetMixer;
    float appliedWetProportion = 1.0f;
    juce::dsp::Gain<float> inputGain, directGain, outputGain;

    DirectRenderer directRenderer;
    // The host's bypass and the offline auto-bypass keep the announced latency too.
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::None> bypassDelay { 0 };
    // Audio thread: 1 plays the processed signal, 0 the delayed input; ramps at the host's rate.
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> hostBypassFade { 1.0f };
    bool hostBypassFadeStarted = false; // a block has run since the last preparation

    std::atomic<bool> pluginOff { false };
    std::atomic<float> volumeDecibels { 0.0f };
    std::atomic<float> outputGainDecibels { -1.0f };
    std::atomic<bool> resetRequested { false };
    std::atomic<bool> renderResetRequested { false };
    std::atomic<float> userVolumeDecibels { 0.0f };
    std::atomic<int> pendingVolumeWrite { noVolumeWrite };
    // Asking the framework which thread is the message thread takes a lock, which automation on
    // the audio thread must not; the constructor runs there and remembers it.
    juce::Thread::ThreadID messageThread = nullptr;
    CallbackTimer volumeWriteTimer { [this] { performVolumeWrite ((VolumeWrite) pendingVolumeWrite.exchange (noVolumeWrite)); } };

    // The handler's tracker, shared: the processor sends the log-in, select-content and
    // session-length events itself.
    std::shared_ptr<EventTracker> eventTracker;
    // The space last asked of the room renderer (-3: none yet): written under the selection
    // lock by whichever thread selects or restores, read without it.
    std::atomic<juce::int64> requestedSpaceId { -3 };

    // The current playback system of each space (by space id): the library's records are const.
    std::map<juce::int64, juce::int64> currentPlaybackSystems;
    // Hosts may restore a state on a thread of their own while the editor selects on the
    // message thread; the audio thread never takes it.
    mutable std::recursive_mutex selectionLock;

    JUCE_DECLARE_WEAK_REFERENCEABLE (VeldhallAudioProcessor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeldhallAudioProcessor)
};
