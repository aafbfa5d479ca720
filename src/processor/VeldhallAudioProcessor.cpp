// The processor's construction and shut-down, with the helpers only they use.
#include "processor/VeldhallAudioProcessor.h"

#include "content/VeldhallDCLoader.h"
#include "content/VeldhallDCParserDownloader.h"
#include "processor/NonParameterDataManager.h"
#include "processor/VeldhallAudioProcessorInternals.h"
#include "processor/foundation/LogList.h"
#include "processor/foundation/PersistanceSettingsHandler.h"
#include "processor/foundation/ProcessorStateKeys.h"
#include "processor/foundation/UserFolders.h"
#include "service/ClientDescription.h"
#include "service/ContentStatusHandler.h"
#include "service/EventTracker.h"
#include "service/ServiceConfiguration.h"

#include <mutex>
#include <optional>

using namespace VeldhallAudioProcessorInternals;

namespace
{
// Applied by inputGain in the constructor; +12 dB multiplies the signal by about 3.98.
constexpr float inputGainDecibels = 12.0f;
// -6 dB halves the amplitude (about 0.501); the constructor gives the spatial wrapper the same -6
// dB as a literal.
constexpr float directGainDecibels = -6.0f;
// Picks "AutoBypassRender" from kPrivateParameterIDs; it must follow that array's order.
constexpr int autoBypassRenderIndex = 2;
// Short enough that a pinned Volume snaps back before a user notices it moved.
constexpr int volumeWriteIntervalMs = 25;

using namespace NonParameterIndex;

// A session this short (a host asking whether the plug-in loads) is not reported.
constexpr double shortestReportedSessionSeconds = 5.0;

// A function-local static is built on first use, whatever the order in which translation units are
// initialized, and C++ makes that first construction thread-safe.
std::mutex& serviceConfigurationLock()
{
    static std::mutex lock;
    return lock;
}

// Empty means new processors use the process's own service configuration; guarded by
// serviceConfigurationLock.
std::optional<ServiceConfiguration>& serviceConfigurationForTesting()
{
    static std::optional<ServiceConfiguration> configuration;
    return configuration;
}
}

VeldhallAudioProcessor::VeldhallAudioProcessor()
    : settingsHandler (PersistanceSettingsHandler::getSharedInstance()),
      dryWetMixer (std::make_unique<juce::dsp::DryWetMixer<float>>())
{
    static_assert (headphonesExtraDelay == 128, "the headphone emulation is delayed to the room renderer's latency");
    // Left null when the processor is built on another thread.
    if (juce::MessageManager::existsAndIsCurrentThread())
        messageThread = juce::Thread::getCurrentThreadId();

    // Both are made before the setNonParameterValue calls below, which write values into the
    // non-parameter store.
    createPluginStateXML();
    createNonParameterDataManager();

    // The shared settings were loaded when the process first asked for them.
    setNonParameterValue (headphoneCompensationIndex, settingsHandler->getUserHeadphoneCompensation());
    setNonParameterValue (selectedBinauralProfile, settingsHandler->getUserBinauralProfile());

    // The wrapper calls back rendererSwitched on this object.
    spatialWrapper.setRampListener (this);
    // The folders exist before the downloader below is given their paths.
    makeContentFolders();
    downloader = std::make_shared<VeldhallDCParserDownloader> (
        VeldhallDCLoader::getUserContentFolder (eDCSpace).getFullPathName(), VeldhallDCLoader::getUserContentFolder (eDCHeadphones).getFullPathName(),
        VeldhallDCLoader::getUserContentFolder (eDCCompensation).getFullPathName(), VeldhallDCLoader::getUserContentFolder (eDCBinauralProfile).getFullPathName(),
        VeldhallDCLoader::getUserContentFolder (eDCNews).getFullPathName());
    // The library keeps the downloader, so both are made before the status handler, which takes
    // them.
    contentLibrary = std::make_shared<VeldhallDCLoader> (downloader);
    // The stages get a raw pointer, which the destructor clears; the wrapper below gets a shared
    // owner.
    headphoneCompensation.setContentLibrary (contentLibrary.get());
    headphoneSimulation.setContentLibrary (contentLibrary.get());
    spatialWrapper.setContentLibrary (contentLibrary);
    spatialWrapper.setGainDecibels (-6.0f);
    // A fade value of 1 means the starting space mode is heard at full level.
    modeFade.setCurrentAndTargetValue (1.0);
    currentRenderMode = spaceMode;
    // Readers on other threads see the mode through this atomic copy, not through
    // currentRenderMode.
    currentRenderModeForReaders.store (spaceMode);

    makeStatusHandler();
    statusHandler->setStatusListener (this);
    bool tokensLoaded = false;
    statusHandler->loadTokens (tokensLoaded);
    // Null when the handler's reporter is not an EventTracker; the destructor checks for that
    // before sending.
    eventTracker = std::dynamic_pointer_cast<EventTracker> (statusHandler->getUsageEvents());

    contentLibrary->loadAll();
    // Runs after loadAll, so stored selections are checked against the items just loaded.
    validateStoredSelections();

    // getRawParameterValue returns null for an unknown id. A value below 0.5 counts as off: 0.0
    // turns the plug-in off, 1.0 leaves it on.
    if (auto* state = publicTreeState.getRawParameterValue (pluginStateID()))
        pluginOff.store (state->load() < 0.5f);
    if (auto* volume = publicTreeState.getRawParameterValue (volumeID()))
    {
        // The gain target and the remembered user Volume both start at the parameter's current
        // value.
        volumeDecibels.store (volume->load());
        userVolumeDecibels.store (volume->load());
    }
    // A pointer into the private tree's value for AutoBypassRender; it stays null if that id is
    // not found.
    autoBypassRender = hiddenProcessor.privateTreeState.getRawParameterValue (kPrivateParameterIDs[autoBypassRenderIndex]);

    inputGain.setGainDecibels (inputGainDecibels);
    outputGain.setGainDecibels (outputGainDecibels.load());
    directGain.setGainDecibels (directGainDecibels);

    // A linear 1 is 0 dB, so the Volume stage starts neutral.
    volumeGain.setGainLinear (1.0f);

    selectInitialSpace();
    VeldhallDCLoader::createUserContentFolders (true, eDCCompensation);
    statusHandler->runStartUpRoutine();
    // Set so the editor reloads the content list when it first checks this flag.
    editorFlags.contentChanged.store (true);
    // Once per second, onTimer collects finished downloads.
    startTimer (1000);
    volumeWriteTimer.start (volumeWriteIntervalMs);
    LogList::clear();
}

