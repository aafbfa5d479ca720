// The status handler's construction and shut-down, its listener, and the start-up pass's and
// the update check's entry points with the update-check thread.
#include "service/ContentStatusHandler.h"

#include "service/ContentStatusHandlerInternals.h"
#include "service/SoftwareUpdateDescription.h"

using namespace ContentStatusHandlerInternals;

// ---- Construction and shutdown ---------------------------------------------------------------

ContentStatusHandler::ContentStatusHandler (std::shared_ptr<VeldhallDCParserDownloader> downloaderToUse,
                                            std::shared_ptr<VeldhallDCLoader> loaderToUse, const juce::String& pluginFormatName,
                                            TrackerFactory makeTracker)
    : ContentStatusHandler (std::move (downloaderToUse), std::move (loaderToUse), pluginFormatName, ServiceConfiguration::forThisProcess(),
                            ClientDescription::ofThisSystem(), std::move (makeTracker))
{
}

// The other constructor fills the configuration and client description from the running process;
// this one takes them as arguments, so the facade can be built with fixed values. Members are
// initialised in declaration order, so the downloader and loader are set before the facade. The
// facade has to exist before the body runs, because each thread below keeps a reference to
// *wrapper.
ContentStatusHandler::ContentStatusHandler (std::shared_ptr<VeldhallDCParserDownloader> downloaderToUse,
                                            std::shared_ptr<VeldhallDCLoader> loaderToUse, const juce::String& pluginFormatName,
                                            const ServiceConfiguration& configuration, const ClientDescription& clientDescription,
                                            TrackerFactory makeTracker)
    : downloader (std::move (downloaderToUse)),
      loader (std::move (loaderToUse)),
      wrapper (std::make_shared<AKAPIWrapper> (pluginFormatName, configuration, clientDescription))
{
    // The threads are only constructed here, not started. Each holds references to this handler
    // and to the facade, so both must outlive them; the destructor ensures this by joining and
    // resetting the threads itself.
    startUpRoutine = std::make_shared<StartUpRoutine> (*this, *wrapper);
    loginThread = std::make_shared<LoginThread> (*this, *wrapper);
    updateThread = std::make_shared<CheckForUpdatesThread> (*this, *wrapper);
    downloadThread = std::make_shared<DownloadRequestThread> (*this, *wrapper);

    // The Account folder is made owner-only as early as possible. An empty file (no documents
    // folder) skips this step. A failure here is ignored, since saveTokens creates the folder
    // again when it is missing.
    const auto tokensFile = getTokensFile();
    if (tokensFile != juce::File() && ! tokensFile.getParentDirectory().isDirectory())
        createOwnerOnlyFolder (tokensFile.getParentDirectory());

    // Without a factory, tracker stays null; loadTokens, logOut and the destructor each check for
    // that.
    if (makeTracker)
        tracker = makeTracker (*wrapper, kInitialTrackerUserId);
}

ContentStatusHandler::~ContentStatusHandler()
{
    // Clearing the listener takes the listener lock. It therefore returns only after any slot
    // running on a worker has returned, and later notifications find no listener.
    clearStatusListener();

    // All four threads are asked to exit before any is joined, so they wind down together rather
    // than one after another.
    juce::Thread* const threads[] = { startUpRoutine.get(), loginThread.get(), updateThread.get(), downloadThread.get() };
    for (auto* thread : threads)
        thread->signalThreadShouldExit();

    // Events already on their way get a moment; after that the facade ends every request, so
    // no join below waits for the network.
    if (tracker != nullptr)
        tracker->finishRunningEvents (wrapper->getServiceConfiguration().usageEventGrace);
    // With the facade shut down, the joins below wait only for each thread to notice the exit
    // request, not for a network reply.
    wrapper->shutdown();

    startUpRoutine->stopThread (-1);
    loginThread->stopThread (-1);
    updateThread->stopThread (-1);
    downloadThread->stopThread (-1);

    // The tracker's event threads are joined before the threads and tracker are released, while
    // wrapper still exists for them to use.
    if (tracker != nullptr)
        tracker->waitForEventThreads();
    tracker.reset();
    downloadThread.reset();
    updateThread.reset();
    loginThread.reset();
    startUpRoutine.reset();
}

// ---- Listener --------------------------------------------------------------------------------

void ContentStatusHandler::setStatusListener (ContentStatusListener* newListener)
{
    // The recursive mutex lets a slot, which runs under this same lock, set or clear the listener
    // on its own thread without deadlocking.
    const std::lock_guard<std::recursive_mutex> guard (listenerLock);
    listener = newListener;
}

void ContentStatusHandler::clearStatusListener()
{
    setStatusListener (nullptr);
}

// ---- Start-up pass and update check ----------------------------------------------------------

bool ContentStatusHandler::runStartUpRoutine()
{
    // Only starts the thread and returns; the pass reports its progress through the listener.
    return startUpRoutine->startThread();
}

bool ContentStatusHandler::stopStartUpRoutine()
{
    if (startUpRoutine->isThreadRunning())
        startUpRoutine->signalThreadShouldExit();
    // Waiting inside stopThread would hold the thread's start lock the whole time, and a slot
    // that the routine is calling may want to (re)start it through that lock.
    startUpRoutine->waitForThreadToExit (-1);
    // The thread has already exited at this point, so stopThread has nothing left to wait for.
    return startUpRoutine->stopThread (-1);
}

bool ContentStatusHandler::isStartUpRoutineRunning() const
{
    return startUpRoutine->isThreadRunning();
}

bool ContentStatusHandler::checkForUpdates()
{
    // Returns at once; the outcome arrives later through softwareUpdateAvailable or
    // serviceNotReached.
    return updateThread->startThread();
}

bool ContentStatusHandler::isUpdateCheckRunning() const
{
    return updateThread->isThreadRunning();
}

// ---- Update-check thread ---------------------------------------------------------------------

ContentStatusHandler::CheckForUpdatesThread::CheckForUpdatesThread (ContentStatusHandler& owner, AKAPIWrapper& facade)
    : juce::Thread (handlerThreadName ("update check")), handler (owner), wrapper (facade)
{
}

ContentStatusHandler::CheckForUpdatesThread::~CheckForUpdatesThread()
{
    // Joining here too keeps run from touching handler or wrapper after this object is gone, even
    // if nobody stopped the thread first.
    stopThread (-1);
}

void ContentStatusHandler::CheckForUpdatesThread::run()
{
    // Each description the facade passes to the callback is moved into the listener's
    // softwareUpdateAvailable, under the listener lock.
    wrapper.checkSoftwareUpdate ([this] (SoftwareUpdateDescription update) {
        handler.notifyListener ([&] (ContentStatusListener& l) { l.softwareUpdateAvailable (std::move (update)); });
    });
    // The flag is read right after the call on this thread, before any other facade call. It
    // separates "no answer" from an answer that offered nothing, and only the former is reported.
    if (AKAPIWrapper::lastCallGotNoReply())
        handler.notifyListener ([] (ContentStatusListener& l) { l.serviceNotReached (ContentStatusListener::SilentRequest::updateCheck); });
}