VeldhallAudioProcessor::~VeldhallAudioProcessor()
{
    // First, so that no slot begins (or is still running) while the processor goes.
    statusHandler->clearStatusListener();
    // Stopping both timers and cancelling the pending async update before teardown keeps their
    // callbacks off a half-destroyed object.
    stopTimer();
    volumeWriteTimer.stop();
    cancelPendingUpdate();
    bypassDurationCounter.stop();
    // With the threshold of 5 s, a 3 s session is dropped and a 6 s one is sent, together with its
    // off time.
    const auto sessionSeconds = bypassDurationCounter.getSessionSeconds();
    if (sessionSeconds > shortestReportedSessionSeconds && eventTracker != nullptr)
        eventTracker->sendSessionLengthEvent (sessionSeconds, bypassDurationCounter.getOffSeconds());
    // Every juce::WeakReference to this processor reads null from here on.
    masterReference.clear();
    // The stages hold the library by a plain pointer; they forget it before it may go.
    headphoneCompensation.setContentLibrary (nullptr);
    headphoneSimulation.setContentLibrary (nullptr);
}

void VeldhallAudioProcessor::makeContentFolders()
{
    // File::createDirectory also creates missing parents, so the two upper folders need no
    // separate call.
    const auto root = getUserDocumentsFolder().getChildFile ("ARNVEK").getChildFile ("Aurelith");
    for (const auto* name : { "News", "BinauralProfiles", "Compensations" })
        root.getChildFile (name).createDirectory();
    VeldhallDCLoader::getUserContentFolder (eDCHeadphones);
    VeldhallDCLoader::getUserContentFolder (eDCSpace);
}

void VeldhallAudioProcessor::makeStatusHandler()
{
    // Given to the handler, which builds its tracker from its own wrapper and a starting user id.
    auto makeTracker = [] (AKAPIWrapper& wrapper, int initialUserId) -> std::shared_ptr<UsageEventReporter> {
        return std::make_shared<EventTracker> (&wrapper, initialUserId);
    };
    const auto format = juce::AudioProcessor::getWrapperTypeDescription (wrapperType);

    std::optional<ServiceConfiguration> configuration;
    {
        // The copy is taken under the lock, so a concurrent call to
        // useServiceConfigurationForTesting cannot change it mid-read; the handler is built after
        // the lock is released.
        const std::lock_guard<std::mutex> guard (serviceConfigurationLock());
        configuration = serviceConfigurationForTesting();
    }
    // With a test configuration the handler also gets this system's client description; otherwise
    // it uses its own defaults.
    if (configuration)
        statusHandler = std::make_shared<ContentStatusHandler> (downloader, contentLibrary, format, *configuration,
                                                                ClientDescription::ofThisSystem(), makeTracker);
    else
        statusHandler = std::make_shared<ContentStatusHandler> (downloader, contentLibrary, format, makeTracker);
}

void VeldhallAudioProcessor::useServiceConfigurationForTesting (const ServiceConfiguration* configuration)
{
    // Only processors constructed afterwards see the change, because makeStatusHandler reads it
    // once during construction.
    const std::lock_guard<std::mutex> guard (serviceConfigurationLock());
    if (configuration != nullptr)
        serviceConfigurationForTesting() = *configuration;
    else
        serviceConfigurationForTesting().reset();
}

void VeldhallAudioProcessor::onTimer()
{
    // Runs on the message thread, once per second after the constructor's startTimer.
    checkAsyncDownloadsResults();
}

void VeldhallAudioProcessor::createNonParameterDataManager()
{
    auto store = std::make_shared<NonParameterDataManager>();
    store->registerKeys();
    // The keys are registered before the store is published, so any reader that loads the pointer
    // atomically never sees a store without its keys.
    std::atomic_store (&nonParameterDataManager, std::shared_ptr<NonParameterDataManagerBase> (std::move (store)));
}
